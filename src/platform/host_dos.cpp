// DOS files over host directories: mapped drives, confined paths, numbered files, searches in DOS order.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_order.h"
#include "platform/dos_path.h"

namespace orbix {

namespace fs = std::filesystem;

namespace {

constexpr int drive_count = 26;
constexpr size_t read_cache_bytes = 4096;

// A DOS path found on the host.
struct Resolved {
  int drive = 0;
  std::vector<std::string> components;  // the DOS path from the root, as written
  fs::path root;                        // the drive's host directory, symbolic links resolved
  fs::path parent;                      // host directory holding the last component
  std::string entry;                    // host name of the last component ("" for the root)
  fs::path target;                      // host path to use (links followed, inside `root`)
  bool exists = false;
  struct stat info {};                  // of `target` when it exists
};

bool inside(const fs::path& root, const fs::path& path) {
  const std::string& r = root.native();
  const std::string& p = path.native();
  if (p == r) return true;
  if (r == "/") return !p.empty() && p.front() == '/';
  return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// A host descriptor, closed when it goes out of scope.
class HostFd {
 public:
  explicit HostFd(int fd = -1) : fd_(fd) {}
  HostFd(HostFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HostFd& operator=(HostFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~HostFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Opens a host directory that `resolve` found (inside `root`, no link left in its
// path) by walking down from the root one name at a time without following links:
// a directory that was swapped for a link since cannot lead outside the root.
HostFd open_directory_beneath(const fs::path& root, const fs::path& directory) {
  if (!inside(root, directory)) return HostFd();
  HostFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const std::string& d = directory.native();
  size_t start = root.native() == "/" ? 1 : root.native().size();
  while (fd && start < d.size()) {
    if (d[start] == '/') {
      ++start;
      continue;
    }
    const size_t end = std::min(d.find('/', start), d.size());
    const std::string name = d.substr(start, end - start);
    if (name == "." || name == "..") return HostFd();
    fd = HostFd(::openat(fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    start = end;
  }
  return fd;
}

// A path that reaches the directory of `fd` through the descriptor itself (for
// the slot-file bookkeeping and listings, which work on paths); the plain path
// where the host has no /proc.
fs::path through(const HostFd& fd, const fs::path& plain) {
  static const bool have_proc = ::access("/proc/self/fd", X_OK) == 0;
  return have_proc ? fs::path("/proc/self/fd/" + std::to_string(fd.get())) : plain;
}

std::optional<fs::path> real_path(const fs::path& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return fs::path(buffer);
}

// The visible names of a directory that are not all upper case, by their
// upper-case form (the first in byte order for each), kept while the
// directory's modification time is unchanged; the server's own creates are
// added in place, so that a create does not read the whole directory again.
// Names already in upper case need no entry: a lookup tries that form itself.
struct NameIndex {
  dev_t device = 0;
  ino_t inode = 0;
  std::timespec time{};
  std::unordered_map<std::string, std::string> names;
};

std::mutex name_index_mutex;
std::vector<NameIndex> name_indexes;  // a few directories, most recent last
constexpr size_t indexed_directories = 16;

NameIndex* find_index(const struct stat& dir) {
  for (auto& index : name_indexes)
    if (index.device == dir.st_dev && index.inode == dir.st_ino) return &index;
  return nullptr;
}

void index_name(NameIndex& index, const std::string& name) {
  std::string upper = dos_upper(name);
  if (upper == name) return;
  auto [it, added] = index.names.emplace(std::move(upper), name);
  if (!added && name < it->second) it->second = name;
}

// The host name of a DOS name in a host directory: the exact name when it exists,
// else the first (in byte order) visible name equal to it ignoring case. Of the
// names that differ only in case the upper-case one comes first in byte order.
std::optional<std::string> find_host_name(const fs::path& directory, const std::string& name) {
  struct stat st;
  if (::lstat((directory / name).c_str(), &st) == 0) return name;
  std::string upper = dos_upper(name);
  if (upper != name && ::lstat((directory / upper).c_str(), &st) == 0) return upper;
  struct stat dir;
  if (::stat(directory.c_str(), &dir) != 0) return std::nullopt;
  std::lock_guard<std::mutex> lock(name_index_mutex);
  NameIndex* index = find_index(dir);
  if (!index || !same_time(index->time, dir.st_mtim)) {
    if (!index) {
      if (name_indexes.size() >= indexed_directories) name_indexes.erase(name_indexes.begin());
      name_indexes.push_back(NameIndex{dir.st_dev, dir.st_ino, {}, {}});
      index = &name_indexes.back();
    }
    index->time = dir.st_mtim;  // as it was before the names were read
    index->names.clear();
    for (auto& n : visible_host_names(directory)) index_name(*index, n);
  }
  const auto found = index->names.find(upper);
  if (found == index->names.end()) return std::nullopt;
  return found->second;
}

// A name the server has just created in a directory whose modification time was
// `before` until then: an index that was current then takes the name.
void index_created_name(const HostFd& directory, const std::string& name, const std::optional<std::timespec>& before) {
  struct stat dir;
  if (!before || !directory || ::fstat(directory.get(), &dir) != 0) return;
  std::lock_guard<std::mutex> lock(name_index_mutex);
  NameIndex* index = find_index(dir);
  if (!index || !same_time(index->time, *before)) return;
  if (visible_dos_name(name)) index_name(*index, name);
  index->time = dir.st_mtim;
}

// A name the server has just removed from (or renamed away in) a directory whose
// modification time was `before` until then: an index that was current then
// stays current, unless the name was one it held (another name of the same
// upper-case form may then take its place: read again).
void index_removed_name(const HostFd& directory, const std::string& name, const std::optional<std::timespec>& before) {
  struct stat dir;
  if (!before || !directory || ::fstat(directory.get(), &dir) != 0) return;
  std::lock_guard<std::mutex> lock(name_index_mutex);
  NameIndex* index = find_index(dir);
  if (!index || !same_time(index->time, *before)) return;
  const auto held = index->names.find(dos_upper(name));
  if (held != index->names.end() && held->second == name) {
    index->time = std::timespec{-1, -1};
    return;
  }
  index->time = dir.st_mtim;
}

uint8_t dos_attributes_of(const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= attr_directory;
  if ((st.st_mode & S_IWUSR) == 0) a |= attr_read_only;
  return a;
}

bool usable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

// The host path a directory entry stands for, with its stat in `st`: the entry
// itself, or the path a symbolic link leads to when that stays inside `root`.
// Nothing for a link leading outside and for what is neither file nor directory.
std::optional<fs::path> follow_inside(const fs::path& root, const fs::path& path, struct stat& st) {
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  fs::path target = path;
  if (S_ISLNK(st.st_mode)) {
    auto real = real_path(path);
    if (!real || !inside(root, *real) || ::stat(real->c_str(), &st) != 0) return std::nullopt;
    target = std::move(*real);
  }
  if (!usable(st)) return std::nullopt;
  return target;
}

// A directory's modification time (what the DOS order compares to learn that
// nothing changed the directory since its last record).
std::optional<std::timespec> modification_time(const HostFd& directory) {
  struct stat st;
  if (!directory || ::fstat(directory.get(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

// "C:" for drive 2.
std::string drive_prefix(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

// What a searched directory's entry stands for, with its stat in `st`, as
// follow_inside gives it: the entry is looked at through the directory's own
// descriptor (no walk of the path for every name), a link as follow_inside does.
struct PendingSearch;
bool entry_inside(const PendingSearch& search, std::string_view name, struct stat& st);

// The rest of a directory search: the names still to be looked at, in DOS order,
// and the directory they are in (kept open, so that the path through it still
// leads there).
struct PendingSearch {
  HostFd directory;
  fs::path root, host;
  uint8_t mask = 0;
  NameList names;
  std::vector<uint32_t> order;  // numbers of the names in DOS order
  size_t at = 0;
};

bool entry_inside(const PendingSearch& search, std::string_view name, struct stat& st) {
  const std::string entry(name);
  if (::fstatat(search.directory.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) return follow_inside(search.root, search.host / entry, st).has_value();
  return usable(st);
}

struct OpenFile {
  int fd = -1;
  std::string path;  // full DOS path; kept across close_all for reopen_all
  OpenMode mode = OpenMode::binary;
  bool readable = false, writable = false;
  uint64_t position = 0;  // 0-based offset of the sequential position
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<uint8_t> cache;  // bytes read ahead from cache_start
  uint64_t cache_start = 0;
};

class HostDos final : public Dos {
 public:
  HostDos(const DriveMap& drives, int start_drive) {
    for (const auto& [drive, dir] : drives)
      if (drive >= 0 && drive < drive_count) roots_[drive] = dir;
    current_drive_ = (start_drive >= 0 && start_drive < drive_count) ? start_drive : 2;
    if (const char* trigger = std::getenv("ORBIX_WRITE_FAULT"); trigger && *trigger) write_fault_trigger_ = trigger;
  }
  ~HostDos() override {
    for (auto& f : files_) close_fd(f);
  }

  // --- drives and the current directory ---

  bool drive_ready(int drive) override {
    if (drive < 0 || drive >= drive_count || roots_[drive].empty()) return false;
    struct stat st;
    return ::stat(roots_[drive].c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  int current_drive() override { return current_drive_; }
  bool set_current_drive(int drive) override {
    if (!drive_ready(drive)) return false;
    current_drive_ = drive;
    return true;
  }
  std::string current_directory(int drive) override {
    if (drive < 0) drive = current_drive_;
    if (drive >= drive_count) return "\\";
    return dos_upper(join_dos_components(cwd_[drive]));
  }
  bool change_directory(const std::string& path) override {
    Resolved r;
    if (!resolve(path, r) || !r.exists || !S_ISDIR(r.info.st_mode)) return false;
    cwd_[r.drive] = r.components;
    return true;
  }

  // --- directories and files by name ---

  bool exists(const std::string& path) override {
    Resolved r;
    return resolve(path, r) && r.exists;
  }
  bool is_directory(const std::string& path) override {
    Resolved r;
    return resolve(path, r) && r.exists && S_ISDIR(r.info.st_mode);
  }
  bool make_directory(const std::string& path) override {
    Resolved r;
    if (!resolve(path, r) || r.exists || r.entry.empty()) return false;
    const HostFd parent = open_directory_beneath(r.root, r.parent);
    if (!parent) return false;
    const auto before = modification_time(parent);
    if (::mkdirat(parent.get(), r.entry.c_str(), 0777) != 0) return false;
    index_created_name(parent, r.entry, before);
    order_note_created(through(parent, r.parent), r.entry, before);
    log_change(parent, before, r.entry, true);
    return true;
  }
  bool remove_directory(const std::string& path) override {
    Resolved r;
    if (!resolve(path, r) || !r.exists || r.entry.empty() || !S_ISDIR(r.info.st_mode)) return false;
    const HostFd parent = open_directory_beneath(r.root, r.parent);
    if (!parent) return false;
    // Not through a link, neither one that was there nor one that appeared since.
    const HostFd entry(::openat(parent.get(), r.entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!entry) return false;
    // DOS refuses to remove the current directory of a drive (or one above it).
    const auto& cwd = cwd_[r.drive];
    if (cwd.size() >= r.components.size() &&
        std::equal(r.components.begin(), r.components.end(), cwd.begin(), dos_names_equal))
      return false;
    // Only the server's own hidden files may be left; anything else keeps it.
    DIR* dir = ::fdopendir(::fcntl(entry.get(), F_DUPFD_CLOEXEC, 0));
    if (!dir) return false;
    std::vector<std::string> own;
    bool foreign = false;
    while (const dirent* e = ::readdir(dir)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      if (n.rfind(order_file_name, 0) == 0 || is_stale_work_file(n)) own.push_back(n);
      else foreign = true;
    }
    ::closedir(dir);
    if (foreign) return false;
    for (const auto& n : own) ::unlinkat(entry.get(), n.c_str(), 0);
    const auto before = modification_time(parent);
    if (::unlinkat(parent.get(), r.entry.c_str(), AT_REMOVEDIR) != 0) return false;
    index_removed_name(parent, r.entry, before);
    order_note_removed(through(parent, r.parent), r.entry, before);
    log_change(parent, before, r.entry, false);
    return true;
  }
  bool remove_file(const std::string& path) override {
    Resolved r;
    if (!resolve(path, r) || !r.exists || !S_ISREG(r.info.st_mode)) return false;
    if (dos_attributes_of(r.info) & attr_read_only) return false;  // access denied, as on DOS
    const HostFd parent = open_directory_beneath(r.root, r.parent);
    if (!parent) return false;
    const auto before = modification_time(parent);
    if (::unlinkat(parent.get(), r.entry.c_str(), 0) != 0) return false;
    invalidate_caches();
    index_removed_name(parent, r.entry, before);
    order_note_removed(through(parent, r.parent), r.entry, before);
    log_change(parent, before, r.entry, false);
    return true;
  }
  std::vector<std::string> remove_files(const std::string& directory,
                                        const std::vector<std::string>& names) override {
    std::vector<std::string> removed;
    Resolved r;
    if (!resolve(directory, r) || !r.exists || !S_ISDIR(r.info.st_mode)) return removed;
    const HostFd listed = open_directory_beneath(r.root, r.target);
    if (!listed) return removed;
    std::vector<std::string> host_names;  // as the slots hold them
    for (const std::string& name : names) {
      if (!visible_dos_name(name)) continue;
      // The exact name first (the usual case), else the one that differs in case.
      struct stat st;
      std::optional<std::string> found = name;
      if (::fstatat(listed.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        found = find_host_name(r.target, name);
        if (!found || ::fstatat(listed.get(), found->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      }
      if (S_ISLNK(st.st_mode)) {  // what a link leads to decides, as for one file
        if (remove_file(directory + name)) removed.push_back(name);
        continue;
      }
      if (!S_ISREG(st.st_mode) || (dos_attributes_of(st) & attr_read_only)) continue;
      if (::unlinkat(listed.get(), found->c_str(), 0) != 0) continue;
      removed.push_back(name);
      host_names.push_back(*found);
    }
    invalidate_caches();
    if (!host_names.empty()) order_note_removed(through(listed, r.target), host_names);
    return removed;
  }
  std::vector<bool> write_files(int number, const std::string& directory,
                                const std::vector<WholeFile>& files) override {
    std::vector<bool> written(files.size(), false);
    Resolved r;
    if (!resolve(directory, r) || !r.exists || !S_ISDIR(r.info.st_mode)) return written;
    const HostFd listed = open_directory_beneath(r.root, r.target);
    if (!listed) return written;
    const fs::path host = through(listed, r.target);
    for (size_t i = 0; i < files.size(); ++i) {
      const WholeFile& file = files[i];
      if (!visible_dos_name(file.name)) continue;
      const auto found = find_host_name(r.target, file.name);
      struct stat st;
      if (found && ::fstatat(listed.get(), found->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        written[i] = Dos::write_files(number, directory, {file}).front();  // a link: the one-file way decides
        continue;
      }
      if (found) {
        written[i] = rewrite_at(listed, *found, file.bytes);
        continue;
      }
      const auto before = modification_time(listed);
      bool made = false;
      written[i] = create_at(listed, file.name, file.bytes, made);
      if (made) {
        index_created_name(listed, file.name, before);
        order_note_created(host, file.name, before);  // its place in the DOS order, as one create gives it
      }
    }
    invalidate_caches();
    return written;
  }
  bool rename_file(const std::string& from, const std::string& to) override {
    Resolved a, b;
    if (!resolve(from, a) || !a.exists || a.entry.empty()) return false;
    if (!resolve(to, b) || b.entry.empty() || a.drive != b.drive) return false;
    if (b.exists) {
      // Only a file may be replaced, by a file, and not a read-only one.
      const bool same = a.info.st_dev == b.info.st_dev && a.info.st_ino == b.info.st_ino;
      if (!same && (!S_ISREG(a.info.st_mode) || !S_ISREG(b.info.st_mode) ||
                    (dos_attributes_of(b.info) & attr_read_only)))
        return false;
    }
    if (S_ISDIR(a.info.st_mode) && inside(a.target, b.parent)) return false;  // into itself
    // A name that differs only in case renames the entry itself.
    std::string new_name = b.entry;
    if (b.exists && a.parent == b.parent && dos_names_equal(a.entry, b.entry) && !b.components.empty())
      new_name = b.components.back();
    const fs::path source = a.parent / a.entry, destination = b.parent / new_name;
    if (source == destination) return true;
    const HostFd from_dir = open_directory_beneath(a.root, a.parent);
    const HostFd to_dir = open_directory_beneath(b.root, b.parent);
    if (!from_dir || !to_dir) return false;
    const auto from_before = modification_time(from_dir);
    const auto to_before = a.parent == b.parent ? from_before : modification_time(to_dir);
    if (::renameat(from_dir.get(), a.entry.c_str(), to_dir.get(), new_name.c_str()) != 0) return false;
    invalidate_caches();
    if (a.parent == b.parent) {
      // Both names changed in one step: the index takes the old name away, then the new.
      index_removed_name(from_dir, a.entry, from_before);
      const auto after = modification_time(from_dir);
      index_created_name(from_dir, new_name, after);
      order_note_renamed(through(from_dir, a.parent), a.entry, new_name, from_before);
      log_rename(from_dir, from_before, a.entry, new_name);
    } else {
      index_removed_name(from_dir, a.entry, from_before);
      index_created_name(to_dir, new_name, to_before);
      order_note_removed(through(from_dir, a.parent), a.entry, from_before);
      order_note_created(through(to_dir, b.parent), new_name, to_before);
      log_change(from_dir, from_before, a.entry, false);
      log_change(to_dir, to_before, new_name, true);
    }
    return true;
  }
  std::optional<uint8_t> get_attributes(const std::string& path) override {
    Resolved r;
    if (!resolve(path, r) || !r.exists) return std::nullopt;
    return dos_attributes_of(r.info);
  }
  bool set_attributes(const std::string& path, uint8_t attributes) override {
    Resolved r;
    if (!resolve(path, r) || !r.exists) return false;
    // A directory's read-only bit means nothing to DOS; on the host it would stop
    // files being made in it. Accepted and left alone.
    if (S_ISDIR(r.info.st_mode)) return true;
    // Only the read-only bit has a host form (no write permission); hidden,
    // system and archive have none and are ignored.
    mode_t mode = r.info.st_mode & 07777;
    if (attributes & attr_read_only) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_IWUSR;
    const auto [directory, name] = target_at(r);
    return directory && ::fchmodat(directory.get(), name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0;
  }
  std::optional<DosDate> file_date(const std::string& path) override {
    Resolved r;
    if (!resolve(path, r) || !r.exists) return std::nullopt;
    return local_dos_date(r.info.st_mtime);
  }
  bool set_file_date(const std::string& path, const DosDate& date) override {
    Resolved r;
    if (!resolve(path, r) || !r.exists) return false;
    struct tm tm {};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = date.hour;
    tm.tm_min = date.minute;
    tm.tm_sec = date.second;
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1)) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    const auto [directory, name] = target_at(r);
    return directory && ::utimensat(directory.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  }
  int64_t free_space(int drive) override {
    if (drive < 0) drive = current_drive_;
    if (!drive_ready(drive)) return -1;
    struct statvfs v;
    if (::statvfs(roots_[drive].c_str(), &v) != 0) return -1;
    const unsigned long long bytes =
        static_cast<unsigned long long>(v.f_bavail) * static_cast<unsigned long long>(v.f_frsize);
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
  }

  // --- directory search ---

  bool find_first(const std::string& pattern, uint8_t attribute_mask, DosSearch& search,
                  DosDirEntry& entry) override {
    search.entries.clear();
    search.next = 0;
    search.size_hint = 0;
    search.pending.reset();
    // The directory part ends at the last "\" (or the drive's ":").
    size_t cut = pattern.rfind('\\');
    if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
    const std::string directory = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    const std::string name_pattern = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (name_pattern.empty() || has_dos_wildcards(directory)) return false;
    if (attribute_mask == attr_volume) return false;  // no volume labels here
    Resolved r;
    if (!resolve(directory, r) || !r.exists || !S_ISDIR(r.info.st_mode)) return false;
    auto pending = std::make_shared<PendingSearch>();
    pending->directory = open_directory_beneath(r.root, r.target);
    if (!pending->directory) return false;
    pending->root = r.root;
    pending->host = through(pending->directory, r.target);
    pending->mask = attribute_mask;
    if (!has_dos_wildcards(name_pattern)) {
      // One name: looked up, not listed.
      if (visible_dos_name(name_pattern))
        if (auto found = find_host_name(pending->host, name_pattern)) pending->names.push_back(*found);
      pending->order.assign(pending->names.size(), 0);
    } else {
      pending->names = listed_names(pending->host);
      pending->order = directory_order(pending->host, pending->names);
      if (!(name_pattern == "*" || name_pattern == "*.*"))
        std::erase_if(pending->order, [&](uint32_t i) { return !dos_name_matches(name_pattern, pending->names[i]); });
    }
    search.size_hint = pending->order.size();
    search.pending = std::move(pending);
    return find_next(search, entry);
  }
  bool find_next(DosSearch& search, DosDirEntry& entry) override {
    if (search.next < search.entries.size()) {
      entry = search.entries[search.next++];
      return true;
    }
    auto* pending = static_cast<PendingSearch*>(search.pending.get());
    while (pending && pending->at < pending->order.size()) {
      const std::string_view name = pending->names[pending->order[pending->at++]];
      struct stat st;
      if (!entry_inside(*pending, name, st)) continue;
      if (S_ISDIR(st.st_mode) && !(pending->mask & attr_directory)) continue;
      entry.name = dos_upper(name);
      entry.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
      entry.attributes = dos_attributes_of(st);
      entry.date = local_dos_date(st.st_mtime);
      return true;
    }
    search.pending.reset();
    return false;
  }

  // --- numbered files ---

  bool open_file(int number, const std::string& name, OpenMode mode) override {
    if (!valid_number(number)) return false;
    OpenFile& f = files_[number];
    close_fd(f);
    f = OpenFile{};
    const std::string full = absolute_name(name);
    Resolved r;
    if (!resolve(full, r) || r.entry.empty()) return false;
    if (!open_resolved(f, r, mode)) return false;
    f.path = dos_text(r);
    return true;
  }
  void close_file(int number) override {
    if (!valid_number(number)) return;
    close_fd(files_[number]);
    files_[number] = OpenFile{};
  }
  bool is_open(int number) override { return valid_number(number) && files_[number].fd >= 0; }
  std::string open_path(int number) override { return valid_number(number) ? files_[number].path : ""; }
  void close_all() override {
    for (auto& f : files_) close_fd(f);
  }
  void reopen_all() override {
    for (int n = first_file_number; n <= last_file_number; ++n) {
      OpenFile& f = files_[n];
      if (f.fd >= 0 || f.path.empty()) continue;
      const uint64_t position = f.position;
      Resolved r;
      const OpenMode again = f.mode == OpenMode::existing ? OpenMode::existing : OpenMode::binary;
      if (resolve(f.path, r) && !r.entry.empty() && open_resolved(f, r, again))
        f.position = position;
    }
  }
  void forget_all() override {
    for (auto& f : files_) {
      close_fd(f);
      f = OpenFile{};
    }
  }

  size_t read_at(int number, uint64_t position, uint8_t* buffer, size_t count) override {
    OpenFile* f = readable_file(number);
    if (!f || position < 1) return 0;
    f->position = position - 1;
    return read_sequential(*f, buffer, count);
  }
  bool write_at(int number, uint64_t position, const uint8_t* buffer, size_t count) override {
    OpenFile* f = writable_file(number);
    if (!f || position < 1) return false;
    f->position = position - 1;
    return write_sequential(*f, buffer, count);
  }
  size_t read(int number, uint8_t* buffer, size_t count) override {
    OpenFile* f = readable_file(number);
    return f ? read_sequential(*f, buffer, count) : 0;
  }
  bool write(int number, const uint8_t* buffer, size_t count) override {
    OpenFile* f = writable_file(number);
    return f && write_sequential(*f, buffer, count);
  }
  bool read_line(int number, std::string& line) override {
    line.clear();
    OpenFile* f = readable_file(number);
    if (!f) return false;
    uint8_t c;
    bool any = false;
    while (read_sequential(*f, &c, 1) == 1) {
      any = true;
      if (c == '\n') return true;
      if (c == '\r') {
        uint8_t next;
        const uint64_t after_cr = f->position;
        if (read_sequential(*f, &next, 1) == 1 && next != '\n') f->position = after_cr;
        return true;
      }
      line.push_back(static_cast<char>(c));
    }
    return any;
  }
  bool at_end(int number) override {
    if (!is_open(number)) return true;
    const int64_t size = file_size(number);
    return size < 0 || files_[number].position >= static_cast<uint64_t>(size);
  }
  int64_t file_size(int number) override {
    if (!is_open(number)) return -1;
    struct stat st;
    if (::fstat(files_[number].fd, &st) != 0) return -1;
    return st.st_size;
  }
  bool truncate_file(int number, uint64_t size) override {
    OpenFile* f = writable_file(number);
    if (!f) return false;
    drop_caches_of(f->device, f->inode);
    return ::ftruncate(f->fd, static_cast<off_t>(size)) == 0;
  }
  int64_t file_size(const std::string& path) override {
    Resolved r;
    if (!resolve(path, r) || !r.exists || !S_ISREG(r.info.st_mode)) return -1;
    return r.info.st_size;
  }

  int last_error() override { return last_error_; }
  bool flush_file(int number) override {
    OpenFile* f = writable_file(number);
    if (!f) return is_open(number);
    if (write_fault()) return false;
    if (::fdatasync(f->fd) != 0 && errno != EINVAL) {
      last_error_ = errno;
      return false;
    }
    return true;
  }

  // --- work files ---

  bool open_work_file(int number, const std::string& work_name, const std::string& where = ".") override {
    if (!valid_number(number) || !is_work_name(work_name)) return false;
    OpenFile& f = files_[number];
    close_fd(f);
    f = OpenFile{};
    Resolved here;
    if (!resolve(where, here) || !here.exists || !S_ISDIR(here.info.st_mode)) return false;
    const HostFd directory = open_directory_beneath(here.root, here.target);
    if (!directory) return false;
    auto before = modification_time(directory);
    if (::unlinkat(directory.get(), work_name.c_str(), 0) == 0) {  // a leftover of an earlier run
      hidden_change(directory, here.target, before, work_name, false);
      before = modification_time(directory);
    }
    const int fd = ::openat(directory.get(), work_name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0) {
      last_error_ = errno;
      return false;
    }
    hidden_change(directory, here.target, before, work_name, true);
    struct stat st;
    ::fstat(fd, &st);
    f.fd = fd;
    f.mode = OpenMode::binary;
    f.readable = f.writable = true;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.path = dos_text(here) + (here.components.empty() ? "" : "\\") + work_name;
    return true;
  }
  bool place_work_file(const std::string& work_name, const std::string& target,
                       const std::string& where = ".") override {
    if (!is_work_name(work_name)) return false;
    Resolved here, b;
    if (!resolve(where, here) || !here.exists || !resolve(target, b) || b.entry.empty()) return false;
    if (b.drive != here.drive || b.parent != here.target) return false;  // beside the work file only
    if (b.exists && (!S_ISREG(b.info.st_mode) || (dos_attributes_of(b.info) & attr_read_only))) return false;
    const HostFd directory = open_directory_beneath(here.root, here.target);
    const auto before = modification_time(directory);
    if (!directory || ::renameat(directory.get(), work_name.c_str(), directory.get(), b.entry.c_str()) != 0) {
      if (directory) last_error_ = errno;
      return false;
    }
    invalidate_caches();
    index_created_name(directory, b.entry, before);
    // A file replaced keeps its place (and its index entry, which now stands
    // for new contents).
    if (!b.exists) order_note_created(through(directory, here.target), b.entry, before);
    else order_note_unchanged(through(directory, here.target), before);
    log_rename(directory, before, work_name, b.entry);
    return true;
  }
  bool remove_work_file(const std::string& work_name, const std::string& where = ".") override {
    if (!is_work_name(work_name)) return false;
    Resolved here;
    if (!resolve(where, here) || !here.exists) return false;
    const HostFd directory = open_directory_beneath(here.root, here.target);
    if (!directory) return false;
    const auto before = modification_time(directory);
    if (::unlinkat(directory.get(), work_name.c_str(), 0) != 0) return false;
    hidden_change(directory, here.target, before, work_name, false);
    return true;
  }
  void remove_stale_work_files(const std::string& prefix) override {
    if (!is_work_name(prefix)) return;
    if (std::find(stale_prefixes_.begin(), stale_prefixes_.end(), prefix) == stale_prefixes_.end())
      stale_prefixes_.push_back(prefix);
    for (int drive = 0; drive < drive_count; ++drive) {
      if (!drive_ready(drive)) continue;
      if (const auto root = real_path(roots_[drive])) listed_names(*root);
    }
  }

  uint64_t change_count() override { return change_count_; }
  std::optional<DirectoryStamp> directory_stamp(const std::string& path) override {
    Resolved r;
    if (!resolve(path, r) || !r.exists || !S_ISDIR(r.info.st_mode)) return std::nullopt;
    return DirectoryStamp{static_cast<uint64_t>(r.info.st_dev), static_cast<uint64_t>(r.info.st_ino),
                          static_cast<int64_t>(r.info.st_mtim.tv_sec), static_cast<int64_t>(r.info.st_mtim.tv_nsec)};
  }
  std::optional<DirectoryChanges> changes_since(const std::string& path, const DirectoryStamp& stamp,
                                                uint64_t count) override {
    const auto now = directory_stamp(path);
    if (!now || now->device != stamp.device || now->inode != stamp.inode) return std::nullopt;
    DirectoryChanges out;
    std::timespec expected{static_cast<time_t>(stamp.seconds), static_cast<long>(stamp.nanoseconds)};
    for (const auto& log : logs_) {
      if (log.device != now->device || log.inode != now->inode) continue;
      if (count < log.dropped_through) return std::nullopt;
      for (const auto& c : log.changes) {
        if (c.count <= count) continue;
        if (!same_time(c.before, expected)) return std::nullopt;  // something else came between
        expected = c.after;
        out.changes.push_back(c.change);
      }
    }
    if (!same_time(expected, std::timespec{static_cast<time_t>(now->seconds), static_cast<long>(now->nanoseconds)}))
      return std::nullopt;
    out.last_change = change_count_;
    return out;
  }

  std::optional<fs::path> host_path(const std::string& path) override {
    Resolved r;
    if (!resolve(path, r)) return std::nullopt;
    return r.target;
  }
  std::string full_path(const std::string& name) override {
    const std::string full = absolute_name(name);
    const auto parts = parse_dos_path(full, current_drive_);
    if (!parts) return full;
    return drive_prefix(parts->drive) + join_dos_components(components_from_root(*parts));
  }

 private:
  static bool valid_number(int number) { return number >= first_file_number && number <= last_file_number; }

  // A relative name gets the current directory and a backslash in front, unless
  // its second character is a colon ("C:NAME" stays relative to drive C:). A
  // name that starts at the root ("\ORBIX\X") is taken on the current drive.
  std::string absolute_name(const std::string& name) const {
    if (name.size() >= 2 && name[1] == ':') return name;
    const std::string drive = drive_prefix(current_drive_);
    if (!name.empty() && name.front() == '\\') return drive + name;
    std::string directory = join_dos_components(cwd_[current_drive_]);
    if (directory.back() != '\\') directory += '\\';
    return drive + directory + name;
  }

  // The components of a split path from its drive's root: a relative path goes
  // on from the drive's current directory.
  std::vector<std::string> components_from_root(const DosPathParts& parts) const {
    return apply_dos_components(parts.absolute ? std::vector<std::string>{} : cwd_[parts.drive], parts.components);
  }

  // The same, for a path that is looked up: as on DOS, a ".." climbs only out of
  // a directory that exists ("NOPE\..\X" is not "X"). Nothing when it does not.
  static std::optional<std::vector<std::string>> checked_components(const fs::path& root,
                                                                    std::vector<std::string> base,
                                                                    const std::vector<std::string>& components) {
    for (const auto& c : components) {
      if (c == ".") continue;
      if (c == "..") {
        if (base.empty()) continue;
        if (!is_host_directory(root, base)) return std::nullopt;
        base.pop_back();
        continue;
      }
      base.push_back(c);
    }
    return base;
  }

  // Whether components from a drive's root name a directory on the host.
  static bool is_host_directory(const fs::path& root, const std::vector<std::string>& components) {
    fs::path host = root;
    for (const auto& name : components) {
      if (!visible_dos_name(name)) return false;
      const auto found = find_host_name(host, name);
      if (!found) return false;
      struct stat st;
      auto next = follow_inside(root, host / *found, st);
      if (!next || !S_ISDIR(st.st_mode)) return false;
      host = std::move(*next);
    }
    return true;
  }

  static std::string dos_text(const Resolved& r) {
    return drive_prefix(r.drive) + join_dos_components(r.components);
  }

  // Finds a DOS path on the host without ever leaving the drive's directory: the
  // components are applied as text first (".." stops at the root), then looked up
  // one by one; a symbolic link is followed only when it stays inside the root.
  bool resolve(const std::string& path, Resolved& r) {
    const auto parts = parse_dos_path(path, current_drive_);
    if (!parts || !drive_ready(parts->drive)) return false;
    const auto root = real_path(roots_[parts->drive]);
    if (!root) return false;
    r = Resolved{};
    r.drive = parts->drive;
    r.root = *root;
    auto components = checked_components(*root, parts->absolute ? std::vector<std::string>{} : cwd_[parts->drive],
                                         parts->components);
    if (!components) return false;
    r.components = std::move(*components);
    fs::path host = *root;
    for (size_t i = 0; i < r.components.size(); ++i) {
      const std::string& name = r.components[i];
      if (!visible_dos_name(name)) return false;
      const bool last = i + 1 == r.components.size();
      const auto found = find_host_name(host, name);
      if (!found) {
        if (!last) return false;
        r.parent = host;
        r.entry = name;  // a new entry gets exactly the name it was given
        r.target = host / name;
        r.exists = false;
        return true;
      }
      struct stat st;
      auto next = follow_inside(*root, host / *found, st);
      if (!next) return false;
      if (!last && !S_ISDIR(st.st_mode)) return false;
      if (last) {
        r.parent = host;
        r.entry = *found;
        r.info = st;
      }
      host = std::move(*next);
    }
    if (r.components.empty()) {
      if (::stat(host.c_str(), &r.info) != 0) return false;
      r.parent = host;
    }
    r.target = host;
    r.exists = true;
    return true;
  }

  // The directory holding what a resolved path names (links followed), opened
  // beneath the root, and the name in it ("." for the root itself).
  static std::pair<HostFd, std::string> target_at(const Resolved& r) {
    if (r.target == r.root) return {open_directory_beneath(r.root, r.root), "."};
    return {open_directory_beneath(r.root, r.target.parent_path()), r.target.filename().string()};
  }

  bool open_resolved(OpenFile& f, const Resolved& r, OpenMode mode) {
    bool created = false;
    bool read_only_file = false;
    if (r.exists) {
      if (!S_ISREG(r.info.st_mode)) return false;
      read_only_file = (dos_attributes_of(r.info) & attr_read_only) != 0;
      if (read_only_file && (mode == OpenMode::output || mode == OpenMode::append)) return false;
    } else if (mode == OpenMode::input || mode == OpenMode::existing) {
      return false;
    }
    f.mode = mode;
    f.readable = mode == OpenMode::binary || mode == OpenMode::existing || mode == OpenMode::input;
    f.writable = mode != OpenMode::input && !read_only_file;
    // The resolved path has no link left in it; refuse one that appeared since.
    const auto [directory, name] = target_at(r);
    if (!directory) return false;
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    int fd = -1;
    std::optional<std::timespec> before;
    if (!r.exists) {
      before = modification_time(directory);
      fd = ::openat(directory.get(), name.c_str(), flags | O_RDWR | O_CREAT | O_EXCL, 0666);
      created = fd >= 0;
    } else {
      fd = ::openat(directory.get(), name.c_str(), flags | (f.writable ? O_RDWR : O_RDONLY));
      if (fd < 0 && f.writable && (mode == OpenMode::binary || mode == OpenMode::existing) && (errno == EACCES || errno == EROFS)) {
        f.writable = false;  // a file the host lets us only read still opens for reading
        fd = ::openat(directory.get(), name.c_str(), flags | O_RDONLY);
      }
    }
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (mode == OpenMode::output && !created && ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return false;
    }
    f.fd = fd;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.position = mode == OpenMode::append ? static_cast<uint64_t>(st.st_size) : 0;
    if (mode == OpenMode::output) invalidate_caches();
    if (created) {
      index_created_name(directory, r.entry, before);
      order_note_created(through(directory, r.parent), r.entry, before);
      log_change(directory, before, r.entry, true);
    }
    return true;
  }

  // Writes a new file of a directory whole; `made` tells whether it was created.
  bool create_at(const HostFd& directory, const std::string& name, const std::vector<uint8_t>& bytes, bool& made) {
    made = false;
    if (write_fault()) return false;
    const int fd = ::openat(directory.get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666);
    if (fd < 0) {
      last_error_ = errno;
      return false;
    }
    made = true;
    const bool ok = write_whole(fd, bytes);
    ::close(fd);
    return ok;
  }

  // Writes an existing regular file of a directory over in place and cuts it to
  // the bytes' length; a read-only file is refused, as its open for writing is.
  bool rewrite_at(const HostFd& directory, const std::string& name, const std::vector<uint8_t>& bytes) {
    if (write_fault()) return false;
    const int fd = ::openat(directory.get(), name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
      last_error_ = errno;
      return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !(dos_attributes_of(st) & attr_read_only) &&
              write_whole(fd, bytes);
    if (ok && st.st_size > static_cast<off_t>(bytes.size())) ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    ::close(fd);
    return ok;
  }

  bool write_whole(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        last_error_ = n < 0 ? errno : ENOSPC;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

  static void close_fd(OpenFile& f) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    f.cache.clear();
  }

  OpenFile* readable_file(int number) {
    if (!is_open(number) || !files_[number].readable) return nullptr;
    return &files_[number];
  }
  OpenFile* writable_file(int number) {
    if (!is_open(number) || !files_[number].writable) return nullptr;
    return &files_[number];
  }

  // Reads through a small read-ahead cache, so byte-wise reading costs no system
  // call per byte; any write through this DOS drops the caches of that file.
  static size_t read_sequential(OpenFile& f, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
      const uint64_t at = f.position;
      if (!f.cache.empty() && at >= f.cache_start && at < f.cache_start + f.cache.size()) {
        const size_t offset = static_cast<size_t>(at - f.cache_start);
        const size_t n = std::min(count - done, f.cache.size() - offset);
        std::memcpy(buffer + done, f.cache.data() + offset, n);
        done += n;
        f.position += n;
        continue;
      }
      if (count - done >= read_cache_bytes) {
        const ssize_t n = ::pread(f.fd, buffer + done, count - done, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        f.position += static_cast<uint64_t>(n);
        continue;
      }
      f.cache.resize(read_cache_bytes);
      const ssize_t n = ::pread(f.fd, f.cache.data(), read_cache_bytes, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) {
        f.cache.clear();
        continue;
      }
      if (n <= 0) {
        f.cache.clear();
        break;
      }
      f.cache.resize(static_cast<size_t>(n));
      f.cache_start = at;
    }
    return done;
  }

  bool write_sequential(OpenFile& f, const uint8_t* buffer, size_t count) {
    drop_caches_of(f.device, f.inode);
    if (write_fault()) return false;
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pwrite(f.fd, buffer + done, count - done, static_cast<off_t>(f.position));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        last_error_ = n < 0 ? errno : ENOSPC;
        return false;
      }
      done += static_cast<size_t>(n);
      f.position += static_cast<uint64_t>(n);
    }
    return true;
  }

  // The armed fault of the tests: a full disk while the trigger file exists.
  bool write_fault() {
    if (write_fault_trigger_.empty() || ::access(write_fault_trigger_.c_str(), F_OK) != 0) return false;
    last_error_ = ENOSPC;
    return true;
  }

  // The visible names of a host directory, as it holds them; a leftover work file
  // of a stopped server met on the way is removed.
  NameList listed_names(const fs::path& directory) const {
    NameList names;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return names;
    struct stat st;
    if (::fstat(::dirfd(dir), &st) == 0 && st.st_size > 0) names.reserve_for_directory(static_cast<uint64_t>(st.st_size));
    while (const dirent* e = ::readdir(dir)) {
      if (visible_dos_name(e->d_name)) names.push_back(e->d_name);
      else if (is_stale_work_file(e->d_name)) remove_stale_work_file(directory, e->d_name);
    }
    ::closedir(dir);
    return names;
  }

  // A leftover work file: a registered prefix and the number of a process that no longer runs.
  bool is_stale_work_file(const std::string& name) const {
    const auto prefix = std::find_if(stale_prefixes_.begin(), stale_prefixes_.end(),
                                     [&](const std::string& p) { return name.rfind(p, 0) == 0; });
    if (prefix == stale_prefixes_.end()) return false;
    const long pid = std::strtol(name.c_str() + prefix->size(), nullptr, 10);
    if (pid <= 0) return true;
    // This server's own are saves under way.
    return pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  }
  static void remove_stale_work_file(const fs::path& directory, const std::string& name) {
    struct stat st;
    const fs::path path = directory / name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }

  // Notes a change the server made in a directory whose time was `before` until then.
  void log_change(const HostFd& directory, const std::optional<std::timespec>& before, const std::string& name,
                  bool added) {
    struct stat st;
    ++change_count_;
    if (!directory || ::fstat(directory.get(), &st) != 0) return;
    DirectoryLog* log = nullptr;
    for (auto& l : logs_)
      if (l.device == st.st_dev && l.inode == st.st_ino) log = &l;
    if (!log) {
      if (logs_.size() >= logged_directories) logs_.erase(logs_.begin());
      logs_.push_back(DirectoryLog{st.st_dev, st.st_ino, {}, change_count_ - 1});
      log = &logs_.back();
    }
    log->changes.push_back(LoggedChange{{name, added}, change_count_, before.value_or(std::timespec{-1, -1}), st.st_mtim});
    if (log->changes.size() > logged_changes) {
      log->dropped_through = log->changes.front().count;
      log->changes.pop_front();
    }
  }
  // A hidden name of the server's own came or went: what was learnt of the
  // directory stays as it was.
  void hidden_change(const HostFd& directory, const fs::path& plain, const std::optional<std::timespec>& before,
                     const std::string& name, bool added) {
    index_created_name(directory, name, before);
    if (directory) order_note_unchanged(through(directory, plain), before);
    log_change(directory, before, name, added);
  }
  // A rename inside one directory: the old name goes, the new one comes.
  void log_rename(const HostFd& directory, const std::optional<std::timespec>& before, const std::string& from,
                  const std::string& to) {
    log_change(directory, before, from, false);
    log_change(directory, modification_time(directory), to, true);
  }

  // A work file's name: hidden, in the directory itself.
  static bool is_work_name(const std::string& name) {
    return name.size() > 1 && name.front() == '.' && name.find_first_of("/\\") == std::string::npos &&
           name != "..";
  }

  void drop_caches_of(dev_t device, ino_t inode) {
    for (auto& f : files_)
      if (f.fd >= 0 && f.device == device && f.inode == inode) f.cache.clear();
  }
  void invalidate_caches() {
    for (auto& f : files_) f.cache.clear();
  }

  std::array<fs::path, drive_count> roots_{};
  std::array<std::vector<std::string>, drive_count> cwd_{};
  int current_drive_ = 2;
  std::array<OpenFile, last_file_number + 1> files_{};
  std::string write_fault_trigger_;  // host file that arms the full-disk fault
  std::vector<std::string> stale_prefixes_;  // work files of stopped servers, removed where met

  // The server's own changes to a few directories, each with the directory's
  // time before and after it.
  struct LoggedChange {
    DirectoryChange change;
    uint64_t count = 0;
    std::timespec before{}, after{};
  };
  struct DirectoryLog {
    dev_t device = 0;
    ino_t inode = 0;
    std::deque<LoggedChange> changes;
    uint64_t dropped_through = 0;  // the count of the last change no longer kept
  };
  static constexpr size_t logged_directories = 16;
  static constexpr size_t logged_changes = 1024;
  std::vector<DirectoryLog> logs_;  // most recent last
  uint64_t change_count_ = 0;
  int last_error_ = 0;
};

}  // namespace

DosDate local_dos_date(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return DosDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::unique_ptr<Dos> make_host_dos(const DriveMap& drives, int start_drive) {
  return std::make_unique<HostDos>(drives, start_drive);
}

fs::path default_root_directory() {
  fs::path root;
  if (const char* env = std::getenv("ORBIX_ROOT"); env && *env) {
    root = env;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
    root = fs::path(xdg) / "orbix" / "C";
  } else {
    const char* home = std::getenv("HOME");
    root = fs::path(home && *home ? home : ".") / ".local" / "share" / "orbix" / "C";
  }
  std::error_code ignored;
  fs::create_directories(root, ignored);
  return root;
}

}  // namespace orbix
