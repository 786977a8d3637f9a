// Disk image layouts: the track geometry, header and directory places and valid file sizes of every image kind.
#include "storage/image_layout.h"

#include <algorithm>

namespace orbix {

namespace {

constexpr HeaderPlaces places_1541{2, 144, 162};
constexpr HeaderPlaces places_1581{2, 4, 22};

// Sectors of a track of a 35-track side (the 1541 zones: 21, 19, 18, 17); the
// tracks 36..40 of a 40-track disk have 17 as the last zone.
int zone_sectors(int track) { return 17 + (track < 31) + (track < 25) + 2 * (track < 18); }

// Blocks before track t on a 1541 side.
int32_t blocks_before(int t) {
  return 21 * (t - 1) - 2 * std::max(0, t - 18) - std::max(0, t - 25) - std::max(0, t - 31);
}

int canonical_model(int drive_model) {
  switch (drive_model) {
    case 1: return model_1541;
    case 2: return model_1571;
    case 3: return model_1581;
    default: return drive_model;
  }
}

ImageLayout with_tracks(ImageLayout layout, int tracks) {
  layout.tracks = tracks;
  return layout;
}

bool image_of_blocks(uint64_t size, uint64_t blocks) {
  return size == blocks * image_sector_bytes || size == blocks * (image_sector_bytes + 1);
}

}  // namespace

std::optional<ImageLayout> standard_layout(int drive_model) {
  switch (canonical_model(drive_model)) {
    case model_1541: return ImageLayout{model_1541, 35, 18, 0, 18, 1, 18, 0, places_1541, 'A'};
    case model_1571: return ImageLayout{model_1571, 70, 18, 0, 18, 1, 18, 0, places_1541, 'A'};
    case model_1581: return ImageLayout{model_1581, 80, 40, 0, 40, 3, 40, 1, places_1581, 'D'};
    case model_hard_disk: return ImageLayout{model_hard_disk, 128, 1, 1, 1, 34, 1, 2, places_1581, 'H'};
    default: return std::nullopt;
  }
}

std::optional<ImageLayout> layout_for_size(int drive_model, uint64_t size) {
  const auto layout = standard_layout(drive_model);
  if (!layout) return std::nullopt;
  switch (layout->drive_model) {
    case model_1541:
      for (int tracks : {35, 40}) {
        const ImageLayout sized = with_tracks(*layout, tracks);
        if (image_of_blocks(size, static_cast<uint64_t>(layout_block_count(sized)))) return sized;
      }
      return std::nullopt;
    case model_hard_disk: {
      const int32_t header = layout_block(*layout, layout->header_track, layout->header_sector);
      if (size < static_cast<uint64_t>(header + 1) * image_sector_bytes) return std::nullopt;
      return layout;
    }
    default:
      if (image_of_blocks(size, static_cast<uint64_t>(layout_block_count(*layout)))) return layout;
      return std::nullopt;
  }
}

int layout_sectors_on_track(const ImageLayout& layout, int track) {
  if (track < 1 || track > layout.tracks) return 0;
  switch (layout.drive_model) {
    case model_1541: return zone_sectors(track);
    case model_1571: return zone_sectors(track > 35 ? track - 35 : track);
    case model_1581: return 40;
    case model_hard_disk: return 256;
    default: return 0;
  }
}

int32_t layout_block(const ImageLayout& layout, int track, int sector) {
  if (sector < 0 || sector >= layout_sectors_on_track(layout, track)) return -1;
  switch (layout.drive_model) {
    case model_1541:
      return track <= 35 ? blocks_before(track) + sector : blocks_before(36) + 17 * (track - 36) + sector;
    case model_1571:
      return track <= 35 ? blocks_before(track) + sector : blocks_before(36) + blocks_before(track - 35) + sector;
    case model_1581: return 40 * (track - 1) + sector;
    case model_hard_disk: return 256 * (track - 1) + sector;
    default: return -1;
  }
}

int32_t layout_block_count(const ImageLayout& layout) {
  int32_t count = 0;
  for (int t = 1; t <= layout.tracks; ++t) count += layout_sectors_on_track(layout, t);
  return count;
}

HeaderPlaces header_places_of(std::span<const uint8_t> header) {
  if (header.size() > places_1541.dos_version) {
    const uint8_t version = header[places_1541.dos_version];
    if (version == 'D' || version == 'H') return places_1581;
  }
  return places_1541;
}

}  // namespace orbix
