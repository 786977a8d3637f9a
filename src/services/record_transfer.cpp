// Record transfers: a record of a client's open relative file moved straight into or out of client memory.
#include "services/record_transfer.h"

#include <vector>

#include "core/server.h"
#include "drive/status_messages.h"
#include "link/client_protocol.h"
#include "link/link.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr size_t name_size = 11;
constexpr int other_record_length = 128;  // used for a channel that is no relative file
constexpr int64_t first_record_position = 255;

// The first channel slot of the client in use with this logical file; 0 = none.
int channel_of(Server& s, uint8_t logical_file) {
  ClientState& c = current_client(s);
  for (int slot = 1; slot <= channel_slots; ++slot)
    if (c.channels[slot].in_use && c.channels[slot].logical_file == logical_file) return slot;
  return 0;
}

bool is_relative(const ChannelRecord& ch) { return ch.type_code == type_rel && ch.mode >= 2 && ch.mode <= 14; }

// The count byte of the memory command: the record length and one, 0 when that passes 255.
uint8_t count_byte(int record_length) { return record_length + 1 > 255 ? 0 : static_cast<uint8_t>(record_length + 1); }

void send_memory_head(Server& s, uint8_t operation, uint8_t count, uint16_t address) {
  link_send_byte(s, cmd_memory);
  link_send_byte(s, operation);
  link_send_byte(s, count);
  link_send_byte(s, static_cast<uint8_t>(address & 0xFF));
  link_send_byte(s, static_cast<uint8_t>(address >> 8));
}

}  // namespace

std::optional<RecordTransferName> parse_record_transfer_name(const std::string& name) {
  if (name.size() != name_size || name.compare(0, 4, "VMR;") != 0 || name[6] != ';' || name[9] != ';')
    return std::nullopt;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(name[i]); };
  return RecordTransferName{static_cast<uint16_t>(byte(4) | byte(5) << 8),
                            static_cast<uint16_t>(byte(7) | byte(8) << 8), byte(10)};
}

void record_transfer_read(Server& s) {
  const auto name = parse_record_transfer_name(s.request.request_name);
  if (!name) return set_status(s, Status::syntax_error);
  const int slot = channel_of(s, name->logical_file);
  if (slot == 0) return set_status(s, Status::no_channel_tight);
  const ChannelRecord& ch = current_client(s).channels[slot];
  const int length = is_relative(ch) ? ch.record_length : other_record_length;
  std::vector<uint8_t> record(256, 0);
  s.platform.dos->read_at(ch.pc_file_number, static_cast<uint64_t>(first_record_position + int64_t{length} * name->record),
                          record.data(), record.size());
  send_memory_head(s, mem_write, count_byte(length), name->address);
  for (int i = 0; i < length; ++i) link_send_byte(s, record[static_cast<size_t>(i)]);
  link_send_byte(s, 0x00);
}

void record_transfer_write(Server& s) {
  const auto name = parse_record_transfer_name(s.request.request_name);
  if (!name) return set_status(s, Status::syntax_error);
  const int slot = channel_of(s, name->logical_file);
  if (slot == 0 || !is_relative(current_client(s).channels[slot])) return set_status(s, Status::no_channel_tight);
  ChannelRecord& ch = current_client(s).channels[slot];
  Dos& dos = *s.platform.dos;
  const int length = ch.record_length;
  const int64_t position = first_record_position + int64_t{length} * name->record;
  if (position > ch.length) {
    set_status(s, Status::record_not_present);
    ch.length = static_cast<int32_t>(int64_t{length} * name->record + 254);
    std::array<uint8_t, orb::signature_size> head{};
    if (dos.read_at(ch.pc_file_number, 1, head.data(), head.size()) == head.size() &&
        has_orb_signature(head.data(), head.size()))
      write_orb_length(dos, ch.pc_file_number, static_cast<uint32_t>(ch.length));
  }
  const uint8_t count = count_byte(length);
  send_memory_head(s, mem_read, count, name->address);
  link_send_byte(s, 0x00);
  std::vector<uint8_t> bytes(count != 0 ? static_cast<size_t>(length) : 128);
  for (auto& b : bytes) b = link_receive_byte(s);
  dos.write_at(ch.pc_file_number, static_cast<uint64_t>(position), bytes.data(), bytes.size());
}

}  // namespace orbix
