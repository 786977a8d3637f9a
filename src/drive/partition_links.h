// Partition links: names that clients use as drive prefixes for PC directories.
#pragma once

#include <array>
#include <string>

namespace orbix {

inline constexpr int max_partition_links = 255;

struct PartitionLink {
  std::string link_name;    // "" = unused
  std::string link_target;  // drive letter + ":" + path, e.g. "C:\GAMES"
};

// Entries 1..255 (index 0 unused), filled from the configuration file.
struct PartitionLinks {
  std::array<PartitionLink, max_partition_links + 1> links{};
  int count = 0;
};

}  // namespace orbix
