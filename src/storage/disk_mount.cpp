// The MOUNT command of the command channel: "M0".."M8" + image name and "ML" + mount-list entry.
#include "storage/disk_mount.h"

#include <algorithm>
#include <unordered_set>

#include "config/text_values.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "drive/file_names.h"
#include "drive/status_messages.h"
#include "platform/dos.h"
#include "storage/archivers.h"
#include "storage/disk_image.h"
#include "storage/file_info_cache.h"
#include "storage/file_search.h"
#include "storage/host_gate.h"
#include "storage/orb_container.h"
#include "storage/zip_code.h"

namespace orbix {

namespace {

// The option bits of a MOUNT command.
constexpr int option_keep_directory = 1;
constexpr int option_bit_2 = 2;
constexpr int option_write_protect = 4;
constexpr int option_continue_unfound = 8;

constexpr const char* default_image = "DEFAULT.D64";

bool is_zip_set_name(const std::string& name) { return upper_case(name).rfind(zip_set::first_file_prefix, 0) == 0; }

// The client's directory and drive as they were before the mount, put back on
// every exit unless the mount keeps the work directory.
struct DirectoryKeeper {
  Server& s;
  bool restore;
  int drive;
  std::string directory;
  int client_drive;
  std::string client_directory;
  DirectoryKeeper(Server& server, bool keep)
      : s(server),
        restore(!keep),
        drive(server.platform.dos->current_drive()),
        directory(server.platform.dos->current_directory()),
        client_drive(current_client(server).current_drive),
        client_directory(current_client(server).current_directory) {}
  ~DirectoryKeeper() {
    if (!restore) return;
    Dos& dos = *s.platform.dos;
    dos.set_current_drive(drive);
    dos.change_directory(directory);
    current_client(s).current_drive = client_drive;
    current_client(s).current_directory = client_directory;
  }
};

// The request values the mount borrows for its name search, given back after it.
struct RequestKeeper {
  Server& s;
  RequestValues saved;
  explicit RequestKeeper(Server& server) : s(server), saved(server.request) {}
  ~RequestKeeper() {
    const int client_error = s.request.client_error;
    s.request = saved;
    s.request.client_error = client_error;
  }
};

std::string current_directory_path(Dos& dos) {
  std::string path(1, static_cast<char>('A' + dos.current_drive()));
  path += ":" + dos.current_directory();
  if (path.back() != '\\') path += '\\';
  return path;
}

void fail_mount(Server& s, Status status) {
  set_status(s, status);
  reset_mount_record(s);
}

// Finds the name in the working directory; "" when nothing matches.
std::string find_mount_name(Server& s, std::string name) {
  resolve_prefix(s, name);
  walk_path(s, name);
  s.request.request_name = name;
  s.request.request_type = "*";
  resolve_name(s);
  return s.request.resolved_name;
}

void mount_image(Server& s, const std::string& name, int options) {
  MountRecord& mount = current_client(s).mount;
  Dos& dos = *s.platform.dos;
  const bool zip_set = is_zip_set_name(name);
  mount.image_path = current_directory_path(dos) + name;
  const std::string work = work_directory(s);
  // Without a work directory nothing is written anywhere, not even the decompressed set.
  if (work.empty()) return fail_mount(s, Status::nowhere_to_mount);
  if (!work_directory_ready(s, work)) return fail_mount(s, Status::mount_failed_62_00);
  const std::string found = dos.full_path(name);
  std::string image = found;
  if (zip_set) {
    image = work + std::string(zip_set::decompressed_image);
    if (decompress_zip_set(s, name.substr(2), image) != 0) return fail_mount(s, Status::mount_failed_01_00);
  }
  // A file that is no image of its kind leaves the mounted volume as it was.
  if (!image_file_layout(s, image)) return fail_mount(s, Status::mount_failed_62_00);
  const bool converted = replace_work_volume(s, image, work, found, [](const std::string& file) {
    return file.size() < 4 || upper_case(file.substr(file.size() - 4, 2)) != ".D";
  });
  if (!converted) return fail_mount(s, Status::mount_failed_62_00);
  enter_work_directory(s, work);
  attach_sector_image(s, mount.image_path, (options & option_write_protect) != 0, zip_set);
  mount.option_2 = (options & option_bit_2) != 0 ? 1 : 0;
  set_status(s, Status::mount_successful);
}

void mount_archive(Server& s, const std::string& name, int options) {
  MountRecord& mount = current_client(s).mount;
  Dos& dos = *s.platform.dos;
  mount.image_path = current_directory_path(dos) + name;
  mount.mounted = 1;
  mount.option_2 = 0;
  mount.write_protect = 0;
  mount.drive_model = 0;
  if (find_archiver(s, archive_extension(name)) == nullptr || (options & option_keep_directory) == 0)
    return set_status(s, Status::bad_mount);
  const std::string work = work_directory(s);
  if (work.empty()) return fail_mount(s, Status::nowhere_to_mount_tight);
  if (!work_directory_ready(s, work)) return fail_mount(s, Status::mount_failed_62_00);
  bring_in_archive(s, dos.full_path(name), work);
  set_status(s, Status::mount_successful);
}

// Path of a mount-list entry for block access: the drive number before a colon
// becomes its letter ("3:" gives "C:"), "/" becomes "\".
std::string quick_mount_path(const std::string& spec) {
  std::string text = spec.empty() ? "" : spec.substr(1);
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const int64_t n = decimal_value(text);
    text = n > 0 && n < 64 ? std::string(1, static_cast<char>(64 + n)) + text.substr(colon) : text.substr(colon + 1);
  }
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

int quick_mount_type(const std::string& spec) {
  const std::string tail = spec.size() >= 4 ? upper_case(spec.substr(spec.size() - 4)) : "";
  if (tail == ".D64" || tail == ".D41") return 0;
  if (tail == ".D71") return 1;
  if (tail == ".D81") return 2;
  if (tail == ".DHD") return 3;
  return 99;
}

int32_t quick_mount_blocks(int type) {
  switch (type) {
    case 0: return 683;
    case 1: return 1366;
    case 2: return 3200;
    case 3: return 256;
    default: return 1;
  }
}

}  // namespace

std::string work_directory(Server& s) {
  const std::string& configured = s.settings.d64_path;
  if (configured.empty()) return "";
  std::string path = s.platform.dos->full_path(configured);
  if (path.empty()) return "";
  if (path.back() != '\\') path += '\\';
  return path;
}

void delete_work_files(Server& s, const std::string& work, const std::function<bool(const std::string&)>& doomed) {
  std::vector<std::string> names;
  for (std::string& name : work_file_names(s, work)) {
    if (!doomed(name)) continue;
    show_debug_line(s, name);
    names.push_back(std::move(name));
  }
  // One removal of them all: the directory's order is brought up to date once.
  if (!names.empty()) s.platform.dos->remove_files(work, names);
}

std::vector<std::string> work_file_names(Server& s, const std::string& work) {
  Dos& dos = *s.platform.dos;
  std::vector<std::string> names;
  DosSearch search;
  DosDirEntry entry;
  for (bool found = dos.find_first(work + "*.*", search_files, search, entry); found;
       found = dos.find_next(search, entry)) {
    if (!(entry.attributes & attr_directory)) names.push_back(entry.name);
  }
  return names;
}

void forget_work_file(Server& s, const std::string& work, const std::string& name) {
  Dos& dos = *s.platform.dos;
  const int drive = dos.current_drive();
  const std::string directory = dos.current_directory();
  std::string target = work.substr(2);
  if (target.size() > 1 && target.back() == '\\') target.pop_back();
  if (dos.set_current_drive(work[0] - 'A') && dos.change_directory(target)) forget_file(s, name);
  dos.set_current_drive(drive);
  dos.change_directory(directory);
}

bool work_directory_ready(Server& s, const std::string& work) {
  std::string directory = work;
  if (directory.size() > 3 && directory.back() == '\\') directory.pop_back();
  return s.platform.dos->is_directory(directory);
}

void bring_in_archive(Server& s, const std::string& archive, const std::string& work) {
  // The work directory holds the mounted volume's files only: whatever an
  // earlier mount left goes, except the archive itself when it lies there.
  const std::string kept = upper_case(archive);
  s.volume_image.clear();
  delete_work_files(s, work, [&](const std::string& file) {
    if (upper_case(work + file) == kept) return false;
    forget_work_file(s, work, file);
    return true;
  });
  run_archiver(s, archive, work);
  // The archive's files may carry the names of files the cache still knows.
  for (const std::string& name : work_file_names(s, work)) forget_work_file(s, work, name);
  enter_work_directory(s, work);
}

bool name_ends_with(const std::string& name, std::string_view tail) {
  return name.size() >= tail.size() && upper_case(name.substr(name.size() - tail.size())) == upper_case(tail);
}

namespace {

// The names of `listed` (in their DOS order) that are among `names`, upper-cased.
std::vector<std::string> listed_of(const std::vector<std::string>& listed, const std::vector<std::string>& names) {
  std::unordered_set<std::string> wanted;
  for (const std::string& name : names) wanted.insert(upper_case(name));
  std::vector<std::string> found;
  for (const std::string& name : listed)
    if (wanted.count(upper_case(name))) found.push_back(upper_case(name));
  return found;
}

// The names of `work_names` that are images other than `mounted`.
std::vector<std::string> leftover_images(const std::string& work, const std::vector<std::string>& work_names,
                                         const std::string& mounted) {
  const std::string kept = upper_case(mounted);
  std::vector<std::string> images;
  for (const std::string& file : work_names)
    if (name_ends_with(file, ".D64") && upper_case(work + file) != kept) images.push_back(file);
  return images;
}

}  // namespace

bool replace_work_volume(Server& s, const std::string& image, const std::string& work, const std::string& mounted,
                         const std::function<bool(const std::string&)>& doomed) {
  Dos& dos = *s.platform.dos;
  // The image being mounted is never one of the old volume's files, whatever its name.
  const std::string kept = upper_case(mounted);
  std::vector<std::string> previous;
  for (std::string& name : work_file_names(s, work)) {
    if (!doomed(name) || upper_case(work + name) == kept) continue;
    show_debug_line(s, name);
    previous.push_back(std::move(name));
  }
  // A file of the old volume that is still open (another client reading it)
  // keeps its bytes until closed: it goes before the conversion (an open file
  // outlives its removal) instead of being written over.
  std::unordered_set<std::string> open_paths;
  for (int number = first_file_number; number <= last_file_number; ++number)
    if (dos.is_open(number)) open_paths.insert(upper_case(dos.open_path(number)));
  // The new volume's files are written over the old ones of the same names, in
  // their places, as far as both list alike (the usual remount); every other old
  // file goes first, in one removal, so that the new files take their places in
  // order.
  const std::vector<std::string> coming = volume_file_names(s, image);
  std::vector<std::string> going, remaining;
  for (std::string& name : previous)
    (open_paths.count(upper_case(work + name)) ? going : remaining).push_back(std::move(name));
  size_t alike = 0;
  while (alike < remaining.size() && alike < coming.size() && upper_case(remaining[alike]) == upper_case(coming[alike]))
    ++alike;
  going.insert(going.end(), remaining.begin() + static_cast<std::ptrdiff_t>(alike), remaining.end());
  remaining.resize(alike);
  if (!going.empty()) dos.remove_files(work, going);

  std::vector<std::string> written;
  bool converted = mount_image_volume(s, image, work, &written);
  if (!converted) {
    // A conversion cut short leaves none of the old volume's files behind.
    const std::vector<std::string> reached = listed_of(remaining, written);
    std::vector<std::string> left;
    for (const std::string& name : remaining)
      if (std::find(reached.begin(), reached.end(), upper_case(name)) == reached.end()) left.push_back(name);
    if (!left.empty()) dos.remove_files(work, left);
    return false;
  }

  // The volume lists in the image's directory order. When the places the old
  // volume left do not give that order, the volume is written again from none.
  std::vector<std::string> work_names = work_file_names(s, work);
  std::vector<std::string> expected;
  for (const std::string& name : written) expected.push_back(upper_case(name));
  if (listed_of(work_names, written) != expected) {
    dos.remove_files(work, written);
    converted = mount_image_volume(s, image, work);
    if (!converted) return false;
    work_names = work_file_names(s, work);
  }
  const std::vector<std::string> images = leftover_images(work, work_names, mounted);
  for (const std::string& file : images) show_debug_line(s, file);
  if (!images.empty()) dos.remove_files(work, images);
  return true;
}

void delete_work_images(Server& s, const std::string& work, const std::string& mounted) {
  const std::string kept = upper_case(mounted);
  delete_work_files(s, work, [&](const std::string& file) {
    return name_ends_with(file, ".D64") && upper_case(work + file) != kept;
  });
}

void enter_work_directory(Server& s, const std::string& work) {
  Dos& dos = *s.platform.dos;
  ClientState& client = current_client(s);
  const int drive = work[0] - 'A';
  std::string directory = work.substr(2);
  if (directory.size() > 1 && directory.back() == '\\') directory.pop_back();
  dos.set_current_drive(drive);
  dos.change_directory(directory);
  client.partition_name.clear();
  client.current_directory = dos.current_directory();
  client.current_drive = dos.current_drive();
}

void attach_sector_image(Server& s, const std::string& image_path, bool force_write_protect, bool zip_set) {
  Dos& dos = *s.platform.dos;
  MountRecord& mount = current_client(s).mount;
  const int file = first_sector_file + s.current_port;
  mount.image_path = image_path;
  mount.mounted = 1;
  dos.close_file(file);
  if (zip_set || !dos.open_file(file, image_path, OpenMode::existing)) {
    // Nothing to read or write by sector: the block commands answer "no sector mount".
    dos.open_file(file, s.home_directory + default_image, OpenMode::existing);
    mount.drive_model = model_none;
    mount.write_protect = 1;
    return;
  }
  const std::optional<ImageLayout> layout = image_file_layout(s, image_path);
  mount.drive_model = static_cast<uint16_t>(drive_model_of_name(image_path));
  mount.tracks = static_cast<uint16_t>(layout ? layout->tracks : 0);
  const bool read_only = (dos.get_attributes(image_path).value_or(0) & attr_read_only) != 0;
  mount.write_protect = read_only || force_write_protect ? 1 : 0;
}

void reset_mount_record(Server& s) {
  MountRecord& mount = current_client(s).mount;
  const int file = first_sector_file + s.current_port;
  mount = MountRecord{};
  mount.image_path = s.home_directory + default_image;
  mount.write_protect = 1;
  s.platform.dos->close_file(file);
  s.platform.dos->open_file(file, mount.image_path, OpenMode::existing);
}

void mount_command(Server& s, const std::string& text) {
  std::string command = text;
  while (!command.empty() && command.back() == '\r') command.pop_back();
  if (command.size() >= 2 && (command[1] == 'L' || command[1] == 'l')) {
    const int64_t n = decimal_value(command.substr(2));
    if (n >= 1 && n <= mount_list_size) {
      const int owner = s.mount_list_owner[static_cast<size_t>(n)];
      if (owner != 0 && owner != s.current_port) {
        set_status(s, status_entry_locked(static_cast<int>(n), std::to_string(owner)));
        return;
      }
    }
    const auto& list = s.settings.mount_list;
    command = "M";
    if (n >= 1 && static_cast<size_t>(n) <= list.size()) command += list[static_cast<size_t>(n) - 1].mount_spec;
    if (command == "M") {
      set_status(s, Status::mount_failed_62_01);
      return;
    }
  }
  const int options = command.size() >= 2 ? static_cast<int>(hex_value(command.substr(1, 1))) : 0;
  DirectoryKeeper directory(s, (options & option_keep_directory) != 0);
  RequestKeeper request(s);

  const std::string typed = command.size() > 2 ? command.substr(2) : "";
  std::string name = find_mount_name(s, typed);
  if (name.empty()) {
    // Bit 8 goes on with the name as typed; a name that names no file is still refused.
    std::string bare = typed;
    if ((options & option_continue_unfound) != 0) bare = s.request.request_name;
    if ((options & option_continue_unfound) == 0 || bare.empty() || !s.platform.dos->exists(bare))
      return fail_mount(s, Status::mount_failed_62_00);
    name = bare;
  }
  if (!pass_gate(s, name, GateUse::read).allowed) return fail_mount(s, Status::mount_failed_62_00);
  if (drive_model_of_name(name) != model_none || is_zip_set_name(name))
    mount_image(s, name, options);
  else
    mount_archive(s, name, options);
}

void bind_quick_mount_list(Server& s) {
  s.quick_mounts.assign(1, QuickMountEntry{});
  int32_t base = 284;
  for (const MountListEntry& entry : s.settings.mount_list) {
    QuickMountEntry quick;
    quick.pc_path = quick_mount_path(entry.mount_spec);
    quick.image_type = static_cast<uint16_t>(quick_mount_type(entry.mount_spec));
    const int32_t size = quick_mount_blocks(quick.image_type);
    quick.first_block = 256 * base + 255;
    quick.last_block = 256 * (base + size) + 255;
    base += size + 1;
    if (quick.image_type == 99) print_text_line(s, quick.pc_path);
    s.quick_mounts.push_back(std::move(quick));
  }
  auto& header = s.quick_mount_header;
  header.fill(0);
  header[0] = static_cast<uint8_t>(std::min<size_t>(s.settings.mount_list.size(), mount_list_size));
  const std::string_view signature = "ORBIX";
  std::copy(signature.begin(), signature.end(), header.begin() + 1);
  header[124] = 27;
  header[125] = 1;
  header[128 + 2] = 1;
  header[128 + 3] = 2;
}

}  // namespace orbix
