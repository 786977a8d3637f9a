// Disk images: sector geometry of every drive model and the conversion of an image's directory into ORB files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/image_layout.h"

namespace orbix {

struct Server;

// PC file numbers: the client's sector file is 70 + client number; the
// conversion reads the image as file 1 and writes each ORB file as file 2.
inline constexpr int first_sector_file = 70;
inline constexpr int image_file_number = 1;
inline constexpr int orb_file_number = 2;

inline constexpr size_t sector_size = image_sector_bytes;


// Sectors of a track of a 35-track side (the 1541 zones: 21, 19, 18, 17).
int sectors_per_track(int track);

// 1-based byte position of a sector in an image of `drive_model` (a 1541 image
// of 35 tracks), or -1 when the address is not valid for that model.
int32_t sector_position(int drive_model, int track, int sector);
// The same in an image of the layout.
int32_t sector_position(const ImageLayout& layout, int track, int sector);
// The same for the current client's mounted image (a 40-track D64 has its
// tracks 36..40).
int32_t sector_position(Server& s, int track, int sector);

// The model an image's name gives by its last three characters ("D64", "D41",
// "D71", "D81", "DHD", any case); model_none for any other name.
int drive_model_of_name(std::string_view name);

// The layout of the image file at `path` (a DOS path) as its name and size give
// it; nothing when it cannot be opened or its size fits no image of its kind.
std::optional<ImageLayout> image_file_layout(Server& s, const std::string& path);

// Converts the image's directory into "VOLUME.ORB" and one ORB file per closed
// entry in `work_directory` (which ends in "\"), and sets the current client's
// drive model from the image's name. The image is never created: false (and
// nothing written) when it cannot be opened, its size fits no image of its
// kind, or the work directory takes no file.
bool mount_image_volume(Server& s, const std::string& image, const std::string& work_directory);

// Copies one directory entry's file out of the open image (file 1, of the
// layout) into the ORB file `orb_name` (file 2); false when that file cannot be
// written.
bool link_image_file(Server& s, const ImageLayout& layout, const DirectoryEntry& entry, const std::string& orb_name);

// A line on console row 2 when the configuration's "DEBUG MODE" is on.
void show_debug_line(Server& s, const std::string& text);

}  // namespace orbix
