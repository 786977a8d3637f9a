// The ORB container file: the one definition of its 256-byte head, used by every reader and writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbix {

class Dos;

// Layout of the head of an ORB file (offsets from 0; multi-byte values little-endian).
//
//   offset size field
//        0    4 signature "C64" + byte 1
//        4    1 type byte: low 4 bits type index, +128 closed, +64 locked
//        5    2 load address
//        7    4 data length in bytes
//       11    1 security class needed to load the file (0 = anyone)
//       12    1 record length (relative files; zero otherwise)
//       13   18 zero
//       31   16 Commodore name, padded with zero bytes
//       47  207 zero
//      254    2 copy of the load address
//      256    - data
//
// Offsets 0..253 are the header block, written as one unit at position 1;
// offsets 254.. form a Commodore program stream (load address, then data).
namespace orb {
inline constexpr size_t signature_offset = 0;
inline constexpr size_t signature_size = 4;
inline constexpr size_t type_offset = 4;
inline constexpr size_t load_address_offset = 5;
inline constexpr size_t length_offset = 7;
inline constexpr size_t class_offset = 11;
inline constexpr size_t record_length_offset = 12;  // relative files only
inline constexpr size_t name_offset = 31;
inline constexpr size_t name_size = 16;
inline constexpr size_t header_block_size = 254;
inline constexpr size_t load_copy_offset = 254;
inline constexpr size_t head_size = 256;
inline constexpr size_t data_offset = 256;

inline constexpr std::array<uint8_t, signature_size> signature = {'C', '6', '4', 1};

// 1-based PC file positions of the same fields (file positions are 1-based).
constexpr uint64_t position(size_t offset) { return offset + 1; }
inline constexpr uint64_t type_position = position(type_offset);                  // 5
inline constexpr uint64_t load_address_position = position(load_address_offset);  // 6
inline constexpr uint64_t length_position = position(length_offset);              // 8
inline constexpr uint64_t class_position = position(class_offset);                // 12
inline constexpr uint64_t record_length_position = position(record_length_offset);  // 13
inline constexpr uint64_t name_position = position(name_offset);                  // 32
inline constexpr uint64_t load_copy_position = position(load_copy_offset);        // 255
inline constexpr uint64_t data_position = position(data_offset);                  // 257
}  // namespace orb

// A converted volume: a PC directory holding one ORB file per closed directory
// entry of a disk image and "VOLUME.ORB", the first 167 bytes of the image's
// header sector copied unchanged. Its presence marks the directory as a volume.
namespace volume {
inline constexpr std::string_view file_name = "VOLUME.ORB";
inline constexpr size_t header_size = 167;    // offsets 0..166 of the header sector
// The disk name and the ID field (disk ID, a byte 160, DOS type) lie where the
// image kind keeps them (header_places_of, image_layout.h).
inline constexpr size_t disk_name_size = 16;  // padded with bytes 160
inline constexpr size_t id_size = 5;
}  // namespace volume

// PC name of the ORB file of entry `entry` (0..7) of directory sector `sector`:
// "T18S" + sector + "E" + entry + ".ORB", numbers in decimal without blanks.
std::string volume_entry_file_name(int sector, int entry);

// Type byte flags and type codes.
inline constexpr int type_closed_flag = 0x80;
inline constexpr int type_locked_flag = 0x40;
inline constexpr int type_del = 0, type_seq = 1, type_prg = 2, type_usr = 3, type_rel = 4,
                     type_ibm = 5, type_dir = 6, type_vol = 7;

// The fields of an ORB head.
struct OrbHeader {
  uint8_t type_code = type_closed_flag | type_prg;
  uint16_t load_address = 0;
  uint32_t length = 0;
  uint8_t security_class = 0;
  uint8_t record_length = 0;  // relative files
  std::string name;           // Commodore name, without padding
};

using OrbHeaderBlock = std::array<uint8_t, orb::header_block_size>;

// Whether the first bytes of a file carry the ORB signature.
bool has_orb_signature(const uint8_t* bytes, size_t count);

// The 16-byte name field: the name cut to 16 characters, padded with zero bytes.
std::array<uint8_t, orb::name_size> orb_name_field(std::string_view name);
// A name field read back: trailing zero bytes removed.
std::string orb_name_from_field(const uint8_t* field, size_t count = orb::name_size);

// Builds the header block: signature, type, load address, length, class, record
// length and name; every other byte zero.
OrbHeaderBlock build_orb_header(const OrbHeader& header);
// Reads the head from the first bytes of a file; nothing without the signature.
// Bytes beyond `count` read as zero.
std::optional<OrbHeader> parse_orb_header(const uint8_t* bytes, size_t count);

// The same over an open PC file (file `number` of the DOS layer).
// Writes the header block at position 1 and the load-address copy at 255.
bool write_orb_header(Dos& dos, int number, const OrbHeader& header);
bool write_orb_load_address_copy(Dos& dos, int number, uint16_t load_address);
std::optional<OrbHeader> read_orb_header(Dos& dos, int number);
// Single fields rewritten in place.
std::optional<uint8_t> read_orb_type(Dos& dos, int number);
bool write_orb_type(Dos& dos, int number, uint8_t type_code);
// Inverts the locked flag; returns the new type byte.
std::optional<uint8_t> toggle_orb_lock(Dos& dos, int number);
bool write_orb_name(Dos& dos, int number, std::string_view name);
bool write_orb_class(Dos& dos, int number, uint8_t level);
bool write_orb_length(Dos& dos, int number, uint32_t length);
// Closing a written container: sets the closed flag and copies the first two data
// bytes (positions 255..256, the load address) into the header's load-address field.
bool close_orb_file(Dos& dos, int number);

// Position in a loaded ORB file of client address `address`.
constexpr uint64_t orb_address_position(uint16_t load_address, uint32_t address) {
  return orb::data_position + (address - load_address);
}

// Little-endian helpers shared by the file-format readers.
inline uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t read_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void write_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void write_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace orbix
