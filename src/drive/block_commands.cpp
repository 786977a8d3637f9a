// Block commands of the command channel: "U1", "U2" and the "B-" family.
#include "drive/block_commands.h"

#include <cctype>

#include "config/text_values.h"
#include "core/server.h"
#include "drive/status_messages.h"
#include "platform/dos.h"
#include "storage/image_volume_writes.h"
#include "storage/disk_image.h"

namespace orbix {

namespace {


bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips to the next digit and takes the digits up to the next non-digit, which
// must exist; false when the text ends first.
bool next_terminated_number(const std::string& text, size_t& at, int& value) {
  while (at < text.size() && !is_digit(text[at])) ++at;
  if (at >= text.size()) return false;
  int64_t n = 0;
  while (at < text.size() && is_digit(text[at])) {
    if (n < 1000000) n = n * 10 + (text[at] - '0');
    ++at;
  }
  value = static_cast<int>(n);
  return at < text.size();
}

// Skips to the next digit; the value of the rest of the text from there.
bool rest_number(const std::string& text, size_t& at, int64_t& value) {
  while (at < text.size() && !is_digit(text[at])) ++at;
  if (at >= text.size()) return false;
  value = decimal_value(text.substr(at));
  return true;
}

void block_read(Server& s, const BlockArguments& a) {
  const int32_t position = checked_sector_position(s, a.track, a.sector);
  if (position <= 0) return;
  ChannelRecord* channel = find_buffer_channel(s, a.channel);
  if (channel == nullptr) return set_status(s, Status::no_channel);
  read_image_sector(s, position, current_client(s).block_buffers[channel->record_length]);
}

void block_write(Server& s, const BlockArguments& a) {
  const int32_t position = checked_sector_position(s, a.track, a.sector);
  if (position <= 0) return;
  ChannelRecord* channel = find_buffer_channel(s, a.channel);
  if (channel == nullptr) return set_status(s, Status::no_channel);
  if (!sector_write_allowed(s)) return;
  write_image_sector(s, position, current_client(s).block_buffers[channel->record_length]);
}

void buffer_pointer(Server& s, const std::string& arguments) {
  size_t at = 0;
  int channel_number = 0;
  int64_t position = 0;
  ChannelRecord* channel = nullptr;
  if (next_terminated_number(arguments, at, channel_number) && rest_number(arguments, at, position) &&
      (channel = find_buffer_channel(s, channel_number)) != nullptr && position >= 0 && position <= 255) {
    channel->record_offset = static_cast<uint16_t>(position);
    return;
  }
  set_status(s, Status::bad_buffer_pointer);
}

}  // namespace

BlockArguments parse_block_arguments(const std::string& command) {
  BlockArguments a;
  const std::string text = command.size() > 2 ? command.substr(2) : "";
  size_t at = 0;
  int64_t sector = 0;
  if (!next_terminated_number(text, at, a.channel) || !next_terminated_number(text, at, a.drive) ||
      !next_terminated_number(text, at, a.track) || !rest_number(text, at, sector)) {
    a.channel = -1;
    return a;
  }
  a.sector = sector > 1000000 ? 1000000 : static_cast<int>(sector);
  return a;
}

ChannelRecord* find_buffer_channel(Server& s, int secondary_address) {
  ClientState& client = current_client(s);
  for (int slot = 1; slot <= channel_slots; ++slot) {
    ChannelRecord& c = client.channels[static_cast<size_t>(slot)];
    if (c.in_use != 0 && c.mode == buffer_mode && c.secondary_address == secondary_address &&
        c.record_length < block_buffer_count)
      return &c;
  }
  return nullptr;
}

int32_t checked_sector_position(Server& s, int track, int sector) {
  if (current_client(s).mount.drive_model == model_none) {
    set_status(s, Status::no_sector_mount);
    return 0;
  }
  const int32_t position = sector_position(s, track, sector);
  if (position <= 0) {
    set_status(s, status_illegal_track_sector(track, sector));
    return 0;
  }
  return position;
}

bool sector_write_allowed(Server& s) {
  ClientState& client = current_client(s);
  // A visitor writes nothing, by blocks no more than by SAVE.
  if (client.user_class == "VISITOR") {
    set_status(s, Status::privilege_02_00);
    return false;
  }
  if (client.mount.write_protect != 0) {
    set_status(s, Status::write_protect_image);
    return false;
  }
  return true;
}

void read_image_sector(Server& s, int32_t position, BlockBuffer& buffer) {
  BlockBuffer read{};
  s.platform.dos->read_at(first_sector_file + s.current_port, static_cast<uint64_t>(position), read.data(), read.size());
  buffer = read;
}

void write_image_sector(Server& s, int32_t position, const BlockBuffer& buffer) {
  // An image the host lets us only read refuses the write as a protected one does.
  if (!s.platform.dos->write_at(first_sector_file + s.current_port, static_cast<uint64_t>(position), buffer.data(),
                                buffer.size())) {
    set_status(s, Status::write_protect_image);
    return;
  }
  // The converted files of the mounted image show the new sector.
  volume_image_written(s);
}

void block_command(Server& s, const std::string& text) {
  std::string command = text;
  while (!command.empty() && command.back() == '\r') command.pop_back();
  const std::string upper = upper_case(command);
  if (upper.rfind("U1", 0) == 0) return block_read(s, parse_block_arguments(command));
  if (upper.rfind("U2", 0) == 0) return block_write(s, parse_block_arguments(command));
  if (upper.rfind("BUFFER-POINTER", 0) == 0) return buffer_pointer(s, command.substr(14));
  if (upper.rfind("B-P", 0) == 0) return buffer_pointer(s, command.substr(3));
  set_status_syntax(s);
}

}  // namespace orbix
