// Writing into a disk image held in memory: new files, "@" replace, append, scratch, rename, lock, copy and format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/image_bam.h"

namespace orbix {

// The outcome of an image operation, by the drive's status number. Every
// operation either succeeds whole or leaves the image exactly as it was.
enum class ImageCode : uint8_t {
  ok = 0,
  files_scratched = 1,  // `count` files
  read_error = 20,      // a file's chain could not be followed (`track`, `sector`)
  write_error = 25,     // the image file could not be written
  write_protect = 26,
  record_overflow = 51,  // more bytes than a record holds
  file_too_large = 52,  // a relative file beyond what its side sectors can hold
  syntax_error = 33,    // a name the drive does not take for a new file
  file_not_found = 62,
  file_exists = 63,
  file_type_mismatch = 64,
  illegal_track_sector = 66,  // a chain points off the disk (`track`, `sector`)
  directory_error = 71,  // the directory's chain is broken
  disk_full = 72,
  drive_not_ready = 74,  // no image to work on
};

struct ImageResult {
  ImageCode code = ImageCode::ok;
  int count = 0;  // files scratched or locked
  int track = 0, sector = 0;
  bool ok() const { return code == ImageCode::ok || code == ImageCode::files_scratched; }
};

// Where a directory entry is: its sector and its index 0..7 there.
struct EntryPlace {
  int track = 0, sector = 0, index = 0;
};

// A directory entry as read from the image.
struct ImageEntry {
  EntryPlace place;
  uint8_t type = 0;   // the whole type byte
  std::string name;   // PETSCII, cut before the first 0xA0
  BlockAddress first;
  BlockAddress side;  // relative files: the first side sector; GEOS files: the info block
  int record_length = 0;
  uint8_t geos_structure = 0;  // GEOS files: 0 one chain, 1 VLIR (records named by an index sector)
  uint8_t geos_type = 0;       // GEOS files: not 0
  int blocks = 0;
  bool closed() const { return (type & type_closed) != 0; }
  bool locked() const { return (type & type_locked) != 0; }
  int type_index() const { return type & type_mask; }
};

// The directory's sectors in chain order from the header's link. The walk stops
// at a sector off the directory track, the header or one seen before; `sound`
// tells whether it ended at the last sector's link 0 instead.
std::vector<BlockAddress> image_directory_sectors(const DiskImage& image, bool* sound = nullptr);

// Every entry in use (type byte not 0), in directory order. The walk stops at a
// sector off the directory track or one seen before.
std::vector<ImageEntry> image_entries(const DiskImage& image);

// The disk name and ID from the header sector.
std::string image_disk_name(const DiskImage& image);
std::string image_disk_id(const DiskImage& image);

// A Commodore name against a pattern: "?" stands for any one character and "*"
// for the rest of the name.
bool cbm_name_matches(std::string_view pattern, std::string_view name);

// The bytes of a closed file (for a relative file its records). Nothing when
// the chain leaves the disk, loops or runs past the image's size.
std::optional<std::vector<uint8_t>> read_image_file(const DiskImage& image, const ImageEntry& entry);

// Every block a closed file holds: its chain; a relative file's side sectors;
// a GEOS file's info block and VLIR records; a 1581 partition's run of sectors.
// False (with the address, blocks holding what was found) when a chain leaves
// the disk or loops.
bool file_blocks(const DiskImage& image, const ImageEntry& entry, std::vector<BlockAddress>& blocks,
                 ImageResult& error);

// The first closed entry whose name matches `pattern`.
std::optional<ImageEntry> find_image_file(const DiskImage& image, std::string_view pattern);

// Writes a new SEQ, PRG or USR file. An existing file of the name gives
// file_exists unless `replace` ("@") is set; then the new file takes the old
// one's entry and the old chain is freed once the new one is complete.
ImageResult write_image_file(DiskImage& image, std::string_view name, uint8_t type_index,
                             std::span<const uint8_t> data, bool replace);
// Writes a relative file of `record_length`-byte records (data holds whole
// records) with its side sectors: one group of six (720 data blocks) on a 1541
// or 1571, up to 126 groups behind a super side sector on a 1581.
ImageResult write_relative_file(DiskImage& image, std::string_view name, int record_length,
                                std::span<const uint8_t> records, bool replace);
// Writes one record (1-based) of a relative file: `bytes` at its start, the
// rest of the record zero. A record beyond the end grows the file: the records
// between become empty ones (0xFF, then zeros), as do the rest that fit in the
// new last block. record_overflow (nothing written) for more bytes than a record.
ImageResult write_relative_record(DiskImage& image, std::string_view name, int record,
                                  std::span<const uint8_t> bytes);

// Adds bytes at the end of a closed SEQ, PRG or USR file.
ImageResult append_image_file(DiskImage& image, std::string_view name, std::span<const uint8_t> data);
// Scratches every closed or unclosed, unlocked file matching one of the
// comma-separated patterns and frees the blocks of the closed ones.
ImageResult scratch_image_files(DiskImage& image, std::string_view patterns);
ImageResult rename_image_file(DiskImage& image, std::string_view new_name, std::string_view old_name);
// Sets or clears the lock flag of every closed file matching `pattern`.
ImageResult lock_image_files(DiskImage& image, std::string_view pattern, bool locked);
// A new file made of the sources one after another (the type of the first).
ImageResult copy_image_files(DiskImage& image, std::string_view new_name, const std::vector<std::string>& sources);
// One entry, found by its place: scratched (its blocks freed when it is
// closed), renamed, or locked and unlocked. file_not_found when no file is there.
ImageResult scratch_image_entry(DiskImage& image, const EntryPlace& place);
ImageResult rename_image_entry(DiskImage& image, const EntryPlace& place, std::string_view new_name);
ImageResult lock_image_entry(DiskImage& image, const EntryPlace& place, bool locked);
// "N": with an ID the whole disk is cleared; without one the header, BAM and
// directory are new and the disk keeps its ID.
ImageResult format_image(DiskImage& image, std::string_view disk_name, std::optional<std::string_view> id);

}  // namespace orbix
