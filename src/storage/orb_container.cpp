// The ORB container file: building, reading and rewriting its head through the one layout.
#include "storage/orb_container.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"

namespace orbix {

std::string volume_entry_file_name(int sector, int entry) {
  return "T18S" + std::to_string(sector) + "E" + std::to_string(entry) + ".ORB";
}

bool has_orb_signature(const uint8_t* bytes, size_t count) {
  return count >= orb::signature_size &&
         std::equal(orb::signature.begin(), orb::signature.end(), bytes + orb::signature_offset);
}

std::array<uint8_t, orb::name_size> orb_name_field(std::string_view name) {
  std::array<uint8_t, orb::name_size> field{};
  size_t n = std::min(name.size(), field.size());
  std::memcpy(field.data(), name.data(), n);
  return field;
}

std::string orb_name_from_field(const uint8_t* field, size_t count) {
  std::string name(reinterpret_cast<const char*>(field), count);
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name;
}

OrbHeaderBlock build_orb_header(const OrbHeader& header) {
  OrbHeaderBlock block{};
  std::copy(orb::signature.begin(), orb::signature.end(), block.begin() + orb::signature_offset);
  block[orb::type_offset] = header.type_code;
  write_le16(&block[orb::load_address_offset], header.load_address);
  write_le32(&block[orb::length_offset], header.length);
  block[orb::class_offset] = header.security_class;
  block[orb::record_length_offset] = header.record_length;
  auto name = orb_name_field(header.name);
  std::copy(name.begin(), name.end(), block.begin() + orb::name_offset);
  return block;
}

std::optional<OrbHeader> parse_orb_header(const uint8_t* bytes, size_t count) {
  if (!has_orb_signature(bytes, count)) return std::nullopt;
  std::array<uint8_t, orb::head_size> head{};
  std::memcpy(head.data(), bytes, std::min(count, head.size()));
  OrbHeader header;
  header.type_code = head[orb::type_offset];
  header.load_address = read_le16(&head[orb::load_address_offset]);
  header.length = read_le32(&head[orb::length_offset]);
  header.security_class = head[orb::class_offset];
  header.record_length = head[orb::record_length_offset];
  header.name = orb_name_from_field(&head[orb::name_offset]);
  return header;
}

bool write_orb_header(Dos& dos, int number, const OrbHeader& header) {
  OrbHeaderBlock block = build_orb_header(header);
  return dos.write_at(number, 1, block.data(), block.size()) &&
         write_orb_load_address_copy(dos, number, header.load_address);
}

bool write_orb_load_address_copy(Dos& dos, int number, uint16_t load_address) {
  uint8_t bytes[2];
  write_le16(bytes, load_address);
  return dos.write_at(number, orb::load_copy_position, bytes, 2);
}

std::optional<OrbHeader> read_orb_header(Dos& dos, int number) {
  std::array<uint8_t, orb::head_size> head{};
  size_t got = dos.read_at(number, 1, head.data(), head.size());
  return parse_orb_header(head.data(), got);
}

std::optional<uint8_t> read_orb_type(Dos& dos, int number) {
  uint8_t type = 0;
  if (dos.read_at(number, orb::type_position, &type, 1) != 1) return std::nullopt;
  return type;
}

bool write_orb_type(Dos& dos, int number, uint8_t type_code) {
  return dos.write_at(number, orb::type_position, &type_code, 1);
}

std::optional<uint8_t> toggle_orb_lock(Dos& dos, int number) {
  auto type = read_orb_type(dos, number);
  if (!type) return std::nullopt;
  uint8_t changed = static_cast<uint8_t>(*type ^ type_locked_flag);
  if (!write_orb_type(dos, number, changed)) return std::nullopt;
  return changed;
}

bool write_orb_name(Dos& dos, int number, std::string_view name) {
  auto field = orb_name_field(name);
  return dos.write_at(number, orb::name_position, field.data(), field.size());
}

bool write_orb_class(Dos& dos, int number, uint8_t level) {
  return dos.write_at(number, orb::class_position, &level, 1);
}

bool write_orb_length(Dos& dos, int number, uint32_t length) {
  uint8_t bytes[4];
  write_le32(bytes, length);
  return dos.write_at(number, orb::length_position, bytes, 4);
}

bool close_orb_file(Dos& dos, int number) {
  auto type = read_orb_type(dos, number);
  if (!type) return false;
  if (!write_orb_type(dos, number, static_cast<uint8_t>(*type | type_closed_flag))) return false;
  uint8_t load[2] = {0, 0};
  dos.read_at(number, orb::load_copy_position, load, 2);
  return dos.write_at(number, orb::load_address_position, load, 2);
}

}  // namespace orbix
