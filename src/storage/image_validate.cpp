// "V" on a disk image and the BAM check: both collect the blocks the header, the directory and the files hold.
#include "storage/image_validate.h"

#include <algorithm>
#include <string_view>

namespace orbix {

namespace {

std::string address_text(BlockAddress a) { return std::to_string(a.track) + "/" + std::to_string(a.sector); }

// The blocks the drive keeps for itself and the directory's sectors.
std::vector<BlockAddress> system_blocks(const DiskImage& image) {
  std::vector<BlockAddress> blocks;
  const ImageGeometry& g = image_geometry(image.kind);
  for (int t = 1; t <= g.tracks; ++t)
    for (int s = 0; s < track_sectors(image.kind, t); ++s)
      if (reserved_block(image.kind, t, s)) blocks.push_back({t, s});
  const uint8_t* header = image_sector(image, g.directory_track, g.header_sector);
  // A GEOS disk's border block lies outside every chain.
  if (std::string_view(reinterpret_cast<const char*>(header + header_1541::geos_signature), 11) == "GEOS format" &&
      on_image(image, header[header_1541::geos_border], header[header_1541::geos_border + 1]))
    blocks.push_back({header[header_1541::geos_border], header[header_1541::geos_border + 1]});
  for (const BlockAddress& a : image_directory_sectors(image))
    if (!reserved_block(image.kind, a.track, a.sector)) blocks.push_back(a);
  return blocks;
}

}  // namespace

ImageResult validate_image(DiskImage& image) {
  // Files beyond a broken link would lose their blocks to the new BAM.
  bool sound = false;
  image_directory_sectors(image, &sound);
  if (!sound) return {ImageCode::directory_error, 0, 0, 0};
  DiskImage work = image;
  std::vector<BlockAddress> used = system_blocks(work);
  for (const ImageEntry& e : image_entries(work)) {
    if (!e.closed()) {
      work.bytes[static_cast<size_t>(sector_index(work.kind, e.place.track, e.place.sector)) * image_sector_bytes +
                 entry_size * static_cast<size_t>(e.place.index) + entry::type] = 0;
      continue;
    }
    ImageResult error;
    if (!file_blocks(work, e, used, error)) return error;
  }
  reset_bam(work);
  // reset_bam keeps the reserved blocks; every other block of the set is taken.
  for (const BlockAddress& a : used) set_block_free(work, a.track, a.sector, false);
  image = std::move(work);
  return {};
}

std::vector<std::string> check_image_bam(const DiskImage& image) {
  std::vector<std::string> faults;
  const ImageGeometry& g = image_geometry(image.kind);
  std::vector<int> holders(static_cast<size_t>(g.sectors), 0);
  auto hold = [&](const std::vector<BlockAddress>& blocks) {
    for (const BlockAddress& a : blocks) ++holders[static_cast<size_t>(sector_index(image.kind, a.track, a.sector))];
  };
  bool sound = false;
  image_directory_sectors(image, &sound);
  if (!sound) faults.push_back("the directory's chain is broken");
  hold(system_blocks(image));
  for (const ImageEntry& e : image_entries(image)) {
    if (!e.closed()) continue;
    std::vector<BlockAddress> blocks;
    ImageResult error;
    if (!file_blocks(image, e, blocks, error))
      faults.push_back("\"" + e.name + "\": chain broken at " + address_text({error.track, error.sector}));
    hold(blocks);
  }
  for (int t = 1; t <= g.tracks; ++t) {
    int free = 0;
    for (int s = 0; s < track_sectors(image.kind, t); ++s) {
      const int n = holders[static_cast<size_t>(sector_index(image.kind, t, s))];
      const bool is_free = block_is_free(image, t, s);
      free += is_free;
      if (n > 1) faults.push_back(address_text({t, s}) + " is in " + std::to_string(n) + " chains");
      if (n > 0 && is_free) faults.push_back(address_text({t, s}) + " is in a chain but free");
      if (n == 0 && !is_free) faults.push_back(address_text({t, s}) + " is allocated but in no chain");
    }
    if (free != track_free_count(image, t))
      faults.push_back("track " + std::to_string(t) + " counts " + std::to_string(track_free_count(image, t)) +
                       " free, its bitmap " + std::to_string(free));
  }
  return faults;
}

}  // namespace orbix
