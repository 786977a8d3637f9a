// Writing into a disk image held in memory: each operation works on a copy that replaces the image only when it is complete.
#include "storage/image_writer.h"

#include <algorithm>

namespace orbix {

namespace {

// Runs an operation on a copy of the image; the copy becomes the image only
// when the operation succeeds, so a failure changes nothing.
template <class Operation>
ImageResult transact(DiskImage& image, Operation operation) {
  DiskImage work = image;
  ImageResult result = operation(work);
  if (result.ok()) image = std::move(work);
  return result;
}

ImageResult failure(ImageCode code, int track = 0, int sector = 0) {
  ImageResult r;
  r.code = code;
  r.track = track;
  r.sector = sector;
  return r;
}

BlockAddress header_address(ImageKind kind) {
  const ImageGeometry& g = image_geometry(kind);
  return {g.directory_track, g.header_sector};
}

uint8_t* entry_pointer(DiskImage& image, const EntryPlace& place) {
  return image_sector(image, place.track, place.sector) + entry_size * static_cast<size_t>(place.index);
}

ImageEntry entry_at(const DiskImage& image, const EntryPlace& place) {
  const uint8_t* p = image_sector(image, place.track, place.sector) + entry_size * static_cast<size_t>(place.index);
  ImageEntry e;
  e.place = place;
  e.type = p[entry::type];
  for (size_t i = 0; i < cbm_name_size && p[entry::name + i] != pad_byte; ++i)
    e.name += static_cast<char>(p[entry::name + i]);
  e.first = {p[entry::first_track], p[entry::first_sector]};
  e.side = {p[entry::side_track], p[entry::side_sector]};
  e.record_length = p[entry::record_length];
  e.geos_structure = p[entry::geos_structure];
  e.geos_type = e.type_index() == cbm_rel ? 0 : p[entry::geos_type];
  e.blocks = p[entry::blocks] | (p[entry::blocks + 1] << 8);
  return e;
}

// Whether the drive takes the name for a new file: 1..16 characters, none of
// them a wildcard, a separator or the pad byte.
bool valid_new_name(std::string_view name) {
  if (name.empty() || name.size() > cbm_name_size) return false;
  return name.find_first_of(std::string_view("*?,=:\xA0\r", 7)) == std::string_view::npos;
}

void put_name(uint8_t* at, std::string_view name, size_t size) {
  for (size_t i = 0; i < size; ++i) at[i] = i < name.size() ? static_cast<uint8_t>(name[i]) : pad_byte;
}

// The entry in use (closed or not) whose name is exactly `name`.
std::optional<ImageEntry> entry_named(const DiskImage& image, std::string_view name) {
  for (const ImageEntry& e : image_entries(image))
    if (e.name == name) return e;
  return std::nullopt;
}

// A free entry: a scratched one, else one in a new directory sector.
std::optional<EntryPlace> free_entry(DiskImage& image) {
  bool sound = true;
  const std::vector<BlockAddress> sectors = image_directory_sectors(image, &sound);
  for (const BlockAddress& a : sectors)
    for (int i = 0; i < entries_in_sector; ++i) {
      const EntryPlace place{a.track, a.sector, i};
      if (entry_pointer(image, place)[entry::type] == 0) return place;
    }
  // A directory whose chain ends wrongly is not extended: its link may lead
  // to entries the walk could not reach.
  if (sectors.empty() || !sound) return std::nullopt;
  const auto fresh = allocate_directory_block(image, sectors.back());
  if (!fresh) return std::nullopt;
  uint8_t* last = image_sector(image, sectors.back().track, sectors.back().sector);
  last[0] = static_cast<uint8_t>(fresh->track);
  last[1] = static_cast<uint8_t>(fresh->sector);
  uint8_t* sector = image_sector(image, fresh->track, fresh->sector);
  std::fill_n(sector, image_sector_bytes, 0);
  sector[1] = 0xFF;
  return EntryPlace{fresh->track, fresh->sector, 0};
}

// Writes `data` as a new chain; its first block and block count. Nothing when
// the disk is full (the image is then partly written: callers work on a copy).
std::optional<BlockAddress> write_chain(DiskImage& image, std::span<const uint8_t> data, int& blocks,
                                        std::vector<BlockAddress>* chain = nullptr) {
  const size_t count = std::max<size_t>(1, (data.size() + sector_payload - 1) / sector_payload);
  if (static_cast<size_t>(blocks_free(image)) < count) return std::nullopt;
  std::optional<BlockAddress> first = allocate_first_block(image);
  if (!first) return std::nullopt;
  BlockAddress current = *first;
  for (size_t b = 0; b < count; ++b) {
    if (chain) chain->push_back(current);
    uint8_t* sector = image_sector(image, current.track, current.sector);
    std::fill_n(sector, image_sector_bytes, 0);
    const size_t from = b * sector_payload;
    const size_t n = std::min(sector_payload, data.size() - std::min(data.size(), from));
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), n, sector + 2);
    if (b + 1 == count) {
      sector[1] = static_cast<uint8_t>(n + 1);  // the last byte in use
      break;
    }
    const auto next = allocate_next_block(image, current);
    if (!next) return std::nullopt;
    sector[0] = static_cast<uint8_t>(next->track);
    sector[1] = static_cast<uint8_t>(next->sector);
    current = *next;
  }
  blocks = static_cast<int>(count);
  return first;
}

// Follows a chain from `first`; false (with the bad address) when it leaves
// the disk or comes back to a block of its own.
bool follow_chain(const DiskImage& image, BlockAddress first, std::vector<BlockAddress>& blocks, ImageResult& error) {
  std::vector<bool> seen(static_cast<size_t>(image_geometry(image.kind).sectors), false);
  BlockAddress a = first;
  for (;;) {
    const int index = sector_index(image.kind, a.track, a.sector);
    if (index < 0 || !image_sector(image, a.track, a.sector)) {
      error = failure(ImageCode::illegal_track_sector, a.track, a.sector);
      return false;
    }
    if (seen[static_cast<size_t>(index)]) {
      error = failure(ImageCode::read_error, a.track, a.sector);
      return false;
    }
    seen[static_cast<size_t>(index)] = true;
    blocks.push_back(a);
    const uint8_t* sector = image_sector(image, a.track, a.sector);
    if (sector[0] == 0) return true;
    a = {sector[0], sector[1]};
  }
}

// Frees the blocks of closed files whose entries are gone, as far as their
// chains can be followed; a block another file, the directory or the drive
// still holds (a damaged disk's chains may cross) stays allocated.
void free_files(DiskImage& image, const std::vector<ImageEntry>& gone) {
  std::vector<bool> held(static_cast<size_t>(image_geometry(image.kind).sectors), false);
  auto hold = [&](const std::vector<BlockAddress>& blocks) {
    for (const BlockAddress& a : blocks) held[static_cast<size_t>(sector_index(image.kind, a.track, a.sector))] = true;
  };
  hold(image_directory_sectors(image));
  for (const ImageEntry& e : image_entries(image)) {
    if (!e.closed()) continue;
    std::vector<BlockAddress> blocks;
    ImageResult ignored;
    file_blocks(image, e, blocks, ignored);
    hold(blocks);
  }
  for (const ImageEntry& e : gone) {
    if (!e.closed()) continue;
    std::vector<BlockAddress> blocks;
    ImageResult ignored;
    file_blocks(image, e, blocks, ignored);
    for (const BlockAddress& a : blocks)
      if (!held[static_cast<size_t>(sector_index(image.kind, a.track, a.sector))] &&
          !reserved_block(image.kind, a.track, a.sector))
        set_block_free(image, a.track, a.sector, true);
  }
}

void fill_entry(DiskImage& image, const EntryPlace& place, uint8_t type, std::string_view name, BlockAddress first,
                int blocks) {
  uint8_t* p = entry_pointer(image, place);
  std::fill(p + entry::type, p + entry_size, 0);
  p[entry::type] = type;
  p[entry::first_track] = static_cast<uint8_t>(first.track);
  p[entry::first_sector] = static_cast<uint8_t>(first.sector);
  put_name(p + entry::name, name, cbm_name_size);
  p[entry::blocks] = static_cast<uint8_t>(blocks & 0xFF);
  p[entry::blocks + 1] = static_cast<uint8_t>(blocks >> 8);
}

// The entry a new file of `name` goes into, after the checks every writer
// makes; the old file (closed) is freed for a replace.
ImageResult claim_entry(DiskImage& work, std::string_view name, bool replace, EntryPlace& place) {
  if (!valid_new_name(name)) return failure(ImageCode::syntax_error);
  if (const auto old = entry_named(work, name)) {
    if (!replace || old->locked()) return failure(ImageCode::file_exists);
    std::fill_n(entry_pointer(work, old->place) + entry::type, entry_size - entry::type, 0);
    free_files(work, {*old});
    place = old->place;
    return {};
  }
  const auto fresh = free_entry(work);
  if (!fresh) {
    bool sound = false;
    image_directory_sectors(work, &sound);
    return failure(sound ? ImageCode::disk_full : ImageCode::directory_error);
  }
  place = *fresh;
  return {};
}

std::vector<std::string_view> split_list(std::string_view list) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    parts.push_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

void write_header(DiskImage& image, std::string_view disk_name, std::string_view id) {
  const ImageGeometry& g = image_geometry(image.kind);
  const BlockAddress h = header_address(image.kind);
  uint8_t* header = image_sector(image, h.track, h.sector);
  std::fill_n(header, image_sector_bytes, 0);
  header[0] = static_cast<uint8_t>(g.directory_track);
  header[1] = static_cast<uint8_t>(g.first_directory_sector);
  uint8_t* name_at;
  uint8_t* id_at;
  size_t pad_end;
  if (image.kind == ImageKind::d81) {
    header[header_1581::dos_version] = g.dos_version;
    name_at = header + header_1581::disk_name;
    id_at = header + header_1581::disk_id;
    pad_end = header_1581::pad_end;
    for (int b : {header_1581::first_bam_sector, header_1581::second_bam_sector}) {
      uint8_t* bam = image_sector(image, g.directory_track, b);
      std::fill_n(bam, image_sector_bytes, 0);
      if (b == header_1581::first_bam_sector) {
        bam[0] = static_cast<uint8_t>(g.directory_track);
        bam[1] = static_cast<uint8_t>(header_1581::second_bam_sector);
      } else {
        bam[1] = 0xFF;
      }
      bam[header_1581::bam_version] = g.dos_version;
      bam[header_1581::bam_version_inverse] = static_cast<uint8_t>(~g.dos_version);
      bam[header_1581::bam_id] = static_cast<uint8_t>(id[0]);
      bam[header_1581::bam_id + 1] = static_cast<uint8_t>(id[1]);
      bam[header_1581::bam_io_byte] = 0xC0;
    }
  } else {
    header[header_1541::dos_version] = g.dos_version;
    if (image.kind == ImageKind::d71) {
      header[header_1541::double_sided] = 0x80;
      std::fill_n(image_sector(image, header_1541::side_two_bam_track, 0), image_sector_bytes, 0);
    }
    name_at = header + header_1541::disk_name;
    id_at = header + header_1541::disk_id;
    pad_end = header_1541::pad_end;
  }
  std::fill(name_at, header + pad_end, pad_byte);
  put_name(name_at, disk_name, cbm_name_size);
  id_at[0] = static_cast<uint8_t>(id[0]);
  id_at[1] = static_cast<uint8_t>(id[1]);
  id_at[3] = static_cast<uint8_t>(g.dos_type[0]);
  id_at[4] = static_cast<uint8_t>(g.dos_type[1]);
  reset_bam(image);
  uint8_t* directory = image_sector(image, g.directory_track, g.first_directory_sector);
  std::fill_n(directory, image_sector_bytes, 0);
  directory[1] = 0xFF;
}

size_t disk_id_offset(ImageKind kind) { return kind == ImageKind::d81 ? header_1581::disk_id : header_1541::disk_id; }
size_t disk_name_offset(ImageKind kind) {
  return kind == ImageKind::d81 ? header_1581::disk_name : header_1541::disk_name;
}

}  // namespace

std::vector<BlockAddress> image_directory_sectors(const DiskImage& image, bool* sound) {
  const ImageGeometry& g = image_geometry(image.kind);
  std::vector<BlockAddress> sectors;
  std::vector<bool> seen(static_cast<size_t>(track_sectors(image.kind, g.directory_track)), false);
  const uint8_t* header = image_sector(image, g.directory_track, g.header_sector);
  int t = header[0], s = header[1];
  while (t == g.directory_track && on_image(image, t, s) && !seen[static_cast<size_t>(s)] && s != g.header_sector) {
    seen[static_cast<size_t>(s)] = true;
    sectors.push_back({t, s});
    const uint8_t* sector = image_sector(image, t, s);
    t = sector[0];
    s = sector[1];
  }
  if (sound) *sound = t == 0 && !sectors.empty();
  return sectors;
}

std::vector<ImageEntry> image_entries(const DiskImage& image) {
  std::vector<ImageEntry> entries;
  for (const BlockAddress& a : image_directory_sectors(image))
    for (int i = 0; i < entries_in_sector; ++i) {
      ImageEntry e = entry_at(image, {a.track, a.sector, i});
      if (e.type != 0) entries.push_back(e);
    }
  return entries;
}

std::string image_disk_name(const DiskImage& image) {
  const BlockAddress h = header_address(image.kind);
  const uint8_t* p = image_sector(image, h.track, h.sector) + disk_name_offset(image.kind);
  std::string name;
  for (size_t i = 0; i < cbm_name_size && p[i] != pad_byte; ++i) name += static_cast<char>(p[i]);
  return name;
}

std::string image_disk_id(const DiskImage& image) {
  const BlockAddress h = header_address(image.kind);
  const uint8_t* p = image_sector(image, h.track, h.sector) + disk_id_offset(image.kind);
  return std::string{static_cast<char>(p[0]), static_cast<char>(p[1])};
}

bool cbm_name_matches(std::string_view pattern, std::string_view name) {
  for (size_t i = 0;; ++i) {
    if (i < pattern.size() && pattern[i] == '*') return true;
    if (i == pattern.size() || i == name.size()) return i == pattern.size() && i == name.size();
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
}

bool file_blocks(const DiskImage& image, const ImageEntry& e, std::vector<BlockAddress>& blocks, ImageResult& error) {
  if (e.type_index() == cbm_partition && image.kind == ImageKind::d81) {
    // A partition is a run of whole sectors in the disk's order.
    const int start = sector_index(image.kind, e.first.track, e.first.sector);
    if (start < 0 || start + e.blocks > image_geometry(image.kind).sectors) {
      error = failure(ImageCode::illegal_track_sector, e.first.track, e.first.sector);
      return false;
    }
    for (int i = start; i < start + e.blocks; ++i) blocks.push_back({i / 40 + 1, i % 40});
    return true;
  }
  if (e.type_index() == cbm_rel) {
    return follow_chain(image, e.first, blocks, error) && follow_chain(image, e.side, blocks, error);
  }
  if (e.geos_type != 0) {
    // A GEOS file: its info block, and for a VLIR file the chain of every
    // record the index sector names.
    if (e.side.track != 0 && !follow_chain(image, e.side, blocks, error)) return false;
    if (e.geos_structure == geos_vlir) {
      const uint8_t* index = image_sector(image, e.first.track, e.first.sector);
      if (!index) {
        error = failure(ImageCode::illegal_track_sector, e.first.track, e.first.sector);
        return false;
      }
      blocks.push_back(e.first);
      for (size_t at = 2; at + 1 < image_sector_bytes && !(index[at] == 0 && index[at + 1] == 0); at += 2)
        if (index[at] != 0 && !follow_chain(image, {index[at], index[at + 1]}, blocks, error)) return false;
      return true;
    }
  }
  return follow_chain(image, e.first, blocks, error);
}

std::optional<std::vector<uint8_t>> read_image_file(const DiskImage& image, const ImageEntry& e) {
  std::vector<BlockAddress> blocks;
  ImageResult error;
  if (!follow_chain(image, e.first, blocks, error)) return std::nullopt;
  std::vector<uint8_t> data;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const uint8_t* sector = image_sector(image, blocks[b].track, blocks[b].sector);
    const size_t n = b + 1 < blocks.size() ? sector_payload : (sector[1] >= 1 ? sector[1] - 1u : 0u);
    data.insert(data.end(), sector + 2, sector + 2 + n);
  }
  return data;
}

std::optional<ImageEntry> find_image_file(const DiskImage& image, std::string_view pattern) {
  for (const ImageEntry& e : image_entries(image))
    if (e.closed() && cbm_name_matches(pattern, e.name)) return e;
  return std::nullopt;
}

ImageResult write_image_file(DiskImage& image, std::string_view name, uint8_t type_index,
                             std::span<const uint8_t> data, bool replace) {
  if (type_index > cbm_usr) return failure(ImageCode::file_type_mismatch);
  return transact(image, [&](DiskImage& work) {
    EntryPlace place;
    if (ImageResult r = claim_entry(work, name, replace, place); !r.ok()) return r;
    int blocks = 0;
    const auto first = write_chain(work, data, blocks);
    if (!first) return failure(ImageCode::disk_full);
    fill_entry(work, place, static_cast<uint8_t>(type_closed | type_index), name, *first, blocks);
    return ImageResult{};
  });
}

ImageResult write_relative_file(DiskImage& image, std::string_view name, int record_length,
                                std::span<const uint8_t> records, bool replace) {
  if (record_length < 1 || record_length > static_cast<int>(sector_payload) ||
      records.size() % static_cast<size_t>(record_length) != 0)
    return failure(ImageCode::syntax_error);
  return transact(image, [&](DiskImage& work) {
    EntryPlace place;
    if (ImageResult r = claim_entry(work, name, replace, place); !r.ok()) return r;
    int blocks = 0;
    std::vector<BlockAddress> chain;
    const auto first = write_chain(work, records, blocks, &chain);
    if (!first) return failure(ImageCode::disk_full);
    // One side sector per 120 data blocks, in groups of six. A 1541 or 1571
    // file has one group; a 1581 file has up to 126 behind a super side
    // sector, to which the entry points.
    const bool super = work.kind == ImageKind::d81;
    const size_t side_count = (chain.size() + side::data_per_sector - 1) / side::data_per_sector;
    const size_t group_count = (side_count + side::group_size - 1) / side::group_size;
    if (group_count > (super ? side::super_groups : 1u)) return failure(ImageCode::file_too_large);
    std::vector<BlockAddress> sides;  // the super side sector first, when there is one
    BlockAddress previous = chain.back();
    for (size_t i = 0; i < side_count + super; ++i) {
      const auto a = allocate_next_block(work, previous);
      if (!a) return failure(ImageCode::disk_full);
      sides.push_back(*a);
      previous = *a;
    }
    if (super) {
      uint8_t* sector = image_sector(work, sides[0].track, sides[0].sector);
      std::fill_n(sector, image_sector_bytes, 0);
      sector[0] = static_cast<uint8_t>(sides[1].track);
      sector[1] = static_cast<uint8_t>(sides[1].sector);
      sector[side::super_mark_at] = side::super_mark;
      for (size_t g = 0; g < group_count; ++g) {
        sector[side::super_groups_at + 2 * g] = static_cast<uint8_t>(sides[1 + g * side::group_size].track);
        sector[side::super_groups_at + 2 * g + 1] = static_cast<uint8_t>(sides[1 + g * side::group_size].sector);
      }
    }
    const BlockAddress* group_start = sides.data() + super;
    for (size_t i = 0; i < side_count; ++i) {
      const BlockAddress* own = group_start + i;
      uint8_t* sector = image_sector(work, own->track, own->sector);
      std::fill_n(sector, image_sector_bytes, 0);
      const size_t from = i * side::data_per_sector;
      const size_t n = std::min<size_t>(side::data_per_sector, chain.size() - from);
      if (i + 1 < side_count) {
        sector[0] = static_cast<uint8_t>(own[1].track);
        sector[1] = static_cast<uint8_t>(own[1].sector);
      } else {
        sector[1] = static_cast<uint8_t>(side::data + 2 * n - 1);
      }
      sector[side::number] = static_cast<uint8_t>(i % side::group_size);
      sector[side::record_length] = static_cast<uint8_t>(record_length);
      const size_t group = i / side::group_size * side::group_size;
      for (size_t k = group; k < std::min(side_count, group + side::group_size); ++k) {
        sector[side::group + 2 * (k - group)] = static_cast<uint8_t>(group_start[k].track);
        sector[side::group + 2 * (k - group) + 1] = static_cast<uint8_t>(group_start[k].sector);
      }
      for (size_t k = 0; k < n; ++k) {
        sector[side::data + 2 * k] = static_cast<uint8_t>(chain[from + k].track);
        sector[side::data + 2 * k + 1] = static_cast<uint8_t>(chain[from + k].sector);
      }
    }
    fill_entry(work, place, static_cast<uint8_t>(type_closed | cbm_rel), name, *first,
               blocks + static_cast<int>(sides.size()));
    uint8_t* p = entry_pointer(work, place);
    p[entry::side_track] = static_cast<uint8_t>(sides.front().track);
    p[entry::side_sector] = static_cast<uint8_t>(sides.front().sector);
    p[entry::record_length] = static_cast<uint8_t>(record_length);
    return ImageResult{};
  });
}

ImageResult write_relative_record(DiskImage& image, std::string_view name, int record,
                                  std::span<const uint8_t> bytes) {
  const auto e = entry_named(image, name);
  if (!e || !e->closed()) return failure(ImageCode::file_not_found);
  if (e->type_index() != cbm_rel || e->record_length == 0) return failure(ImageCode::file_type_mismatch);
  if (record < 1) return failure(ImageCode::syntax_error);
  const size_t length = static_cast<size_t>(e->record_length);
  if (bytes.size() > length) return failure(ImageCode::record_overflow);
  auto records = read_image_file(image, *e);
  if (!records) return failure(ImageCode::read_error, e->first.track, e->first.sector);
  records->resize(records->size() / length * length);
  const size_t end = static_cast<size_t>(record) * length;
  if (end > records->size()) {
    // Whole records up to the end of the block the new record ends in.
    const size_t block_end = (end + sector_payload - 1) / sector_payload * sector_payload;
    const size_t grown = std::max(end, block_end / length * length);
    for (size_t at = records->size(); at < grown; at += length) {
      records->push_back(0xFF);
      records->insert(records->end(), length - 1, 0);
    }
  }
  auto target = records->begin() + static_cast<std::ptrdiff_t>(end - length);
  std::fill_n(target, length, 0);
  std::copy(bytes.begin(), bytes.end(), target);
  // A lock keeps a file from being scratched, not its records from being written.
  return transact(image, [&](DiskImage& work) {
    entry_pointer(work, e->place)[entry::type] &= static_cast<uint8_t>(~type_locked);
    ImageResult r = write_relative_file(work, name, e->record_length, *records, true);
    if (r.ok() && e->locked()) entry_pointer(work, e->place)[entry::type] |= type_locked;
    return r;
  });
}

ImageResult append_image_file(DiskImage& image, std::string_view name, std::span<const uint8_t> data) {
  return transact(image, [&](DiskImage& work) {
    const auto e = entry_named(work, name);
    if (!e || !e->closed()) return failure(ImageCode::file_not_found);
    if (e->type_index() == cbm_rel || e->type_index() == cbm_del) return failure(ImageCode::file_type_mismatch);
    std::vector<BlockAddress> chain;
    ImageResult error;
    if (!follow_chain(work, e->first, chain, error)) return error;
    BlockAddress last = chain.back();
    uint8_t* sector = image_sector(work, last.track, last.sector);
    size_t used = sector[1] >= 1 ? sector[1] - 1u : 0u;
    int blocks = static_cast<int>(chain.size());
    for (size_t from = 0; from < data.size();) {
      if (used == sector_payload) {
        const auto next = allocate_next_block(work, last);
        if (!next) return failure(ImageCode::disk_full);
        sector[0] = static_cast<uint8_t>(next->track);
        sector[1] = static_cast<uint8_t>(next->sector);
        last = *next;
        sector = image_sector(work, last.track, last.sector);
        std::fill_n(sector, image_sector_bytes, 0);
        used = 0;
        ++blocks;
      }
      const size_t n = std::min(sector_payload - used, data.size() - from);
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), n, sector + 2 + used);
      used += n;
      from += n;
      sector[0] = 0;
      sector[1] = static_cast<uint8_t>(used + 1);
    }
    uint8_t* p = entry_pointer(work, e->place);
    p[entry::blocks] = static_cast<uint8_t>(blocks & 0xFF);
    p[entry::blocks + 1] = static_cast<uint8_t>(blocks >> 8);
    return ImageResult{};
  });
}

ImageResult scratch_image_files(DiskImage& image, std::string_view patterns) {
  return transact(image, [&](DiskImage& work) {
    ImageResult r;
    r.code = ImageCode::files_scratched;
    const auto list = split_list(patterns);
    std::vector<ImageEntry> gone;
    for (const ImageEntry& e : image_entries(work)) {
      if (e.locked()) continue;
      if (std::none_of(list.begin(), list.end(), [&](std::string_view p) { return cbm_name_matches(p, e.name); }))
        continue;
      entry_pointer(work, e.place)[entry::type] = 0;
      gone.push_back(e);
    }
    // An unclosed file's chain is not trusted: its blocks wait for a validate.
    free_files(work, gone);
    r.count = r.track = static_cast<int>(gone.size());
    return r;
  });
}

ImageResult rename_image_file(DiskImage& image, std::string_view new_name, std::string_view old_name) {
  return transact(image, [&](DiskImage& work) {
    if (!valid_new_name(new_name)) return failure(ImageCode::syntax_error);
    if (entry_named(work, new_name)) return failure(ImageCode::file_exists);
    const auto old = find_image_file(work, old_name);
    if (!old) return failure(ImageCode::file_not_found);
    put_name(entry_pointer(work, old->place) + entry::name, new_name, cbm_name_size);
    return ImageResult{};
  });
}

ImageResult lock_image_files(DiskImage& image, std::string_view pattern, bool locked) {
  return transact(image, [&](DiskImage& work) {
    ImageResult r;
    for (const ImageEntry& e : image_entries(work)) {
      if (!e.closed() || !cbm_name_matches(pattern, e.name)) continue;
      uint8_t& type = entry_pointer(work, e.place)[entry::type];
      type = static_cast<uint8_t>(locked ? type | type_locked : type & ~type_locked);
      ++r.count;
    }
    if (r.count == 0) r.code = ImageCode::file_not_found;
    return r;
  });
}

ImageResult copy_image_files(DiskImage& image, std::string_view new_name, const std::vector<std::string>& sources) {
  if (sources.empty()) return failure(ImageCode::syntax_error);
  std::vector<uint8_t> data;
  uint8_t type = cbm_prg;
  for (size_t i = 0; i < sources.size(); ++i) {
    const auto e = find_image_file(image, sources[i]);
    if (!e) return failure(ImageCode::file_not_found);
    if (e->type_index() == cbm_rel || e->type_index() > cbm_usr) return failure(ImageCode::file_type_mismatch);
    const auto bytes = read_image_file(image, *e);
    if (!bytes) return failure(ImageCode::read_error, e->first.track, e->first.sector);
    if (i == 0) type = static_cast<uint8_t>(e->type_index());
    data.insert(data.end(), bytes->begin(), bytes->end());
  }
  return write_image_file(image, new_name, type, data, false);
}

namespace {

// The entry in use at the place, if the place is one of the directory's.
std::optional<ImageEntry> entry_in_use(const DiskImage& image, const EntryPlace& place) {
  for (const ImageEntry& e : image_entries(image))
    if (e.place.track == place.track && e.place.sector == place.sector && e.place.index == place.index) return e;
  return std::nullopt;
}

}  // namespace

ImageResult scratch_image_entry(DiskImage& image, const EntryPlace& place) {
  return transact(image, [&](DiskImage& work) {
    const auto e = entry_in_use(work, place);
    if (!e) return failure(ImageCode::file_not_found);
    entry_pointer(work, e->place)[entry::type] = 0;
    free_files(work, {*e});
    ImageResult r;
    r.code = ImageCode::files_scratched;
    r.count = r.track = 1;
    return r;
  });
}

ImageResult rename_image_entry(DiskImage& image, const EntryPlace& place, std::string_view new_name) {
  return transact(image, [&](DiskImage& work) {
    if (new_name.empty() || new_name.size() > cbm_name_size) return failure(ImageCode::syntax_error);
    const auto e = entry_in_use(work, place);
    if (!e) return failure(ImageCode::file_not_found);
    put_name(entry_pointer(work, e->place) + entry::name, new_name, cbm_name_size);
    return ImageResult{};
  });
}

ImageResult lock_image_entry(DiskImage& image, const EntryPlace& place, bool locked) {
  return transact(image, [&](DiskImage& work) {
    const auto e = entry_in_use(work, place);
    if (!e) return failure(ImageCode::file_not_found);
    uint8_t& type = entry_pointer(work, e->place)[entry::type];
    type = static_cast<uint8_t>(locked ? type | type_locked : type & ~type_locked);
    ImageResult r;
    r.count = 1;
    return r;
  });
}

ImageResult format_image(DiskImage& image, std::string_view disk_name, std::optional<std::string_view> id) {
  if (disk_name.empty() || (id && id->empty())) return failure(ImageCode::syntax_error);
  return transact(image, [&](DiskImage& work) {
    std::string disk_id = id ? std::string(id->substr(0, 2)) : image_disk_id(work);
    disk_id.resize(2, ' ');
    if (id) {
      const size_t sectors = static_cast<size_t>(image_geometry(work.kind).sectors) * image_sector_bytes;
      std::fill(work.bytes.begin(), work.bytes.begin() + static_cast<std::ptrdiff_t>(sectors), 0);
      std::fill(work.bytes.begin() + static_cast<std::ptrdiff_t>(sectors), work.bytes.end(), 1);  // no errors
    }
    write_header(work, disk_name.substr(0, cbm_name_size), disk_id);
    return ImageResult{};
  });
}

}  // namespace orbix
