// The drive memory read "M-R": answers from tables of the drive kinds' memory, by the client's mounted image.
#include "drive/drive_memory.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/server.h"

namespace orbix {

namespace {

enum class DriveKind { none, d1541, d1571, d1581, hard_disk };

DriveKind mounted_kind(const ClientState& c) {
  if (!c.mount.mounted) return DriveKind::none;
  switch (c.mount.drive_model) {
    case 1541: return DriveKind::d1541;
    case 1571: return DriveKind::d1571;
    case 1581: return DriveKind::d1581;
    case 4: return DriveKind::hard_disk;
    default: return DriveKind::none;
  }
}

constexpr uint16_t id_area_first = 0xFEA0, id_area_last = 0xFEB0;
constexpr uint16_t version_area = 0xE5C6;
constexpr uint16_t name_area = 0xA6E9;
constexpr size_t ff_area_size = 255;

constexpr std::string_view hd_notice = "CMD HD DOS IS A TRADEMARK OF CMD";
constexpr std::string_view id_15x1 = "\x0D\xED\xD0\xC8\xCA\xCC\xCB\xE2";
constexpr std::string_view zero_page_text = "6N";
constexpr std::string_view hd_version = "\x02\x30\x05\xA9\x01\x4C\x53\xE3\x4C\x11";
constexpr std::string_view version_1541 = "\x34\xB1\x74\xC4\x52\x49\x56\x45";
constexpr std::string_view version_1571 = "\x37\xB1";
constexpr std::string_view version_none = "\x38\xB6";
constexpr std::string_view name_1581 = "\x38\xB1\x74\xC4\x52\x49\x56\x45\x06\x20\x52\x45\x41\x44\xD9";
constexpr std::string_view name_1541 = "\x80\x20\x9B\xE6\xA9\x2C\x91";

std::string first(std::string_view bytes, size_t n) { return std::string(bytes.substr(0, n)); }
std::string filled(size_t n, char byte) { return std::string(n, byte); }

}  // namespace

void drive_memory_read(Server& s, const std::string& command) {
  auto byte_at = [&](size_t i) -> size_t { return i < command.size() ? static_cast<uint8_t>(command[i]) : 0; };
  const size_t address = byte_at(3) + 256 * byte_at(4);
  const size_t n = byte_at(5);
  ClientState& c = current_client(s);
  const DriveKind kind = mounted_kind(c);
  std::string& status = c.status_message;
  if (address >= id_area_first && address <= id_area_last) {
    const size_t from = address - id_area_first;
    switch (kind) {
      case DriveKind::hard_disk: status = std::string(hd_notice.substr(std::min(from, hd_notice.size()), n)); break;
      case DriveKind::d1581: status = filled(std::min(n, ff_area_size - from), '\xFF'); break;
      case DriveKind::d1541: case DriveKind::d1571: status = first(id_15x1, n); break;
      case DriveKind::none: status = filled(n, '\0'); break;
    }
    return;
  }
  if (address == 0) {
    status = first(zero_page_text, n);
    return;
  }
  if (address == version_area) {
    switch (kind) {
      case DriveKind::hard_disk: status = first(hd_version, n); break;
      case DriveKind::d1541: status = first(version_1541, n); break;
      case DriveKind::d1571: status = first(version_1571, n); break;
      case DriveKind::d1581: status = filled(std::min(n, ff_area_size), '\xFF'); break;
      case DriveKind::none: status = first(version_none, n); break;
    }
    return;
  }
  if (address == name_area) {
    if (kind == DriveKind::d1581)
      status = first(name_1581, n);
    else if (kind == DriveKind::d1541)
      status = first(name_1541, n);
    else
      status = filled(n, '\0');
  }
}

}  // namespace orbix
