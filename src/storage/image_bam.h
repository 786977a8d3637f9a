// A disk image held in memory, its sectors and its BAM: which blocks are free and where the drive puts the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/image_geometry.h"

namespace orbix {

// The bytes of a whole image file (sectors, then any sector error bytes).
struct DiskImage {
  ImageKind kind = ImageKind::d64;
  std::vector<uint8_t> bytes;
};

struct BlockAddress {
  int track = 0;
  int sector = 0;
  bool operator==(const BlockAddress&) const = default;
};

// An empty image of `kind` (all bytes zero, no error bytes); format it before use.
DiskImage blank_image(ImageKind kind);

// The 256 bytes of a sector; nullptr when the address is not on the image.
uint8_t* image_sector(DiskImage& image, int track, int sector);
const uint8_t* image_sector(const DiskImage& image, int track, int sector);
inline bool on_image(const DiskImage& image, int track, int sector) {
  return sector_index(image.kind, track, sector) >= 0;
}

bool block_is_free(const DiskImage& image, int track, int sector);
// Marks a block free or allocated and sets the track's free count from its bitmap.
void set_block_free(DiskImage& image, int track, int sector, bool free);
// The free count the BAM holds for a track, and the free sectors its bitmap shows.
int track_free_count(const DiskImage& image, int track);
int track_bitmap_free(const DiskImage& image, int track);
// Blocks free on every track but the system tracks, by the bitmaps.
int blocks_free(const DiskImage& image);

// Every block free, then the blocks the drive keeps for itself allocated: the
// header, the BAM sectors, the first directory sector (and a 1571's track 53).
void reset_bam(DiskImage& image);
// True for a block of that reserved set.
bool reserved_block(ImageKind kind, int track, int sector);

// Allocation as the drive does it. The first block of a file goes on the free
// track nearest the directory track; the next one `file_interleave` sectors on,
// moving away from the directory track when a track is full. Nothing when the
// disk is full (no block is allocated then).
std::optional<BlockAddress> allocate_first_block(DiskImage& image);
std::optional<BlockAddress> allocate_next_block(DiskImage& image, BlockAddress previous);
// A new directory sector on the directory track, `directory_interleave` on from `previous`.
std::optional<BlockAddress> allocate_directory_block(DiskImage& image, BlockAddress previous);

}  // namespace orbix
