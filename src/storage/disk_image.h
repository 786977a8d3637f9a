// Disk images: sector geometry of every drive model and the conversion of an image's directory into ORB files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbix {

struct Server;

// Drive models of a mounted image (MountRecord::drive_model); 1, 2 and 3 are
// accepted as aliases of 1541, 1571 and 1581.
inline constexpr int model_none = 0;
inline constexpr int model_1541 = 1541;
inline constexpr int model_1571 = 1571;
inline constexpr int model_1581 = 1581;
inline constexpr int model_hard_disk = 4;

// PC file numbers: the client's sector file is 70 + client number; the
// conversion reads the image as file 1 and writes each ORB file as file 2.
inline constexpr int first_sector_file = 70;
inline constexpr int image_file_number = 1;
inline constexpr int orb_file_number = 2;

inline constexpr size_t sector_size = 256;
inline constexpr size_t directory_entry_size = 32;
inline constexpr size_t entry_bytes = 30;  // an entry without its two link bytes
inline constexpr int entries_per_sector = 8;

// Layout of a directory entry without its link bytes (offsets from 0):
//   0 type byte (+128 closed, +64 locked), 1 first track, 2 first sector,
//   3..18 name padded with bytes 160, 28..29 block count.
namespace dir_entry {
inline constexpr size_t type = 0;
inline constexpr size_t track = 1;
inline constexpr size_t sector = 2;
inline constexpr size_t name = 3;
inline constexpr size_t name_size = 16;
}  // namespace dir_entry
inline constexpr uint8_t shifted_space = 0xA0;

using DirectoryEntry = std::array<uint8_t, entry_bytes>;

// Sectors of a track of a 35-track side (the 1541 zones: 21, 19, 18, 17).
int sectors_per_track(int track);

// 1-based byte position of a sector in an image of `drive_model`, or -1 when the
// address is not valid for that model.
int32_t sector_position(int drive_model, int track, int sector);
// The same for the current client's mounted image.
int32_t sector_position(Server& s, int track, int sector);

// The model an image's name gives by its last three characters ("D64", "D41",
// "D71", "D81", "DHD", any case); model_none for any other name.
int drive_model_of_name(std::string_view name);
// The number of sectors an image of the model holds (the longest chain a file can have).
int image_sector_count(int drive_model);

struct SectorAddress {
  int track = 0;
  int sector = 0;
};
// The header sector: track 18 sector 0 (1541, 1571), track 40 sector 0 (1581),
// track 1 sector 1 (hard disk).
SectorAddress header_sector(int drive_model);

// Converts the image's directory into "VOLUME.ORB" and one ORB file per closed
// entry in `work_directory` (which ends in "\"), and sets the current client's
// drive model from the image's name. The image is never created: false (and
// nothing written) when it cannot be opened.
bool mount_image_volume(Server& s, const std::string& image, const std::string& work_directory);

// Copies one directory entry's file out of the open image (file 1) into the ORB
// file `orb_name` (file 2).
void link_image_file(Server& s, const DirectoryEntry& entry, const std::string& orb_name);

// A line on console row 2 when the configuration's "DEBUG MODE" is on.
void show_debug_line(Server& s, const std::string& text);

}  // namespace orbix
