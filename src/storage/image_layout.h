// Disk image layouts: the track geometry, header and directory places and valid file sizes of every image kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orbix {

// Drive models of a mounted image (MountRecord::drive_model); 1, 2 and 3 are
// accepted as aliases of 1541, 1571 and 1581.
inline constexpr int model_none = 0;
inline constexpr int model_1541 = 1541;
inline constexpr int model_1571 = 1571;
inline constexpr int model_1581 = 1581;
inline constexpr int model_hard_disk = 4;

inline constexpr size_t image_sector_bytes = 256;

// A directory sector holds eight entries of 32 bytes; each begins with two link
// bytes (used in an entry's first only).
inline constexpr size_t directory_entry_size = 32;
inline constexpr size_t entry_bytes = 30;  // an entry without its two link bytes
inline constexpr int entries_per_sector = 8;

// Layout of a directory entry without its link bytes (offsets from 0):
//   0 type byte (+128 closed, +64 locked), 1 first track, 2 first sector,
//   3..18 name padded with bytes 160, 19..20 first side sector and 21 record
//   length (relative files), 28..29 block count.
namespace dir_entry {
inline constexpr size_t type = 0;
inline constexpr size_t track = 1;
inline constexpr size_t sector = 2;
inline constexpr size_t name = 3;
inline constexpr size_t name_size = 16;
inline constexpr size_t record_length = 21;
}  // namespace dir_entry
inline constexpr uint8_t shifted_space = 0xA0;

using DirectoryEntry = std::array<uint8_t, entry_bytes>;

// A file's sector: bytes 0 and 1 link to the next track and sector; in the
// last sector (next track 0) byte 1 is the index of its last data byte. The
// data are bytes 2..255.
inline constexpr size_t sector_link_bytes = 2;
inline constexpr size_t sector_data_bytes = 254;

// Where a header sector keeps the disk's name and its ID field (the two ID
// bytes, a byte 160 and the two DOS type bytes), offsets from the sector's start.
struct HeaderPlaces {
  size_t dos_version = 2;   // the DOS version byte
  size_t name = 144;        // 16 bytes, padded with bytes 160
  size_t id_field = 162;    // 5 bytes
};

// One image kind as every reader and writer of images sees it.
//
//   kind         tracks  sectors per track                    header   BAM           first dir  name/ID
//   1541 (D64)   35, 40  21 (1-17) 19 (18-24) 18 (25-30) 17    18/0     18/0 at 4     18/1       144/162
//   1571 (D71)   70      side 2 (36-70) as tracks 1-35         18/0     18/0, 53/0    18/1       144/162
//   1581 (D81)   80      40                                    40/0     40/1, 40/2    40/3       4/22
//   hard disk    128     256                                   1/1      1/2 ..        1/34       4/22
//
// Sectors are stored track after track, each track's sectors in order; an
// image may carry one error byte per sector after the last sector.
struct ImageLayout {
  int drive_model = model_none;
  int tracks = 0;
  int header_track = 0, header_sector = 0;
  int first_directory_track = 0, first_directory_sector = 0;
  int bam_track = 0, bam_sector = 0;         // the first block availability map sector
  HeaderPlaces places{};
  char dos_version = 'A';                    // what the kind writes at places.dos_version
};

// The standard layout of a model (1541 with 35 tracks); nothing for a model
// that is no image kind.
std::optional<ImageLayout> standard_layout(int drive_model);

// The layout of an image of `size` bytes of the model: the track count follows
// from the size; nothing when the size fits no image of that kind (a D64 holds
// 35 or 40 tracks, with or without error bytes; a D71 70 tracks, a D81 80, with
// or without error bytes; a hard-disk image at least up to its header sector).
std::optional<ImageLayout> layout_for_size(int drive_model, uint64_t size);

// Sectors on a track of the layout; 0 for a track it does not have.
int layout_sectors_on_track(const ImageLayout& layout, int track);
// Block number of an address (the sector's index from the image's start), or
// -1 when the layout has no such sector.
int32_t layout_block(const ImageLayout& layout, int track, int sector);
// The number of sectors the layout holds.
int32_t layout_block_count(const ImageLayout& layout);

// The places of the name and ID in a header sector that was copied out of an
// image of unknown kind (a converted volume's header): told by its DOS version
// byte, 'D' (1581) and 'H' (hard disk) keep them at 4 and 22, every other
// value at the 1541's 144 and 162.
HeaderPlaces header_places_of(std::span<const uint8_t> header);

}  // namespace orbix
