// Disk images: sector geometry of every drive model and the conversion of an image's directory into ORB files.
#include "storage/disk_image.h"

#include <algorithm>
#include <vector>

#include "config/text_values.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "platform/dos.h"
#include "storage/file_info_cache.h"
#include "storage/image_volume_writes.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr int debug_row = 2;
constexpr size_t cache_key_match = 11;     // the conversion drops cache keys by their last 11 characters
constexpr size_t load_address_bytes = 2;   // a program's data begins with its load address

// Where the ORB file keeps the chain's bytes after `total` bytes: the program
// stream begins with the load-address copy.
uint64_t stream_position(size_t total) { return orb::load_copy_position + total; }

void show_linking_progress(Server& s) {
  static constexpr char sequence[] = {'/', '|', '\\', '-'};
  show_operation(s, std::string("Linking Files ") + sequence[s.listing_progress % 4]);
  s.listing_progress = (s.listing_progress + 1) % 4;
}

// The entry's name: cut before the first shifted space.
std::string entry_name(const DirectoryEntry& entry) {
  std::string name;
  for (size_t i = 0; i < dir_entry::name_size; ++i) {
    const uint8_t c = entry[dir_entry::name + i];
    if (c == shifted_space) break;
    name += static_cast<char>(c);
  }
  return name;
}

// Images up to this size are read whole, in one read, before they are converted.
constexpr int64_t whole_image_bytes = 1 << 20;

// The open image (file 1) as the conversion reads it: from memory when it was
// small enough to read whole, else sector by sector.
struct ImageReader {
  Dos& dos;
  std::vector<uint8_t> bytes;
  bool whole = false;

  // `read_whole` false: sector by sector whatever the size (for a glance at the directory).
  explicit ImageReader(Dos& d, bool read_whole = true) : dos(d) {
    const int64_t size = read_whole ? dos.file_size(image_file_number) : 0;
    if (size <= 0 || size > whole_image_bytes) return;
    bytes.resize(static_cast<size_t>(size));
    bytes.resize(dos.read_at(image_file_number, 1, bytes.data(), bytes.size()));
    whole = true;
  }

  // The sector at a 1-based position; the bytes past the image's end read as
  // zero, and false when not one byte of it is in the image.
  bool read(int32_t position, std::array<uint8_t, sector_size>& sector) const {
    sector.fill(0);
    if (!whole) return dos.read_at(image_file_number, static_cast<uint64_t>(position), sector.data(), sector.size()) > 0;
    const size_t offset = static_cast<size_t>(position - 1);
    if (position < 1 || offset >= bytes.size()) return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), std::min(sector.size(), bytes.size() - offset),
                sector.begin());
    return true;
  }
};

// The ORB files of a volume, written in batches of about this many bytes.
constexpr size_t batch_bytes = 1 << 20;

// ORB files kept until a batch is full, then written at once (file 2 serves
// each in turn when the DOS writes them one by one).
struct OrbBatch {
  Server& s;
  std::string directory;
  std::vector<WholeFile> files;
  std::vector<std::string> forgotten;  // cache key endings the files' names drop
  size_t bytes = 0;
  bool written = true;

  // A file of the volume; an entry's file also drops the cache's facts of every
  // file whose key ends as its name does.
  void add(WholeFile file, bool entry) {
    if (entry) {
      const std::string orb_name = directory + file.name;
      forgotten.push_back(upper_case(orb_name.size() > cache_key_match ? orb_name.substr(orb_name.size() - cache_key_match)
                                                                       : orb_name));
    }
    bytes += file.bytes.size();
    files.push_back(std::move(file));
    if (bytes >= batch_bytes) write();
  }
  bool write() {
    if (!forgotten.empty())
      for (const std::string& key : forget_files_ending_with_any(s, forgotten)) show_debug_line(s, key);
    forgotten.clear();
    Dos& dos = *s.platform.dos;
    if (!files.empty()) {
      dos.close_file(orb_file_number);
      for (const bool ok : dos.write_files(orb_file_number, directory, files)) written = written && ok;
    }
    files.clear();
    bytes = 0;
    return written;
  }
};

// A closed entry of the image's directory and the name of its ORB file.
struct VolumeEntry {
  std::string name;
  DirectoryEntry entry;
};

// The header sector (into `sector`) and the closed entries of the directory, in
// order. The track stays fixed; only sector numbers are followed. The walk ends
// at a sector seen before or one the image does not have.
std::vector<VolumeEntry> volume_entries(const ImageLayout& layout, const ImageReader& reader,
                                        std::array<uint8_t, sector_size>& header) {
  reader.read(sector_position(layout, layout.header_track, layout.header_sector), header);
  std::vector<VolumeEntry> entries;
  std::array<uint8_t, sector_size> sector{};
  const int track = header[0];
  int current = header[1];
  std::vector<bool> visited(256, false);
  for (;;) {
    const int32_t position = sector_position(layout, track, current);
    if (position <= 0 || visited[current]) break;
    visited[current] = true;
    if (!reader.read(position, sector)) break;
    for (int e = 0; e < entries_per_sector; ++e) {
      DirectoryEntry entry{};
      std::copy_n(sector.begin() + directory_entry_size * e + 2, entry_bytes, entry.begin());
      if (entry[dir_entry::type] > 127) entries.push_back({volume_entry_file_name(current, e), entry});
    }
    const int next = sector[1];
    if (next == 0 || sector_position(layout, track, next) <= 0) break;
    current = next;
  }
  return entries;
}

// One directory entry's file copied out of the image: the ORB file `name` as it
// will stand on disk.
WholeFile image_orb_file(Server& s, const ImageLayout& layout, const ImageReader& image, const DirectoryEntry& entry,
                         const std::string& name);

// The client's image as its record knows it: a 1541 image of 40 tracks has them.
ImageLayout client_layout(Server& s) {
  const MountRecord& mount = current_client(s).mount;
  ImageLayout layout = standard_layout(mount.drive_model).value_or(ImageLayout{});
  if (layout.drive_model == model_1541 && mount.tracks == 40) layout.tracks = 40;
  return layout;
}

}  // namespace

int sectors_per_track(int track) { return 17 + (track < 31) + (track < 25) + 2 * (track < 18); }

int32_t sector_position(const ImageLayout& layout, int track, int sector) {
  if (track < 1 || sector < 0 || track > 255) return -1;
  // A model that is no image kind: every address passes, the sector is the block.
  const int32_t block = layout.drive_model == model_none ? sector : layout_block(layout, track, sector);
  return block < 0 ? -1 : 256 * block + 1;
}

int32_t sector_position(int drive_model, int track, int sector) {
  return sector_position(standard_layout(drive_model).value_or(ImageLayout{}), track, sector);
}

int32_t sector_position(Server& s, int track, int sector) { return sector_position(client_layout(s), track, sector); }

int drive_model_of_name(std::string_view name) {
  if (name.size() < 3) return model_none;
  const std::string tail = upper_case(name.substr(name.size() - 3));
  if (tail == "D64" || tail == "D41") return model_1541;
  if (tail == "D71") return model_1571;
  if (tail == "D81") return model_1581;
  if (tail == "DHD") return model_hard_disk;
  return model_none;
}

std::optional<ImageLayout> image_file_layout(Server& s, const std::string& path) {
  const auto attributes = s.platform.dos->get_attributes(path);
  if (!attributes || (*attributes & attr_directory)) return std::nullopt;
  const int64_t size = s.platform.dos->file_size(path);
  if (size < 0) return std::nullopt;
  return layout_for_size(drive_model_of_name(path), static_cast<uint64_t>(size));
}

void show_debug_line(Server& s, const std::string& text) {
  if (!s.settings.debug_mode) return;
  if (!s.background) {
    std::string line = text.substr(0, screen_columns);
    line.resize(screen_columns, ' ');
    screen_write(s.screen, debug_row, 1, line);
  }
  if (s.headless) print_text_line(s, text);
}

bool mount_image_volume(Server& s, const std::string& image, const std::string& work_directory,
                        std::vector<std::string>* written) {
  Dos& dos = *s.platform.dos;
  if (written) written->clear();
  show_status(s, "Mounting Volume");
  const std::optional<ImageLayout> found = image_file_layout(s, image);
  if (!found) return false;
  const ImageLayout& layout = *found;
  dos.close_file(image_file_number);
  if (!dos.open_file(image_file_number, image, OpenMode::existing)) return false;
  MountRecord& mount = current_client(s).mount;
  mount.drive_model = static_cast<uint16_t>(layout.drive_model);
  mount.tracks = static_cast<uint16_t>(layout.tracks);

  const ImageReader reader(dos);
  std::array<uint8_t, sector_size> sector{};
  const std::vector<VolumeEntry> entries = volume_entries(layout, reader, sector);
  if (written) written->emplace_back(volume::file_name);
  OrbBatch batch{s, work_directory, {}, {}};
  batch.add(WholeFile{std::string(volume::file_name), std::vector<uint8_t>(sector.begin(), sector.begin() + volume::header_size)},
            false);
  if (!batch.write()) {
    dos.close_file(image_file_number);
    return false;
  }
  for (const VolumeEntry& e : entries) {
    if (written) written->push_back(e.name);
    batch.add(image_orb_file(s, layout, reader, e.entry, e.name), true);
  }
  dos.close_file(image_file_number);
  const bool linked = batch.write();
  if (linked)
    note_volume_image(s, image);
  else
    s.volume_image.clear();
  return linked;
}

std::vector<std::string> volume_file_names(Server& s, const std::string& image) {
  Dos& dos = *s.platform.dos;
  const std::optional<ImageLayout> layout = image_file_layout(s, image);
  dos.close_file(image_file_number);
  if (!layout || !dos.open_file(image_file_number, image, OpenMode::existing)) return {};
  std::array<uint8_t, sector_size> header{};
  std::vector<std::string> names = {std::string(volume::file_name)};
  for (const VolumeEntry& e : volume_entries(*layout, ImageReader(dos, false), header)) names.push_back(e.name);
  dos.close_file(image_file_number);
  return names;
}

bool link_image_file(Server& s, const ImageLayout& layout, const DirectoryEntry& entry, const std::string& orb_name) {
  const size_t cut = orb_name.rfind('\\') + 1;  // 0 without a directory
  OrbBatch one{s, orb_name.substr(0, cut), {}, {}};
  one.add(image_orb_file(s, layout, ImageReader(*s.platform.dos), entry, orb_name.substr(cut)), true);
  return one.write();
}

namespace {

WholeFile image_orb_file(Server& s, const ImageLayout& layout, const ImageReader& image, const DirectoryEntry& entry,
                         const std::string& name) {
  show_linking_progress(s);

  // A relative file's records go where the server's own relative files keep
  // them: record r (from 1) at r record lengths past the load-address copy (the
  // slot before record 1 stays zero).
  const bool relative = (entry[dir_entry::type] & 15) == type_rel;
  const size_t record_length = relative ? entry[dir_entry::record_length] : 0;

  // The file as it will stand on disk: the header block, then from the
  // load-address copy on the chain's bytes (after a relative file's empty slot).
  const size_t stream_start = static_cast<size_t>(stream_position(record_length) - 1);
  std::vector<uint8_t> file(orb::header_block_size, 0);

  // The data chain, followed at most as many sectors as the image has (a chain
  // that loops would otherwise grow the ORB file without end).
  int track = entry[dir_entry::track];
  int sector_number = entry[dir_entry::sector];
  size_t total = 0;
  int32_t budget = layout_block_count(layout);
  std::array<uint8_t, sector_size> sector{};
  while (track > 0 && track < 255 && budget-- > 0) {
    const int32_t position = sector_position(layout, track, sector_number);
    if (position <= 0) break;
    image.read(position, sector);
    const int next_track = sector[0];
    const int next_sector = sector[1];
    // The last sector holds its bytes 2 up to the next-sector byte (the index of
    // its last byte); only those are file bytes, and only those are counted.
    const size_t used = next_track >= 1 && next_track <= 254
                            ? sector_data_bytes
                            : static_cast<size_t>(std::clamp(next_sector - 1, 0, static_cast<int>(sector_data_bytes)));
    if (used > 0) {
      file.resize(std::max(file.size(), stream_start + total + used), 0);
      std::copy_n(sector.begin() + sector_link_bytes, used,
                  file.begin() + static_cast<std::ptrdiff_t>(stream_start + total));
    }
    total += used;
    track = next_track;
    sector_number = next_sector;
  }

  const size_t load_at = static_cast<size_t>(orb::load_copy_position - 1);
  std::array<uint8_t, 2> load{};
  for (size_t i = 0; i < load.size(); ++i)
    if (load_at + i < file.size()) load[i] = file[load_at + i];
  OrbHeader header;
  header.type_code = entry[dir_entry::type];
  header.load_address = read_le16(load.data());
  // The length counts the data after the load address, as a saved file's does:
  // the stream from the load-address copy holds the file's bytes whole. A
  // relative file's is the one positioning to its last record leaves.
  header.length = static_cast<uint32_t>(total > load_address_bytes ? total - load_address_bytes : 0);
  if (record_length > 0) {
    const size_t records = (total + record_length - 1) / record_length;
    header.length = static_cast<uint32_t>(record_length * records + orb::header_block_size);
    header.record_length = static_cast<uint8_t>(record_length);
  }
  header.name = entry_name(entry);
  const OrbHeaderBlock block = build_orb_header(header);
  std::copy(block.begin(), block.end(), file.begin());

  return WholeFile{name, std::move(file)};
}

}  // namespace

}  // namespace orbix
