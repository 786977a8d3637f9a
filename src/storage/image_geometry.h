// Layout of the writable disk images (1541 with 35 or 40 tracks, 1571, 1581): tracks, sectors, BAM and directory places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "storage/image_layout.h"

namespace orbix {

enum class ImageKind { d64, d64_40, d71, d81 };

inline constexpr size_t sector_payload = sector_data_bytes;  // a sector without its two link bytes
inline constexpr uint8_t pad_byte = shifted_space;            // pads names and fills unused header bytes
inline constexpr size_t cbm_name_size = 16;

struct ImageGeometry {
  ImageKind kind;
  int tracks;
  int sectors;               // in the whole image
  int directory_track;       // also the track of the header and the BAM
  int header_sector;         // disk name and ID (on a 1541/1571 also the BAM)
  int first_directory_sector;
  int file_interleave;       // the drive's sector step inside a file
  int directory_interleave;  // the step from one directory sector to the next
  uint8_t dos_version;       // header byte 2: 'A' (1541/1571), 'D' (1581)
  const char* dos_type;      // the two characters after the ID: "2A", "3D"
};

const ImageGeometry& image_geometry(ImageKind kind);

// The kind an image file of `bytes` bytes holds (with or without the table of
// sector error bytes after the sectors); nothing for any other size.
std::optional<ImageKind> image_kind_of_size(size_t bytes);

// Sectors on `track` (0 when the image has no such track).
int track_sectors(ImageKind kind, int track);
// Sector number in the image (0-based; the byte offset is 256 times it), or -1
// when the address is not on the image.
int sector_index(ImageKind kind, int track, int sector);

// Tracks whose sectors no file may take: the directory track; on a 1571 also
// track 53, which holds the second side's BAM and is kept allocated whole.
bool system_track(ImageKind kind, int track);

// Where the BAM of one track lives: its free count and its bitmap (bit s%8 of
// byte s/8 set = sector s free).
struct BamPlace {
  int count_track, count_sector;
  size_t count_offset;
  int bits_track, bits_sector;
  size_t bits_offset;
  size_t bits_size;
};
BamPlace bam_place(ImageKind kind, int track);

// The header sector of a 1541/1571 (track 18 sector 0).
namespace header_1541 {
inline constexpr size_t directory_link = 0x00;  // track, sector of the first directory sector
inline constexpr size_t dos_version = 0x02;
inline constexpr size_t double_sided = 0x03;    // 0x80 on a 1571 disk formatted on both sides
inline constexpr size_t bam = 0x04;             // 4 bytes per track 1..35
inline constexpr size_t disk_name = 0x90;
inline constexpr size_t disk_id = 0xA2;
inline constexpr size_t dos_type = 0xA5;
inline constexpr size_t pad_end = 0xAB;         // 0x90..0xAA are name, ID, type and pads
inline constexpr size_t geos_border = 0xAB;     // a GEOS disk's border block (track, sector)
inline constexpr size_t geos_signature = 0xAD;  // "GEOS format" on a GEOS disk
inline constexpr size_t speed_dos_bam = 0xC0;   // 4 bytes per track 36..40 of a 40-track disk
inline constexpr size_t side_two_counts = 0xDD; // free counts of tracks 36..70 of a 1571
inline constexpr int side_two_bam_track = 53;   // bitmaps of tracks 36..70 (3 bytes each) in its sector 0
}  // namespace header_1541
static_assert(header_1541::disk_name == HeaderPlaces{}.name && header_1541::disk_id == HeaderPlaces{}.id_field);

// The header sector of a 1581 (track 40 sector 0) and its two BAM sectors (1, 2).
namespace header_1581 {
inline constexpr size_t directory_link = 0x00;
inline constexpr size_t dos_version = 0x02;
inline constexpr size_t disk_name = 0x04;
inline constexpr size_t disk_id = 0x16;
inline constexpr size_t dos_type = 0x19;
inline constexpr size_t pad_end = 0x1D;
inline constexpr int first_bam_sector = 1;       // tracks 1..40
inline constexpr int second_bam_sector = 2;      // tracks 41..80
inline constexpr size_t bam_version = 0x02;      // 'D'
inline constexpr size_t bam_version_inverse = 0x03;
inline constexpr size_t bam_id = 0x04;
inline constexpr size_t bam_io_byte = 0x06;
inline constexpr size_t bam_tracks = 0x10;       // 6 bytes per track
}  // namespace header_1581

// A directory entry of 32 bytes; entry 0 of a sector also holds the sector's link.
inline constexpr size_t entry_size = directory_entry_size;
inline constexpr int entries_in_sector = entries_per_sector;
namespace entry {
inline constexpr size_t link_track = 0;
inline constexpr size_t link_sector = 1;
inline constexpr size_t type = 2;          // type index in the low bits, +0x80 closed, +0x40 locked
inline constexpr size_t first_track = 3;
inline constexpr size_t first_sector = 4;
inline constexpr size_t name = 5;          // 16 bytes padded with 0xA0
inline constexpr size_t side_track = 21;   // relative files: first side sector (1581: super side sector)
inline constexpr size_t side_sector = 22;
inline constexpr size_t record_length = 23;
inline constexpr size_t geos_structure = 23;  // GEOS files (their info block is at 21, 22)
inline constexpr size_t geos_type = 24;
inline constexpr size_t replace_track = 28;  // the new chain while an "@" replace runs
inline constexpr size_t replace_sector = 29;
inline constexpr size_t blocks = 30;       // 16-bit block count
}  // namespace entry
// The readers count an entry's offsets after its two link bytes.
static_assert(entry::type == dir_entry::type + 2 && entry::name == dir_entry::name + 2 &&
              entry::first_track == dir_entry::track + 2 && entry::record_length == dir_entry::record_length + 2);

inline constexpr uint8_t type_closed = 0x80;
inline constexpr uint8_t type_locked = 0x40;
inline constexpr uint8_t type_mask = 0x0F;
enum CbmType : uint8_t { cbm_del = 0, cbm_seq = 1, cbm_prg = 2, cbm_usr = 3, cbm_rel = 4, cbm_partition = 5 };
inline constexpr uint8_t geos_vlir = 1;

// A side sector of a relative file: link, its number in its group, the record
// length, the six side sectors of its group, then 120 addresses of data sectors.
namespace side {
inline constexpr size_t number = 2;
inline constexpr size_t record_length = 3;
inline constexpr size_t group = 4;        // 6 x (track, sector)
inline constexpr int group_size = 6;
inline constexpr size_t data = 16;        // 120 x (track, sector)
inline constexpr int data_per_sector = 120;
// A 1581 relative file's super side sector: link to the first side sector,
// the mark 0xFE, then the first side sector of each group.
inline constexpr size_t super_mark_at = 2;
inline constexpr uint8_t super_mark = 0xFE;
inline constexpr size_t super_groups_at = 3;
inline constexpr size_t super_groups = 126;
}  // namespace side

}  // namespace orbix
