// A client's sector-mounted disk image and the entries of the quick mount list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbix {

// The client's image for sector access (its file is number 70 + client number).
struct MountRecord {
  std::string image_path;        // drive letter, ":", directory, "\", name
  uint16_t write_protect = 1;    // 1 = block writes refused
  uint16_t option_2 = 0;         // mount option bit 2 as given to the MOUNT command
  uint16_t drive_model = 0;      // 1541, 1571, 1581, 4 = hard-disk image, 0 = none
  uint16_t mounted = 0;          // 1 once an image was mounted
  uint16_t tracks = 0;           // tracks of the image (40 for a 40-track D64); 0 = the model's own
};

inline constexpr int mount_list_size = 255;

// One mount-list entry as bound for block access.
struct QuickMountEntry {
  std::string pc_path;
  uint16_t image_type = 0;       // 0 D64/D41, 1 D71, 2 D81, 3 DHD, 99 other
  int32_t first_block = 0;
  int32_t last_block = 0;
};

}  // namespace orbix
