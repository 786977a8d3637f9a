// The drive and block services of the extended request "X": letters D, S, B, A, V, P, R, W.
#include "drive/extended_drive.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "config/messages.h"
#include "drive/command_channel.h"
#include "console/console_lines.h"
#include "core/request_handlers.h"
#include "core/server.h"
#include "drive/block_commands.h"
#include "drive/status_messages.h"
#include "link/link.h"
#include "platform/dos.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr std::string_view letters = "DSBAVPRW";
constexpr uint8_t done_byte = 254;
constexpr size_t stream_block = 254;
constexpr int message_stream_read = 29;
constexpr int message_stream_write = 30;
constexpr int type_code_plain = 5;

void finish(Server& s) {
  link_send_byte(s, done_byte);
  link_send_byte(s, 0);
}

// "D": a command for the command channel, or the status read and reset.
void dos_channel(Server& s) {
  ClientState& client = current_client(s);
  const uint8_t op = link_receive_byte(s);
  if (op == 'W') {
    const int n = link_receive_byte(s);
    std::string command;
    for (int i = 0; i < n; ++i) command += static_cast<char>(link_receive_byte(s));
    client.command_buffer = command + "\r";
    run_command(s, CommandEnd::complete);
  } else if (op == 'R') {
    // One length byte: a longer status (a TALK text) is cut to fit it.
    const std::string text = client.status_message.substr(0, 255);
    link_send_byte(s, static_cast<uint8_t>(text.size()));
    link_send_string(s, text);
    link_send_byte(s, 0);
    set_status_ok(s);
  }
}

// "S": a sector into or out of a block buffer.
void sector_buffer(Server& s) {
  const uint8_t op = link_receive_byte(s);
  const int track = link_receive_byte(s);
  const int sector = link_receive_byte(s);
  const int buffer = link_receive_byte(s);
  if (op != 'R' && op != 'W') return set_status(s, Status::syntax_error_39);
  const int32_t position = checked_sector_position(s, track, sector);
  if (position <= 0) return;
  if (buffer >= block_buffer_count) return set_status(s, Status::no_channel);
  BlockBuffer& b = current_client(s).block_buffers[static_cast<size_t>(buffer)];
  if (op == 'R') return read_image_sector(s, position, b);
  if (sector_write_allowed(s)) write_image_sector(s, position, b);
}

// "B": a block buffer's 256 bytes sent or received; a buffer above 7 still
// exchanges them (zero bytes out, the bytes in discarded).
void buffer_transfer(Server& s) {
  const int buffer = link_receive_byte(s);
  const uint8_t op = link_receive_byte(s);
  ClientState& client = current_client(s);
  BlockBuffer spare{};
  BlockBuffer& b = buffer < block_buffer_count ? client.block_buffers[static_cast<size_t>(buffer)] : spare;
  if (op == 'R') {
    for (uint8_t byte : b) link_send_byte(s, byte);
    link_send_byte(s, 0);
  } else if (op == 'W') {
    for (uint8_t& byte : b) byte = link_receive_byte(s);
    link_receive_byte(s);
  }
}

// The talk or listen channel's record; nullptr when the client has none.
ChannelRecord* stream_channel(Server& s, bool talk) {
  ClientState& client = current_client(s);
  const int slot = talk ? client.talk_slot : client.listen_slot;
  if (slot < 1 || slot > channel_slots) return nullptr;
  return &client.channels[static_cast<size_t>(slot)];
}

void set_position(Server& s) {
  const uint8_t which = link_receive_byte(s);
  int32_t p = link_receive_byte(s);
  p += 256 * link_receive_byte(s);
  p += 65536 * link_receive_byte(s);
  // Without a channel there is nothing to position (the blank slot record stays blank).
  if (ChannelRecord* channel = stream_channel(s, which == 'I')) channel->position = 254 + p;
  finish(s);
}

uint16_t receive_word(Server& s) {
  const uint8_t low = link_receive_byte(s);
  return static_cast<uint16_t>(low | (link_receive_byte(s) << 8));
}

// "R": bytes of the talk channel's file written into client memory S..E.
void stream_read(Server& s) {
  show_operation(s, message(s, message_stream_read));
  const int32_t start = receive_word(s), end = receive_word(s);
  ChannelRecord* channel = stream_channel(s, true);
  const int32_t q = channel ? channel->position : 0;
  for (int32_t a = start; a <= end; a += static_cast<int32_t>(stream_block)) {
    std::array<uint8_t, stream_block> block{};
    if (channel && q + (a - start) >= 1)
      s.platform.dos->read_at(channel->pc_file_number, static_cast<uint64_t>(q + (a - start)), block.data(),
                              block.size());
    const uint8_t low = static_cast<uint8_t>(a & 0xFF), high = static_cast<uint8_t>((a >> 8) & 0xFF);
    if (end - a >= static_cast<int32_t>(stream_block)) {
      link_send_byte(s, 0x00);
      for (uint8_t b : {uint8_t{0xFF}, uint8_t{0x01}, uint8_t{0xFF}, low, high}) link_send_byte(s, b);
      link_send_sector(s, block.data(), s.current_status_register);
    } else {
      const int n = end - a + 1;
      link_send_string(s, "   ");
      for (uint8_t b : {uint8_t{0xFF}, uint8_t{0x01}, static_cast<uint8_t>(n + 1), low, high}) link_send_byte(s, b);
      for (int i = 0; i < n; ++i) link_send_byte(s, block[static_cast<size_t>(i)]);
    }
  }
  if (channel && end >= start) channel->position = q + (end - start + 1);
  finish(s);
}

// "W": client memory S..E written into the listen channel's file.
void stream_write(Server& s) {
  show_operation(s, message(s, message_stream_write));
  const int32_t start = receive_word(s), end = receive_word(s);
  ChannelRecord* channel = stream_channel(s, false);
  // A visitor writes nothing: the bytes are taken and dropped, as without a channel.
  if (channel && current_client(s).user_class == "VISITOR") {
    set_status(s, Status::privilege_02_00);
    channel = nullptr;
  }
  const int32_t q = channel ? channel->position : 0;
  for (int32_t a = start; a <= end; a += static_cast<int32_t>(stream_block)) {
    const uint8_t low = static_cast<uint8_t>(a & 0xFF), high = static_cast<uint8_t>((a >> 8) & 0xFF);
    for (uint8_t b : {uint8_t{0xFF}, uint8_t{0x02}, uint8_t{0xFF}, low, high, uint8_t{0x00}}) link_send_byte(s, b);
    std::array<uint8_t, stream_block> block{};
    for (uint8_t& b : block) b = link_receive_byte(s);
    // Exactly the bytes up to E: the last block's rest would overwrite file bytes after it.
    const size_t count = std::min<size_t>(stream_block, static_cast<size_t>(end - a + 1));
    if (channel && q + (a - start) >= 1)
      s.platform.dos->write_at(channel->pc_file_number, static_cast<uint64_t>(q + (a - start)), block.data(), count);
    link_send_byte(s, 0);
  }
  if (channel && end >= start) {
    channel->position = q + (end - start + 1);
    if (channel->type_code != type_code_plain)
      write_orb_length(*s.platform.dos, channel->pc_file_number, static_cast<uint32_t>(channel->position - 256));
  }
  finish(s);
}

bool is_error_status(const std::string& status) { return status.size() >= 2 && status.compare(0, 2, "00") != 0; }

}  // namespace

std::pair<int, int> version_bytes(const std::string& version) {
  const int major = version.size() > 1 ? std::atoi(version.substr(1, 1).c_str()) : 0;
  const double minor = version.size() > 3 ? std::strtod(version.c_str() + 3, nullptr) : 0.0;
  return {major, static_cast<int>(std::lround(minor))};
}

void serve_extended_drive(Server& s, char letter) {
  const size_t index = letters.find(letter);
  if (index == std::string_view::npos) return;
  ++s.diagnostic_table_a[index + 1];
  const std::string before = current_client(s).status_message;
  switch (letter) {
    case 'D': dos_channel(s); break;
    case 'S': sector_buffer(s); break;
    case 'B': buffer_transfer(s); break;
    case 'A':
      link_send_byte(s, static_cast<uint8_t>(s.current_port));
      link_send_byte(s, 0);
      break;
    case 'V': {
      const auto [major, minor] = version_bytes(s.version);
      link_send_byte(s, static_cast<uint8_t>(major));
      link_send_byte(s, static_cast<uint8_t>(minor));
      link_send_byte(s, 0);
      break;
    }
    case 'P': set_position(s); break;
    case 'R': stream_read(s); break;
    case 'W': stream_write(s); break;
  }
  const std::string& after = current_client(s).status_message;
  if (after != before && is_error_status(after)) ++s.diagnostic_table_b[index + 1];
}

}  // namespace orbix
