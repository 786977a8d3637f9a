// Zip-Code disk sets: four PC files of compressed 1541 sectors decompressed into a ".D64" image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbix {

struct Server;
class Dos;

// A set file k (1..4) holds the tracks first_track(k)..first_track(k + 1) - 1;
// file 1 starts its records behind a 4-byte head, files 2..4 behind a 2-byte head.
//
// Sector record: track byte (bits 0..5 track; bit 7 run-length coded; bit 6 with
// bit 7 clear: filled with one value), sector number, then the body:
//   run-length: length n, marker m, n coded bytes (m, count, value = count copies)
//   filled:     one value byte
//   raw:        256 bytes
namespace zip_set {
inline constexpr std::string_view first_file_prefix = "1!";  // the name a set is mounted by
inline constexpr std::string_view decompressed_image = "FOO.D64";  // in the work directory
inline constexpr int set_files = 4;
inline constexpr std::array<int, set_files + 1> first_track = {1, 9, 17, 26, 36};
inline constexpr uint8_t track_mask = 63;
inline constexpr uint8_t run_length_flag = 0x80;
inline constexpr uint8_t fill_flag = 0x40;
inline constexpr uint64_t first_record_position(int file) { return file == 1 ? 5 : 3; }
}  // namespace zip_set

// Reading the records of one set file (the DOS file `file_number`).
struct ZipReader {
  Dos& dos;
  int file_number;
  uint64_t position = 1;     // next byte to read
  int track = 1;             // the track being decompressed
  int sector = 0;            // the sector of the last record read
  std::array<uint8_t, 256> buffer{};
};

// Reads one record into the reader's buffer and sets its sector; 0 on success,
// 1 for a record of another track, a sector the track does not have, or a set
// file that ends early.
int read_zip_sector(ZipReader& reader);

// Decompresses the set "1!" + base .. "4!" + base (relative to the current PC
// directory) into the image `target`; 0 on success, 1 on failure. No set file is
// ever created.
int decompress_zip_set(Server& s, const std::string& base, const std::string& target);

}  // namespace orbix
