// Channels of the drive: slots, the open-file registry, TALK, LISTEN, CLOSE, the byte streams "R" and "W", the reset.
#include "drive/channels.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "config/text_values.h"
#include "console/console.h"
#include "link/client_protocol.h"
#include "core/server.h"
#include "drive/channel_work_file.h"
#include "drive/command_channel.h"
#include "drive/status_messages.h"
#include "link/link.h"
#include "storage/image_volume_writes.h"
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
constexpr uint8_t end_mark_flag = 64;  // the last byte of a file: the client's ST shows the end with it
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
  ChannelFile& facts = c.channel_files[slot];
  if (ch.pc_file_number == 0 || position < 1 || !dos.is_open(ch.pc_file_number)) {
    set_status(s, Status::no_channel);
    return false;
  }
  if (facts.failed) return false;  // the status already tells why
  if (!dos.write_at(ch.pc_file_number, static_cast<uint64_t>(position), &byte, 1)) {
    if (facts.writing) {
      fail_channel_write(s, slot);
    } else {
      set_status(s, write_failure_status(dos.last_error()));
    }
    return false;
  }
  facts.written = true;
  return true;
}

// A data channel that only reads (not the command channel, a buffer channel or a relative file).
bool is_read_channel(const ClientState& c, int slot) {
  const ChannelRecord& ch = c.channels[slot];
  return ch.type_code != type_rel && ch.mode != command_mode && ch.mode != buffer_mode &&
         !c.channel_files[slot].writing;
}

// The fill of a record a "P" creates: its first byte 255, the rest 0.
std::vector<uint8_t> empty_record(int record_length) {
  std::vector<uint8_t> record(static_cast<size_t>(std::max(1, record_length)), 0);
  record[0] = 0xFF;
  return record;
}

// A write channel's work file made whole at CLOSE: the header's length, closed
// flag and load address for a container; then put in place over its target.
void finish_write_channel(Server& s, int slot) {
  ClientState& c = current_client(s);
  const ChannelRecord& ch = c.channels[slot];
  ChannelFile& facts = c.channel_files[slot];
  Dos& dos = *s.platform.dos;
  if (facts.work_name.empty()) return;  // dropped by a reset: there is nothing to put in place
  // A visitor writes nothing: the old file stays as it was.
  if (c.user_class == "VISITOR" || facts.failed) {
    discard_channel_work_file(s, slot);
    return;
  }
  if (facts.container) {
    // The data length counts the bytes after the load address, as a SAVE does.
    const int32_t data_length = std::max<int32_t>(0, ch.position - static_cast<int32_t>(orb::data_position));
    if (!write_orb_length(dos, ch.pc_file_number, static_cast<uint32_t>(data_length)) ||
        !close_orb_file(dos, ch.pc_file_number)) {
      fail_channel_write(s, slot);
      discard_channel_work_file(s, slot);
      return;
    }
  }
  const std::string target = facts.target;
  // Placed in a mounted image's work directory: the file goes into the image.
  if (place_channel_work_file(s, slot)) write_volume_changes(s, target);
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
  discard_channel_work_file(s, slot);
  s.platform.dos->close_file(slot_file_number(s, slot));
  release_open_file(s, c.open_file_key[slot]);
  c.open_file_key[slot].clear();
}

void close_slot(Server& s, int slot) {
  ClientState& c = current_client(s);
  ChannelRecord& ch = c.channels[slot];
  Dos& dos = *s.platform.dos;
  release_open_file(s, c.open_file_key[slot]);
  const int number = ch.pc_file_number;
  if (c.channel_files[slot].writing) finish_write_channel(s, slot);
  // Records written into a mounted image's relative file go into the image.
  const std::string written_file =
      !c.channel_files[slot].writing && c.channel_files[slot].written && number != 0 ? dos.open_path(number) : "";
  if (ch.mode == command_mode) {
    // CLOSE ends what the client sent: a "P" that waits after its CR runs now.
    const std::string& buffer = c.command_buffer;
    run_command(s, !buffer.empty() && buffer.back() == '\r' ? CommandEnd::complete : CommandEnd::as_written);
  }
  if (number != 0) dos.close_file(number);
  if (!written_file.empty()) write_volume_changes(s, written_file);
  fresh_slot(c, slot);
  forget_talk_and_listen(c, slot);
}

void close_all_channels(Server& s) {
  ClientState& c = current_client(s);
  for (int slot = 1; slot <= channel_slots; ++slot) {
    ChannelFile& facts = c.channel_files[slot];
    if (facts.writing) {
      discard_channel_work_file(s, slot);  // a write the client never closed is not put in place
    } else if (c.channels[slot].pc_file_number != 0) {
      s.platform.dos->close_file(c.channels[slot].pc_file_number);
    }
    release_open_file(s, c.open_file_key[slot]);
    fresh_slot(c, slot);
  }
  c.talk_slot = 0;
  c.listen_slot = 0;
  c.command_buffer.clear();
}

void reset_channels(Server& s) {
  ClientState& c = current_client(s);
  for (int slot = 1; slot <= channel_slots; ++slot) {
    discard_channel_work_file(s, slot);
    release_slot_file(s, slot);
  }
  c.talk_slot = 0;
  c.listen_slot = 0;
  set_status(s, Status::power_on);
}

void position_record(Server& s, const std::string& command) {
  ClientState& c = current_client(s);
  auto byte_at = [&](size_t i) -> int { return i < command.size() ? static_cast<uint8_t>(command[i]) : 0; };
  const int channel = byte_at(1) - 96;
  // Record 0 is record 1, as offset 0 is the record's first byte.
  const int32_t record = std::max(1, byte_at(2) + 256 * byte_at(3));
  const int offset = std::max(1, byte_at(4));
  for (int slot = 1; slot <= channel_slots; ++slot) {
    ChannelRecord& ch = c.channels[slot];
    if (!ch.in_use || ch.mode != channel || ch.type_code != type_rel) continue;
    ch.record_number = record;
    ch.record_offset = static_cast<uint16_t>(offset);
    if (ch.record_length == 0) return;
    const int32_t end = ch.record_length * (record + 1) + relative_base;  // the record's last byte
    if (ch.length >= end) return;
    set_status(s, Status::record_not_present);
    // The file grows to hold the record (not for a visitor, who writes nothing):
    // every record up to it is created empty; no byte of an existing one changes.
    if (c.user_class == "VISITOR" || !c.channel_files[slot].container) return;
    Dos& dos = *s.platform.dos;
    if (!dos.is_open(ch.pc_file_number)) return;
    const std::vector<uint8_t> fill = empty_record(ch.record_length);
    const int32_t first_new = std::max<int32_t>(1, (ch.length - relative_base) / ch.record_length);
    for (int32_t r = first_new; r <= record; ++r) {
      const int32_t start = ch.record_length * r + relative_base + 1;
      // A record the file holds in part keeps its bytes; only its missing tail is filled.
      const int32_t from = std::max(start, ch.length + 1);
      const size_t skip = static_cast<size_t>(from - start);
      if (skip >= fill.size()) continue;
      if (!dos.write_at(ch.pc_file_number, static_cast<uint64_t>(from), fill.data() + skip, fill.size() - skip)) {
        set_status(s, write_failure_status(dos.last_error()));
        return;
      }
    }
    ch.length = end;
    write_orb_length(dos, ch.pc_file_number, static_cast<uint32_t>(end - relative_base));
    return;
  }
  set_status(s, Status::no_channel_tight);
}

// --- the request handlers ---

namespace {

// A "P" whose last byte was a CR waits for one more byte (it may be the offset
// 13); a TALK or LISTEN ends what the client sent on the command channel, so it
// runs now.
void end_pending_command(Server& s) {
  const std::string& buffer = current_client(s).command_buffer;
  if (!buffer.empty() && buffer.back() == '\r') run_command(s, CommandEnd::complete);
}

}  // namespace

void talk(Server& s) {
  ClientState& c = current_client(s);
  end_pending_command(s);
  // A refused TALK selects no channel: nothing is read from an earlier one.
  c.talk_slot = 0;
  const int slot = first_in_use_slot_of(c, s.request.channel_byte);
  if (slot == 0) {
    set_status(s, Status::no_channel_tight);
    return;
  }
  ChannelRecord& ch = c.channels[slot];
  if (ch.type_code != type_rel && c.channel_files[slot].writing) {
    set_status(s, Status::write_file_open);
    return;
  }
  if (ch.mode == command_mode) {
    // A command written without its CR runs now; one that has it (a "P"
    // waiting for a byte that may be its offset) is complete as it stands.
    if (c.command_buffer.empty() || c.command_buffer.back() != '\r') c.command_buffer += '\r';
    run_command(s, CommandEnd::complete);
  }
  c.talk_slot = slot;
}

void listen(Server& s) {
  ClientState& c = current_client(s);
  end_pending_command(s);
  // A LISTEN never leaves an earlier channel selected: bytes meant for a file
  // that is not open go nowhere (and a read channel refuses them).
  c.listen_slot = 0;
  const int slot = first_in_use_slot_of(c, s.request.channel_byte);
  if (slot == 0) return;
  if (is_read_channel(c, slot)) set_status(s, Status::file_exists);
  c.listen_slot = slot;
}

void close_channel(Server& s) {
  ClientState& c = current_client(s);
  const int slot = first_in_use_slot_of(c, s.request.channel_byte);
  if (slot != 0) close_slot(s, slot);
}

void read_byte(Server& s) {
  for (;;) {
    const int b = link_poll_byte_in_request(s);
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
    const auto byte = position > ch.length ? std::nullopt : read_file_byte(s, ch, position);
    if (!byte) {
      set_status(s, Status::record_not_present);
      send_answer(s, end_byte, end_of_file_flag);
      return;
    }
    ++ch.record_offset;
    send_answer(s, *byte, 0);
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
  // The last byte carries the end mark, as a drive sends its last byte with EOI.
  const bool last = ch.position >= ch.length;
  ++ch.position;
  send_answer(s, *byte, last ? end_mark_flag : 0);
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
    // A relative file of a write-protected mounted image takes no record.
    if (!c.channel_files[slot].written && refuse_volume_write(s, s.platform.dos->open_path(ch.pc_file_number))) return;
    const int32_t position = relative_position(ch);
    if (write_file_byte(s, slot, position, byte)) ch.length = std::max(ch.length, position);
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
  if (!c.channel_files[slot].writing) {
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
}

}  // namespace orbix
