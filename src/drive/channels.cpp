// Channels of the drive: slots, the open-file registry, TALK, LISTEN, CLOSE, the byte streams "R" and "W", the reset.
#include "drive/channels.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "config/text_values.h"
#include "console/console.h"
#include "link/client_protocol.h"
#include "core/server.h"
#include "drive/command_channel.h"
#include "drive/status_messages.h"
#include "link/link.h"
#include "storage/file_info_cache.h"
#include "storage/file_kinds.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr int star = 42;                // "*": the client is ready for its byte
constexpr uint8_t end_byte = 199;
constexpr uint8_t end_of_file_flag = 194;
constexpr uint8_t no_channel_flag = 66;
constexpr uint8_t status_end_flag = 192;
constexpr int32_t relative_base = 254;  // a record's byte n lies at record length x record + n + 254

// --- the byte streams ---

int32_t relative_position(ChannelRecord& ch) {
  if (ch.record_offset > ch.record_length) {
    ch.record_offset = static_cast<uint16_t>(ch.record_offset - ch.record_length);
    ++ch.record_number;
  }
  return ch.record_length * ch.record_number + ch.record_offset + relative_base;
}

void send_answer(Server& s, uint8_t data, uint8_t flag) {
  link_send_byte(s, data);
  link_send_byte(s, flag);
}

// The next byte of a channel's PC file; nothing when the file has none there
// (or its file was closed by a reset).
std::optional<uint8_t> read_file_byte(Server& s, const ChannelRecord& ch, int32_t position) {
  uint8_t byte = 0;
  if (ch.pc_file_number == 0 || position < 1) return std::nullopt;
  if (s.platform.dos->read_at(ch.pc_file_number, static_cast<uint64_t>(position), &byte, 1) != 1)
    return std::nullopt;
  return byte;
}

bool write_file_byte(Server& s, int slot, int32_t position, uint8_t byte) {
  ClientState& c = current_client(s);
  const ChannelRecord& ch = c.channels[slot];
  Dos& dos = *s.platform.dos;
  if (ch.pc_file_number == 0 || position < 1 || !dos.is_open(ch.pc_file_number)) {
    set_status(s, Status::no_channel);
    return false;
  }
  if (!dos.write_at(ch.pc_file_number, static_cast<uint64_t>(position), &byte, 1)) return false;
  ChannelFile& facts = c.channel_files[slot];
  facts.written = true;
  return true;
}

}  // namespace

// --- slots ---

int last_slot_of(const ClientState& c, int logical_file, bool in_use_only) {
  int found = 0;
  for (int slot = 1; slot <= channel_slots; ++slot) {
    const ChannelRecord& ch = c.channels[slot];
    if (ch.logical_file == logical_file && (!in_use_only || ch.in_use)) found = slot;
  }
  return found;
}

int first_in_use_slot_of(const ClientState& c, int logical_file) {
  for (int slot = 1; slot <= channel_slots; ++slot) {
    const ChannelRecord& ch = c.channels[slot];
    if (ch.in_use && ch.logical_file == logical_file) return slot;
  }
  return 0;
}

int first_free_slot(const ClientState& c) {
  for (int slot = 1; slot <= channel_slots; ++slot)
    if (!c.channels[slot].in_use) return slot;
  return 0;
}

void forget_talk_and_listen(ClientState& c, int slot) {
  if (c.talk_slot == slot) c.talk_slot = 0;
  if (c.listen_slot == slot) c.listen_slot = 0;
}

// A slot made ready for a new channel: blank record, no file facts.
ChannelRecord& fresh_slot(ClientState& c, int slot) {
  c.channels[slot] = c.channels[0];
  c.channel_files[slot] = ChannelFile{};
  c.open_file_key[slot].clear();
  return c.channels[slot];
}

int32_t channel_stream_start(int kind) {
  switch (kind) {
    case kind_orb: return static_cast<int32_t>(orb::load_copy_position);
    case kind_p00: return static_cast<int32_t>(p00::data_position) - 2;
    case kind_tape: return static_cast<int32_t>(tape::data_position);
    default: return 1;
  }
}

// --- the registry ---

std::string open_file_key(Server& s, const std::string& pc_name) {
  if (pc_name.size() > 2 && pc_name[1] == ':') {
    const int drive = std::toupper(static_cast<unsigned char>(pc_name[0])) - 'A';
    return upper_case(" " + std::to_string(drive) + pc_name.substr(2));
  }
  return cache_key(s, pc_name);
}

int register_open_file(Server& s, const std::string& key) {
  for (const std::string& entry : s.open_files) {
    if (entry == key) {
      set_status(s, Status::write_file_open_registry);
      return -1;
    }
  }
  for (std::string& entry : s.open_files) {
    if (entry.empty()) {
      entry = key;
      return 0;
    }
  }
  set_status(s, Status::no_channel);
  return -1;
}

void release_open_file(Server& s, const std::string& key) {
  if (key.empty()) return;
  for (std::string& entry : s.open_files) {
    if (entry == key) {
      entry.clear();
      return;
    }
  }
}

int slot_file_number(const Server& s, int slot) { return 10 * s.current_port + slot; }

void release_slot_file(Server& s, int slot) {
  ClientState& c = current_client(s);
  s.platform.dos->close_file(slot_file_number(s, slot));
  release_open_file(s, c.open_file_key[slot]);
  c.open_file_key[slot].clear();
}

void close_slot(Server& s, int slot) {
  ClientState& c = current_client(s);
  ChannelRecord& ch = c.channels[slot];
  const ChannelFile facts = c.channel_files[slot];
  Dos& dos = *s.platform.dos;
  release_open_file(s, c.open_file_key[slot]);
  const int number = ch.pc_file_number;
  const bool open = number != 0 && dos.is_open(number);
  if (open && ch.mode == write_mode && ch.type_code != type_rel && facts.written) {
    // A rewritten file ends where the writing ended, whatever it held before.
    dos.truncate_file(number, static_cast<uint64_t>(std::max(0, ch.position - 1)));
  }
  if (open && ch.mode == write_mode && facts.container && (facts.written || facts.created))
    close_orb_file(dos, number);
  if (ch.mode == command_mode) run_command(s, CommandEnd::as_written);
  if (number != 0) dos.close_file(number);
  fresh_slot(c, slot);
  forget_talk_and_listen(c, slot);
}

void reset_channels(Server& s) {
  ClientState& c = current_client(s);
  for (int slot = 1; slot <= channel_slots; ++slot) release_slot_file(s, slot);
  c.talk_slot = 0;
  c.listen_slot = 0;
  set_status(s, Status::power_on);
}

void position_record(Server& s, const std::string& command) {
  ClientState& c = current_client(s);
  auto byte_at = [&](size_t i) -> int { return i < command.size() ? static_cast<uint8_t>(command[i]) : 0; };
  const int channel = byte_at(1) - 96;
  const int32_t record = byte_at(2) + 256 * byte_at(3);
  const int offset = byte_at(4);
  for (int slot = 1; slot <= channel_slots; ++slot) {
    ChannelRecord& ch = c.channels[slot];
    if (!ch.in_use || ch.mode != channel || ch.type_code != type_rel) continue;
    ch.record_number = record;
    ch.record_offset = static_cast<uint16_t>(offset);
    const int32_t end = ch.record_length * record + relative_base;
    if (ch.length < end) {
      set_status(s, Status::record_not_present);
      // The file grows to hold the record (not for a visitor, who writes nothing).
      if (c.user_class == "VISITOR" || !c.channel_files[slot].container) return;
      Dos& dos = *s.platform.dos;
      if (!dos.is_open(ch.pc_file_number)) return;
      ch.length = end;
      write_orb_length(dos, ch.pc_file_number, static_cast<uint32_t>(end));
      const std::string blanks(static_cast<size_t>(ch.record_length) + 1, ' ');
      dos.write_at(ch.pc_file_number, static_cast<uint64_t>(end), reinterpret_cast<const uint8_t*>(blanks.data()),
                   blanks.size());
    }
    return;
  }
  set_status(s, Status::no_channel_tight);
}

// --- the request handlers ---

void talk(Server& s) {
  ClientState& c = current_client(s);
  const int slot = first_in_use_slot_of(c, s.request.channel_byte);
  if (slot == 0) {
    set_status(s, Status::no_channel_tight);
    return;
  }
  ChannelRecord& ch = c.channels[slot];
  if (ch.type_code != type_rel && ch.mode == write_mode) {
    set_status(s, Status::write_file_open);
    return;
  }
  if (ch.mode == command_mode) {
    c.command_buffer += '\r';
    run_command(s, CommandEnd::complete);
  }
  c.talk_slot = slot;
}

void listen(Server& s) {
  ClientState& c = current_client(s);
  const int slot = first_in_use_slot_of(c, s.request.channel_byte);
  if (slot == 0) return;
  const ChannelRecord& ch = c.channels[slot];
  if (ch.type_code != type_rel && ch.mode == 0) {
    set_status(s, Status::file_exists);
    return;
  }
  c.listen_slot = slot;
}

void close_channel(Server& s) {
  ClientState& c = current_client(s);
  const int slot = first_in_use_slot_of(c, s.request.channel_byte);
  if (slot != 0) close_slot(s, slot);
}

void read_byte(Server& s) {
  for (;;) {
    const int b = link_poll_byte(s);
    if (b < 0) return;
    if (b == star) break;
  }
  ClientState& c = current_client(s);
  if (c.talk_slot == 0) {
    set_status(s, Status::no_channel);
    draw_port_line(s);
    send_answer(s, end_byte, no_channel_flag);
    return;
  }
  ChannelRecord& ch = c.channels[c.talk_slot];
  if (ch.mode == command_mode) {
    std::string& status = c.status_message;
    if (status.empty()) {
      set_status_ok(s);
      send_answer(s, petscii_return, status_end_flag);
    } else {
      const uint8_t first = static_cast<uint8_t>(status[0]);
      status.erase(0, 1);
      send_answer(s, first, 0);
    }
    return;
  }
  if (ch.type_code == type_rel) {
    const int32_t position = relative_position(ch);
    const auto byte = read_file_byte(s, ch, position);
    ++ch.record_offset;
    send_answer(s, byte.value_or(0), 0);
    return;
  }
  if (ch.mode == buffer_mode) {
    BlockBuffer& buffer = c.block_buffers[ch.record_length % block_buffer_count];
    const uint8_t byte = buffer[ch.record_offset % 256];
    ch.record_offset = static_cast<uint16_t>((ch.record_offset + 1) % 256);
    send_answer(s, byte, 0);
    return;
  }
  const auto byte = ch.position > ch.length ? std::nullopt : read_file_byte(s, ch, ch.position);
  if (!byte) {
    send_answer(s, end_byte, end_of_file_flag);
    return;
  }
  ++ch.position;
  send_answer(s, *byte, 0);
}

void write_byte(Server& s) {
  const uint8_t byte = link_receive_byte(s);
  ClientState& c = current_client(s);
  if (c.listen_slot == 0) {
    set_status(s, Status::no_channel);
    return;
  }
  const int slot = c.listen_slot;
  ChannelRecord& ch = c.channels[slot];
  const bool visitor = c.user_class == "VISITOR";
  if (ch.type_code == type_rel && ch.mode != command_mode && ch.mode != buffer_mode) {
    if (visitor) {
      set_status(s, Status::privilege_02_00);
      return;
    }
    const int32_t position = relative_position(ch);
    write_file_byte(s, slot, position, byte);
    ++ch.record_offset;
    return;
  }
  if (ch.mode == command_mode) {
    c.command_buffer += static_cast<char>(byte);
    run_command(s, CommandEnd::as_written);
    return;
  }
  if (ch.mode == buffer_mode) {
    BlockBuffer& buffer = c.block_buffers[ch.record_length % block_buffer_count];
    buffer[ch.record_offset % 256] = byte;
    ch.record_offset = static_cast<uint16_t>((ch.record_offset + 1) % 256);
    return;
  }
  if (ch.mode <= 0) {
    set_status(s, Status::no_sir);
    return;
  }
  if (visitor) {
    set_status(s, Status::privilege_02_00);
    return;
  }
  if (!write_file_byte(s, slot, ch.position, byte)) return;
  ++ch.position;
  ch.length = std::max(ch.length, ch.position - 1);
  if (c.channel_files[slot].container) {
    // The data length counts the bytes after the load address, as a SAVE does.
    const int32_t data_length = std::max<int32_t>(0, ch.position - static_cast<int32_t>(orb::data_position));
    write_orb_length(*s.platform.dos, ch.pc_file_number, static_cast<uint32_t>(data_length));
  }
}

}  // namespace orbix
