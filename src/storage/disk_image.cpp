// Disk images: sector geometry of every drive model and the conversion of an image's directory into ORB files.
#include "storage/disk_image.h"

#include <algorithm>
#include <vector>

#include "config/text_values.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "platform/dos.h"
#include "storage/file_info_cache.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr int debug_row = 2;
constexpr size_t sector_data_bytes = 254;  // a sector without its link bytes
constexpr size_t cache_key_match = 11;     // the conversion drops cache keys by their last 11 characters

// Blocks before track t on a 35-track side.
int blocks_before(int t) {
  return 21 * (t - 1) - 2 * std::max(0, t - 18) - std::max(0, t - 25) - std::max(0, t - 31);
}

bool valid_on_side(int track, int sector) { return track >= 1 && track <= 35 && sector < sectors_per_track(track); }

int canonical_model(int drive_model) {
  switch (drive_model) {
    case 1: return model_1541;
    case 2: return model_1571;
    case 3: return model_1581;
    default: return drive_model;
  }
}

// Block number of an address, -1 when invalid.
int32_t block_number(int drive_model, int track, int sector) {
  switch (canonical_model(drive_model)) {
    case model_1541:
      return valid_on_side(track, sector) ? blocks_before(track) + sector : -1;
    case model_1571:
      if (track <= 35) return valid_on_side(track, sector) ? blocks_before(track) + sector : -1;
      return valid_on_side(track - 35, sector) ? 683 + blocks_before(track - 35) + sector : -1;
    case model_1581:
      return track <= 80 && sector <= 39 ? 40 * (track - 1) + sector : -1;
    case model_hard_disk:
      return track <= 128 && sector <= 255 ? 256 * (track - 1) + sector : -1;
    default:
      return sector;
  }
}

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

bool read_sector(Dos& dos, int32_t position, std::array<uint8_t, sector_size>& sector) {
  sector.fill(0);
  return dos.read_at(image_file_number, static_cast<uint64_t>(position), sector.data(), sector.size()) > 0;
}

}  // namespace

int sectors_per_track(int track) { return 17 + (track < 31) + (track < 25) + 2 * (track < 18); }

int32_t sector_position(int drive_model, int track, int sector) {
  if (track < 1 || sector < 0 || track > 255) return -1;
  const int32_t block = block_number(drive_model, track, sector);
  return block < 0 ? -1 : 256 * block + 1;
}

int32_t sector_position(Server& s, int track, int sector) {
  return sector_position(current_client(s).mount.drive_model, track, sector);
}

int drive_model_of_name(std::string_view name) {
  if (name.size() < 3) return model_none;
  const std::string tail = upper_case(name.substr(name.size() - 3));
  if (tail == "D64" || tail == "D41") return model_1541;
  if (tail == "D71") return model_1571;
  if (tail == "D81") return model_1581;
  if (tail == "DHD") return model_hard_disk;
  return model_none;
}

int image_sector_count(int drive_model) {
  switch (canonical_model(drive_model)) {
    case model_1541: return 683;
    case model_1571: return 1366;
    case model_1581: return 3200;
    case model_hard_disk: return 128 * 256;
    default: return 256;
  }
}

SectorAddress header_sector(int drive_model) {
  switch (canonical_model(drive_model)) {
    case model_1581: return {40, 0};
    case model_hard_disk: return {1, 1};
    default: return {18, 0};
  }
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

bool mount_image_volume(Server& s, const std::string& image, const std::string& work_directory) {
  Dos& dos = *s.platform.dos;
  show_status(s, "Mounting Volume");
  dos.close_file(image_file_number);
  if (!dos.open_file(image_file_number, image, OpenMode::existing)) return false;
  MountRecord& mount = current_client(s).mount;
  mount.drive_model = static_cast<uint16_t>(drive_model_of_name(image));

  const SectorAddress header = header_sector(mount.drive_model);
  std::array<uint8_t, sector_size> sector{};
  const int32_t header_position = sector_position(s, header.track, header.sector);
  read_sector(dos, header_position, sector);
  dos.close_file(orb_file_number);
  if (dos.open_file(orb_file_number, work_directory + std::string(volume::file_name), OpenMode::binary))
    dos.write_at(orb_file_number, 1, sector.data(), volume::header_size);
  dos.close_file(orb_file_number);

  // The track stays fixed; only sector numbers are followed. The walk ends at a
  // sector seen before or one the model does not have.
  const int track = sector[0];
  int current = sector[1];
  std::vector<bool> visited(256, false);
  for (;;) {
    const int32_t position = sector_position(s, track, current);
    if (position <= 0 || visited[current]) break;
    visited[current] = true;
    if (!read_sector(dos, position, sector)) break;
    for (int e = 0; e < entries_per_sector; ++e) {
      DirectoryEntry entry{};
      std::copy_n(sector.begin() + directory_entry_size * e + 2, entry_bytes, entry.begin());
      if (entry[dir_entry::type] > 127)
        link_image_file(s, entry, work_directory + volume_entry_file_name(current, e));
    }
    const int next = sector[1];
    if (next == 0 || sector_position(s, track, next) <= 0) break;
    current = next;
  }
  dos.close_file(image_file_number);
  return true;
}

void link_image_file(Server& s, const DirectoryEntry& entry, const std::string& orb_name) {
  Dos& dos = *s.platform.dos;
  show_linking_progress(s);
  const std::string suffix = orb_name.size() > cache_key_match ? orb_name.substr(orb_name.size() - cache_key_match)
                                                               : orb_name;
  for (const std::string& key : forget_files_ending_with(s, upper_case(suffix))) show_debug_line(s, key);

  dos.close_file(orb_file_number);
  dos.remove_file(orb_name);  // no bytes of an older file may stay behind the data
  if (!dos.open_file(orb_file_number, orb_name, OpenMode::binary)) return;

  // The data chain, followed at most as many sectors as the image has (a chain
  // that loops would otherwise grow the ORB file without end).
  int track = entry[dir_entry::track];
  int sector_number = entry[dir_entry::sector];
  size_t total = 0;
  int budget = image_sector_count(current_client(s).mount.drive_model);
  std::array<uint8_t, sector_size> sector{};
  while (track > 0 && track < 255 && budget-- > 0) {
    const int32_t position = sector_position(s, track, sector_number);
    if (position <= 0) break;
    read_sector(dos, position, sector);
    const int next_track = sector[0];
    const int next_sector = sector[1];
    // The last sector holds its bytes 2 up to the next-sector byte (the index of
    // its last byte); only those are file bytes, and only those are counted.
    const size_t used = next_track >= 1 && next_track <= 254
                            ? sector_data_bytes
                            : static_cast<size_t>(std::clamp(next_sector - 1, 0, static_cast<int>(sector_data_bytes)));
    dos.write_at(orb_file_number, stream_position(total), sector.data() + 2, used);
    total += used;
    track = next_track;
    sector_number = next_sector;
  }

  std::array<uint8_t, 2> load{};
  dos.read_at(orb_file_number, orb::load_copy_position, load.data(), load.size());
  OrbHeader header;
  header.type_code = entry[dir_entry::type];
  header.load_address = read_le16(load.data());
  header.length = static_cast<uint32_t>(total);
  header.name = entry_name(entry);
  const OrbHeaderBlock block = build_orb_header(header);
  dos.write_at(orb_file_number, 1, block.data(), block.size());
  dos.close_file(orb_file_number);
}

}  // namespace orbix
