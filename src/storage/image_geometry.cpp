// Layout of the writable disk images: sectors per track, sector numbers and the places of each track's BAM.
#include "storage/image_geometry.h"

#include <array>

namespace orbix {

namespace {

constexpr ImageGeometry geometries[] = {
    {ImageKind::d64, 35, 683, 18, 0, 1, 10, 3, 'A', "2A"},
    {ImageKind::d64_40, 40, 768, 18, 0, 1, 10, 3, 'A', "2A"},
    {ImageKind::d71, 70, 1366, 18, 0, 1, 6, 3, 'A', "2A"},
    {ImageKind::d81, 80, 3200, 40, 0, 3, 1, 1, 'D', "3D"},
};

// Sectors of a track of one 1541 side: 21, 19, 18 and 17 by zone.
int zone_sectors(int track) {
  if (track < 18) return 21;
  if (track < 25) return 19;
  if (track < 31) return 18;
  return 17;
}

// Sectors before each track on one 1541 side (tracks 1..41).
constexpr auto sectors_before_table = [] {
  std::array<int, 42> table{};
  for (int t = 2; t < 42; ++t) table[t] = table[t - 1] + (t - 1 < 18 ? 21 : t - 1 < 25 ? 19 : t - 1 < 31 ? 18 : 17);
  return table;
}();

int sectors_before(int track) { return sectors_before_table[static_cast<size_t>(track)]; }

}  // namespace

const ImageGeometry& image_geometry(ImageKind kind) { return geometries[static_cast<int>(kind)]; }

std::optional<ImageKind> image_kind_of_size(size_t bytes) {
  for (const ImageGeometry& g : geometries) {
    const size_t plain = static_cast<size_t>(g.sectors) * image_sector_bytes;
    if (bytes == plain || bytes == plain + static_cast<size_t>(g.sectors)) return g.kind;
  }
  return std::nullopt;
}

int track_sectors(ImageKind kind, int track) {
  const ImageGeometry& g = image_geometry(kind);
  if (track < 1 || track > g.tracks) return 0;
  switch (kind) {
    case ImageKind::d81: return 40;
    case ImageKind::d71: return zone_sectors(track > 35 ? track - 35 : track);
    default: return zone_sectors(track);
  }
}

int sector_index(ImageKind kind, int track, int sector) {
  if (sector < 0 || sector >= track_sectors(kind, track)) return -1;
  switch (kind) {
    case ImageKind::d81: return 40 * (track - 1) + sector;
    case ImageKind::d71:
      return track > 35 ? 683 + sectors_before(track - 35) + sector : sectors_before(track) + sector;
    default: return sectors_before(track) + sector;
  }
}

bool system_track(ImageKind kind, int track) {
  return track == image_geometry(kind).directory_track ||
         (kind == ImageKind::d71 && track == header_1541::side_two_bam_track);
}

BamPlace bam_place(ImageKind kind, int track) {
  const int dir = image_geometry(kind).directory_track;
  if (kind == ImageKind::d81) {
    const int bam_sector = track <= 40 ? header_1581::first_bam_sector : header_1581::second_bam_sector;
    const size_t at = header_1581::bam_tracks + 6 * static_cast<size_t>((track - 1) % 40);
    return {dir, bam_sector, at, dir, bam_sector, at + 1, 5};
  }
  if (track <= 35) {
    const size_t at = header_1541::bam + 4 * static_cast<size_t>(track - 1);
    return {dir, 0, at, dir, 0, at + 1, 3};
  }
  if (kind == ImageKind::d64_40) {
    const size_t at = header_1541::speed_dos_bam + 4 * static_cast<size_t>(track - 36);
    return {dir, 0, at, dir, 0, at + 1, 3};
  }
  return {dir, 0, header_1541::side_two_counts + static_cast<size_t>(track - 36), header_1541::side_two_bam_track, 0,
          3 * static_cast<size_t>(track - 36), 3};
}

}  // namespace orbix
