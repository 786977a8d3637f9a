// A disk image held in memory: sector access, the BAM's bitmaps and free counts, and the drive's way of choosing blocks.
#include "storage/image_bam.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace orbix {

namespace {

// The centre a track's side is allocated around: the directory track, or on
// the second side of a 1571 its BAM track.
int side_centre(ImageKind kind, int track) {
  if (kind == ImageKind::d71 && track > 35) return header_1541::side_two_bam_track;
  return image_geometry(kind).directory_track;
}

// Tracks in the order a new file looks for room: nearest the directory track
// first, the lower one of two at the same distance first; a 1571's second side
// after its first.
std::vector<int> first_block_order(ImageKind kind) {
  const int tracks = image_geometry(kind).tracks;
  std::vector<int> order;
  auto add_side = [&](int low, int high, int centre) {
    for (int d = 1; d <= high - low; ++d) {
      if (centre - d >= low) order.push_back(centre - d);
      if (centre + d <= high) order.push_back(centre + d);
    }
  };
  if (kind == ImageKind::d71) {
    add_side(1, 35, image_geometry(kind).directory_track);
    add_side(36, 70, header_1541::side_two_bam_track);
  } else {
    add_side(1, tracks, image_geometry(kind).directory_track);
  }
  return order;
}

std::optional<int> free_sector_from(const DiskImage& image, int track, int start) {
  const int n = track_sectors(image.kind, track);
  for (int i = 0; i < n; ++i) {
    const int s = (start + i) % n;
    if (block_is_free(image, track, s)) return s;
  }
  return std::nullopt;
}

BlockAddress take(DiskImage& image, int track, int sector) {
  set_block_free(image, track, sector, false);
  return {track, sector};
}

}  // namespace

DiskImage blank_image(ImageKind kind) {
  DiskImage image;
  image.kind = kind;
  image.bytes.assign(static_cast<size_t>(image_geometry(kind).sectors) * image_sector_bytes, 0);
  return image;
}

uint8_t* image_sector(DiskImage& image, int track, int sector) {
  const int index = sector_index(image.kind, track, sector);
  const size_t at = static_cast<size_t>(index) * image_sector_bytes;
  if (index < 0 || at + image_sector_bytes > image.bytes.size()) return nullptr;
  return image.bytes.data() + at;
}

const uint8_t* image_sector(const DiskImage& image, int track, int sector) {
  return image_sector(const_cast<DiskImage&>(image), track, sector);
}

bool block_is_free(const DiskImage& image, int track, int sector) {
  if (!on_image(image, track, sector)) return false;
  const BamPlace p = bam_place(image.kind, track);
  const uint8_t* bits = image_sector(image, p.bits_track, p.bits_sector);
  return (bits[p.bits_offset + static_cast<size_t>(sector / 8)] >> (sector % 8)) & 1;
}

void set_block_free(DiskImage& image, int track, int sector, bool free) {
  if (!on_image(image, track, sector) || block_is_free(image, track, sector) == free) return;
  const BamPlace p = bam_place(image.kind, track);
  uint8_t& bits = image_sector(image, p.bits_track, p.bits_sector)[p.bits_offset + static_cast<size_t>(sector / 8)];
  bits = static_cast<uint8_t>(bits ^ (1u << (sector % 8)));
  // The bitmap is the truth; the count is taken from it again, which also
  // mends a count another program left wrong.
  image_sector(image, p.count_track, p.count_sector)[p.count_offset] =
      static_cast<uint8_t>(track_bitmap_free(image, track));
}

int track_bitmap_free(const DiskImage& image, int track) {
  const int n = track_sectors(image.kind, track);
  if (n == 0) return 0;
  const BamPlace p = bam_place(image.kind, track);
  const uint8_t* bits = image_sector(image, p.bits_track, p.bits_sector) + p.bits_offset;
  int free = 0;
  for (int s = 0; s < n; s += 8) {
    const int in_byte = std::min(8, n - s);
    free += std::popcount(static_cast<unsigned>(bits[s / 8] & ((1u << in_byte) - 1)));
  }
  return free;
}

int track_free_count(const DiskImage& image, int track) {
  const BamPlace p = bam_place(image.kind, track);
  return image_sector(image, p.count_track, p.count_sector)[p.count_offset];
}

int blocks_free(const DiskImage& image) {
  int total = 0;
  for (int t = 1; t <= image_geometry(image.kind).tracks; ++t)
    if (!system_track(image.kind, t)) total += track_bitmap_free(image, t);
  return total;
}

bool reserved_block(ImageKind kind, int track, int sector) {
  const ImageGeometry& g = image_geometry(kind);
  if (kind == ImageKind::d71 && track == header_1541::side_two_bam_track) return true;
  return track == g.directory_track && sector <= g.first_directory_sector;
}

void reset_bam(DiskImage& image) {
  const ImageGeometry& g = image_geometry(image.kind);
  for (int t = 1; t <= g.tracks; ++t) {
    const BamPlace p = bam_place(image.kind, t);
    uint8_t* bits = image_sector(image, p.bits_track, p.bits_sector) + p.bits_offset;
    for (size_t i = 0; i < p.bits_size; ++i) bits[i] = 0;
    image_sector(image, p.count_track, p.count_sector)[p.count_offset] = 0;
    for (int s = 0; s < track_sectors(image.kind, t); ++s)
      if (!reserved_block(image.kind, t, s)) set_block_free(image, t, s, true);
  }
}

std::optional<BlockAddress> allocate_first_block(DiskImage& image) {
  for (int t : first_block_order(image.kind))
    if (auto s = free_sector_from(image, t, 0)) return take(image, t, *s);
  return std::nullopt;
}

std::optional<BlockAddress> allocate_next_block(DiskImage& image, BlockAddress previous) {
  const ImageGeometry& g = image_geometry(image.kind);
  const int n = track_sectors(image.kind, previous.track);
  if (n > 0 && !system_track(image.kind, previous.track)) {
    // The drive's step: on past the end of the track it comes back one sector early.
    int start = previous.sector + g.file_interleave;
    if (start >= n) {
      start -= n;
      if (start > 0) --start;
    }
    if (auto s = free_sector_from(image, previous.track, start)) return take(image, previous.track, *s);
    // Away from the centre of the side, to the side's edge.
    const int centre = side_centre(image.kind, previous.track);
    const int step = previous.track < centre ? -1 : 1;
    const int low = image.kind == ImageKind::d71 && previous.track > 35 ? 36 : 1;
    const int high = image.kind == ImageKind::d71 && previous.track <= 35 ? 35 : g.tracks;
    for (int t = previous.track + step; t >= low && t <= high; t += step)
      if (!system_track(image.kind, t))
        if (auto s = free_sector_from(image, t, 0)) return take(image, t, *s);
  }
  return allocate_first_block(image);
}

std::optional<BlockAddress> allocate_directory_block(DiskImage& image, BlockAddress previous) {
  const ImageGeometry& g = image_geometry(image.kind);
  const int n = track_sectors(image.kind, g.directory_track);
  if (auto s = free_sector_from(image, g.directory_track, (previous.sector + g.directory_interleave) % n))
    return take(image, g.directory_track, *s);
  return std::nullopt;
}

}  // namespace orbix
