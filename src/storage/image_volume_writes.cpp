// Writing into the mounted disk image: what a client changes among the work directory's converted files goes into the image, and the files are converted again.
#include "storage/image_volume_writes.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "config/text_values.h"
#include "core/server.h"
#include "drive/channels.h"
#include "drive/status_messages.h"
#include "platform/dos.h"
#include "storage/disk_image.h"
#include "storage/disk_mount.h"
#include "storage/image_file.h"
#include "storage/image_validate.h"
#include "storage/image_writer.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

// The PC file number a converted file is read under while it is compared.
constexpr int view_file_number = 79;

bool same_path(const std::string& a, const std::string& b) { return upper_case(a) == upper_case(b); }

std::string directory_of(const std::string& path) {
  const size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool writable_kind(const std::string& image_path) {
  const int model = drive_model_of_name(image_path);
  return model == model_1541 || model == model_1571 || model == model_1581;
}

// Whether a work-directory name is one the conversion gives an entry
// ("T18S<sector>E<entry>.ORB").
bool is_conversion_name(const std::string& name) {
  const std::string n = upper_case(name);
  if (n.rfind("T18S", 0) != 0 || !name_ends_with(n, ".ORB")) return false;
  const std::string middle = n.substr(4, n.size() - 8);
  const size_t e = middle.find('E');
  if (e == std::string::npos || e == 0 || e + 1 == middle.size()) return false;
  auto digits = [](std::string_view t) { return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }); };
  return digits(std::string_view(middle).substr(0, e)) && digits(std::string_view(middle).substr(e + 1));
}

// A converted or newly written ORB file of the work directory: its header and
// its bytes as the image holds them (a relative file's records).
struct ViewFile {
  OrbHeader header;
  std::vector<uint8_t> data;
};

std::optional<ViewFile> read_view_file(Dos& dos, const std::string& path) {
  dos.close_file(view_file_number);
  if (!dos.open_file(view_file_number, path, OpenMode::input)) return std::nullopt;
  ViewFile file;
  const int64_t size = dos.file_size(view_file_number);
  std::vector<uint8_t> head(orb::header_block_size, 0);
  const size_t got = dos.read_at(view_file_number, 1, head.data(), head.size());
  const auto header = parse_orb_header(head.data(), got);
  if (!header || size < 0) {
    dos.close_file(view_file_number);
    return std::nullopt;
  }
  file.header = *header;
  uint64_t start = orb::load_copy_position;
  size_t count = size >= static_cast<int64_t>(start) ? static_cast<size_t>(size - static_cast<int64_t>(start) + 1) : 0;
  if ((header->type_code & 15) == type_rel) {
    // Record r (from 1) lies r record lengths past the load-address copy.
    // length counts the records and the header block; records written through
    // a channel may lie beyond it, up to the file's end.
    const size_t length = header->record_length;
    const size_t stream = header->length > orb::header_block_size ? header->length - orb::header_block_size : 0;
    const size_t past = static_cast<size_t>(size) > orb::header_block_size + length
                            ? static_cast<size_t>(size) - orb::header_block_size - length
                            : 0;
    const size_t records = length == 0 ? 0 : (std::max(stream, past) + length - 1) / length;
    start += length;
    count = records * length;
  }
  file.data.assign(count, 0);
  if (count > 0) dos.read_at(view_file_number, start, file.data.data(), count);
  dos.close_file(view_file_number);
  return file;
}

// Whether a data channel of any client holds the file open.
bool open_on_a_channel(Server& s, const std::string& path) {
  const std::string key = open_file_key(s, path);
  return std::find(s.open_files.begin(), s.open_files.end(), key) != s.open_files.end();
}

bool plain_type(int type_index) { return type_index >= cbm_seq && type_index <= cbm_usr; }

ImageResult first_failure(const ImageResult& now, const ImageResult& next) { return now.ok() ? next : now; }

uint64_t fingerprint(const DiskImage& image) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size()));
}

// Puts every difference between the converted files and the image into the
// image; `changed` tells whether there was any, `taken` lists the new files.
// With `new_files_only` (the image changed on the host since its files were
// converted, so they no longer tell what it holds) only new files go in.
ImageResult apply_view(Server& s, DiskImage& image, const std::string& work, bool new_files_only, bool& changed,
                       std::vector<std::string>& taken) {
  Dos& dos = *s.platform.dos;
  ImageResult result;
  const std::vector<ImageEntry> entries = image_entries(image);
  std::set<std::string> converted;
  for (const ImageEntry& e : entries) {
    if (!e.closed()) continue;
    const std::string name = volume_entry_file_name(e.place.sector, e.place.index);
    converted.insert(upper_case(name));
    if (new_files_only) continue;
    if (!dos.exists(work + name)) {
      changed = true;
      result = first_failure(result, scratch_image_entry(image, e.place));
      continue;
    }
    const std::optional<ViewFile> view = read_view_file(dos, work + name);
    if (!view) continue;
    if (view->header.name != e.name) {
      changed = true;
      result = first_failure(result, rename_image_entry(image, e.place, view->header.name));
    }
    const bool locked = (view->header.type_code & type_locked_flag) != 0;
    if (locked != e.locked()) {
      changed = true;
      result = first_failure(result, lock_image_entry(image, e.place, locked));
    }
    // Only files the writer can rewrite whole are compared: a GEOS file's or a
    // partition's bytes are more than its chain.
    const int type = e.type_index();
    if (e.geos_type != 0 || (!plain_type(type) && type != cbm_rel)) continue;
    if (type == cbm_rel && view->header.record_length != e.record_length) continue;
    const auto held = read_image_file(image, e);
    if (!held || *held == view->data) continue;
    changed = true;
    result = first_failure(result, type == cbm_rel
                                       ? write_relative_file(image, view->header.name, e.record_length, view->data, true)
                                       : write_image_file(image, view->header.name, static_cast<uint8_t>(type),
                                                          view->data, true));
  }
  for (const std::string& name : work_file_names(s, work)) {
    if (name.empty() || name[0] == '.' || is_conversion_name(name) || converted.count(upper_case(name)) != 0 ||
        same_path(name, std::string(volume::file_name)))
      continue;
    // A new file still open on a channel goes into the image when it is closed.
    if (open_on_a_channel(s, work + name)) continue;
    const std::optional<ViewFile> view = read_view_file(dos, work + name);
    if (!view || (view->header.type_code & type_closed_flag) == 0) continue;
    const int type = view->header.type_code & 15;
    if (!plain_type(type) && type != type_rel) continue;
    changed = true;
    taken.push_back(name);
    result = first_failure(result, type == type_rel ? write_relative_file(image, view->header.name,
                                                                          view->header.record_length, view->data, false)
                                                    : write_image_file(image, view->header.name,
                                                                       static_cast<uint8_t>(type), view->data, false));
    if (result.ok() && (view->header.type_code & type_locked_flag) != 0)
      result = first_failure(result, lock_image_files(image, view->header.name, true));
  }
  return result;
}

// The work directory converted again from the image: the converted files and
// `taken` go, the conversion writes the image's files anew, and every client
// with the image mounted reads its sectors from the stored file. A converted
// file open on a channel (of any client) stays as it is: its entry did not
// change, since a file open on a channel is neither scratched nor renamed nor
// replaced, and the channel goes on reading or writing it.
void refresh_volume(Server& s, const std::string& image_path, const std::string& work,
                    const std::vector<std::string>& taken) {
  Dos& dos = *s.platform.dos;
  auto open_on_channel = [&](const std::string& name) { return open_on_a_channel(s, work + name); };
  for (const std::string& name : work_file_names(s, work)) {
    const bool doomed = (is_conversion_name(name) && !open_on_channel(name)) ||
                        same_path(name, std::string(volume::file_name)) ||
                        std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return same_path(t, name); });
    if (!doomed) continue;
    forget_work_file(s, work, name);
    dos.remove_file(work + name);
  }
  const std::optional<DiskImage> image = load_disk_image(dos, image_path);
  const std::optional<ImageLayout> layout = image_file_layout(s, image_path);
  s.volume_fingerprint = image ? fingerprint(*image) : 0;
  dos.close_file(image_file_number);
  if (image && layout && dos.open_file(image_file_number, image_path, OpenMode::existing)) {
    const ImageGeometry& g = image_geometry(image->kind);
    const uint8_t* header = image_sector(*image, g.directory_track, g.header_sector);
    dos.close_file(orb_file_number);
    if (dos.open_file(orb_file_number, work + std::string(volume::file_name), OpenMode::binary))
      dos.write_at(orb_file_number, 1, header, volume::header_size);
    dos.close_file(orb_file_number);
    for (const ImageEntry& e : image_entries(*image)) {
      if (!e.closed()) continue;
      const std::string name = volume_entry_file_name(e.place.sector, e.place.index);
      if (open_on_channel(name) && dos.exists(work + name)) continue;
      DirectoryEntry entry{};
      const uint8_t* bytes = image_sector(*image, e.place.track, e.place.sector) +
                             directory_entry_size * static_cast<size_t>(e.place.index) + sector_link_bytes;
      std::copy_n(bytes, entry_bytes, entry.begin());
      link_image_file(s, *layout, entry, work + name);
    }
    dos.close_file(image_file_number);
  }
  s.volume_image = image_path;  // (its fingerprint was taken above)
  for (int port = 1; port <= max_ports; ++port) {
    const MountRecord& mount = s.clients[static_cast<size_t>(port)].mount;
    if (mount.mounted == 0 || mount.drive_model == model_none || !same_path(mount.image_path, image_path)) continue;
    dos.close_file(first_sector_file + port);
    dos.open_file(first_sector_file + port, image_path, OpenMode::existing);
  }
}

void set_image_status(Server& s, const ImageResult& r) {
  switch (r.code) {
    case ImageCode::ok: set_status_ok(s); break;
    case ImageCode::files_scratched: set_status(s, status_files_scratched(s, r.count)); break;
    case ImageCode::read_error: set_status(s, status_image_error(20, r.track, r.sector)); break;
    case ImageCode::write_error: set_status(s, Status::write_error); break;
    case ImageCode::write_protect: set_status(s, Status::write_protect_on); break;
    case ImageCode::record_overflow: set_status(s, status_image_error(51, 0, 0)); break;
    case ImageCode::file_too_large: set_status(s, status_image_error(52, 0, 0)); break;
    case ImageCode::syntax_error: set_status(s, Status::syntax_error_33); break;
    case ImageCode::file_not_found: set_status(s, Status::file_not_found); break;
    case ImageCode::file_exists: set_status(s, Status::file_exists); break;
    case ImageCode::file_type_mismatch: set_status(s, Status::file_type_mismatch); break;
    case ImageCode::illegal_track_sector: set_status(s, status_illegal_track_sector(r.track, r.sector)); break;
    case ImageCode::directory_error: set_status(s, status_image_error(71, r.track, r.sector)); break;
    case ImageCode::disk_full: set_status(s, Status::disk_full); break;
    case ImageCode::drive_not_ready: set_status(s, Status::drive_not_ready); break;
  }
}

}  // namespace

void note_volume_image(Server& s, const std::string& image_path) {
  s.volume_image = image_path;
  const std::optional<DiskImage> image = load_disk_image(*s.platform.dos, image_path);
  s.volume_fingerprint = image ? fingerprint(*image) : 0;
}

std::string client_directory_path(Server& s) {
  const ClientState& c = current_client(s);
  Dos& dos = *s.platform.dos;
  const int drive = c.current_directory.empty() ? dos.current_drive() : c.current_drive;
  std::string path(1, static_cast<char>('A' + drive));
  path += ":" + (c.current_directory.empty() ? dos.current_directory() : c.current_directory);
  if (path.back() != '\\') path += '\\';
  return path;
}

VolumeWrite volume_write(Server& s, const std::string& path) {
  const std::string work = work_directory(s);
  if (work.empty() || !same_path(directory_of(path), work)) return VolumeWrite::elsewhere;
  const ClientState& c = current_client(s);
  if (c.mount.mounted == 0) return VolumeWrite::elsewhere;
  // The work directory holds another volume than the client's: a Zip-Code set,
  // an archive, or an image another client mounted since.
  if (s.volume_image.empty() || !same_path(s.volume_image, c.mount.image_path)) return VolumeWrite::refused;
  if (!writable_kind(c.mount.image_path)) return VolumeWrite::elsewhere;
  if (c.mount.write_protect != 0 || c.user_class == "VISITOR") return VolumeWrite::refused;
  if (s.platform.dos->get_attributes(c.mount.image_path).value_or(0) & attr_read_only) return VolumeWrite::refused;
  return VolumeWrite::into_image;
}

bool refuse_volume_write(Server& s, const std::string& path) {
  if (volume_write(s, path) != VolumeWrite::refused) return false;
  set_status(s, Status::write_protect_on);
  return true;
}

bool write_volume_changes(Server& s, const std::string& path) {
  if (volume_write(s, path) != VolumeWrite::into_image) return true;
  const std::string image_path = current_client(s).mount.image_path;
  const std::string work = work_directory(s);
  bool changed = false;
  std::vector<std::string> taken;
  const ImageResult result = change_disk_image(
      *s.platform.dos, image_path,
      [&](DiskImage& image) {
        const bool changed_on_host = fingerprint(image) != s.volume_fingerprint;
        if (changed_on_host) changed = true;  // the files are converted again in any case
        return apply_view(s, image, work, changed_on_host, changed, taken);
      },
      &changed);
  if (!changed && result.ok()) return true;
  // Success or not, the converted files show the image as it now is.
  if (changed) refresh_volume(s, image_path, work, taken);
  if (result.ok()) return true;
  set_image_status(s, result);
  return false;
}

void volume_image_written(Server& s) {
  const MountRecord& mount = current_client(s).mount;
  const std::string work = work_directory(s);
  if (work.empty() || mount.mounted == 0 || s.volume_image.empty() || !same_path(s.volume_image, mount.image_path) ||
      !writable_kind(mount.image_path))
    return;
  refresh_volume(s, mount.image_path, work, {});
}

bool volume_image_command(Server& s, const std::string& command) {
  if (command.empty() || (command[0] != 'N' && command[0] != 'V')) return false;
  const std::string here = client_directory_path(s);
  const VolumeWrite kind = volume_write(s, here);
  if (kind == VolumeWrite::elsewhere) return false;
  if (kind == VolumeWrite::refused) {
    set_status(s, Status::write_protect_on);
    return true;
  }
  std::function<ImageResult(DiskImage&)> operation;
  std::string disk_name, id;
  bool with_id = false;
  if (command[0] == 'N') {
    // "N:NAME,ID" formats, "N:NAME" clears the directory and keeps the ID.
    const size_t colon = command.find(':');
    if (colon == std::string::npos) {
      set_status(s, Status::empty_name);
      return true;
    }
    disk_name = command.substr(colon + 1);
    if (const size_t comma = disk_name.find(','); comma != std::string::npos) {
      id = disk_name.substr(comma + 1);
      disk_name.erase(comma);
      with_id = true;
    }
    operation = [&](DiskImage& image) {
      return format_image(image, disk_name, with_id ? std::optional<std::string_view>(id) : std::nullopt);
    };
  } else {
    operation = [](DiskImage& image) { return validate_image(image); };
  }
  const std::string image_path = current_client(s).mount.image_path;
  const ImageResult result = change_disk_image(*s.platform.dos, image_path, operation);
  refresh_volume(s, image_path, work_directory(s), {});
  set_image_status(s, result);
  return true;
}

}  // namespace orbix
