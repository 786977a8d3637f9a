// File kinds served from PC directories: signatures, the facts each kind yields, type texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbix {

// The kind of a PC file, decided by its first bytes.
enum FileKind : int {
  kind_plain = 0,             // plain PC file
  kind_orb = 1,               // ORB container
  kind_tape = 2,              // tape archive
  kind_raw_program = 3,       // raw Commodore program (load address 2049 or 7169, or a "….PRG"
                              // host file with its own load address)
  kind_p00 = 4,               // P00 program file
  kind_directory_marker = 6,  // "DIRECTORY/SQUIDGE/FOOB"
};

// The facts about one file.
struct FileInfo {
  int type_code = 0;          // low 4 bits the type index; +128 closed; +64 locked
  int required_class = 0;     // class needed to load (ORB files only)
  int32_t length = -1;        // data length; -1 when not recorded
  int32_t load_address = 0;
  int32_t end_address = 0;    // length + load_address - 1
  int kind = kind_plain;
  uint32_t stamp = 0;         // the cache's use counter at the entry's last use
};

// Facts plus the Commodore name, as classification yields them.
struct FileFacts {
  FileInfo info;
  std::string commodore_name;
};

// The number of head bytes an inspection reads.
inline constexpr size_t inspect_size = 256;

// Layout of the head parts the classifier reads (offsets from 0).
namespace tape {
inline constexpr size_t entry_offset = 64;           // first directory entry
inline constexpr size_t start_address_offset = 66;   // 2 bytes
inline constexpr size_t end_address_offset = 68;     // read as 4 bytes
inline constexpr size_t name_offset = 80;            // 16 bytes
inline constexpr size_t name_size = 16;
inline constexpr uint64_t data_position = 1025;      // data always from offset 1024
}  // namespace tape
namespace p00 {
inline constexpr size_t name_offset = 8;             // 16 bytes
inline constexpr size_t name_size = 16;
inline constexpr size_t load_address_offset = 26;    // 2 bytes
inline constexpr uint64_t data_position = 29;
}  // namespace p00

// Detection in the order: directory marker, ORB, raw program, tape archive, P00.
// `count` is the number of bytes the file really has (at most 256 are looked at);
// a signature longer than that does not match.
int detect_file_kind(const uint8_t* head, size_t count);

// Classifies a file from its first bytes; `pc_name` is its PC name. Fields beyond
// the end of the file read as zero; trailing zero bytes leave the name.
FileFacts classify_file(const uint8_t* head, size_t count, std::string_view pc_name);

// 1-based position of the first data byte a load serves, by kind (0 for others).
int32_t kind_data_start(int kind);
// Display name of a kind; "Unknown" for codes without one.
std::string_view kind_display_name(int kind);

// The type text of a type code: the entry of (code AND 15) in "DEL", "SEQ", "PRG",
// "USR", "REL", "IBM", "DIR", "VOL"; "" for 8..15.
std::string_view type_text(int type_code);

}  // namespace orbix
