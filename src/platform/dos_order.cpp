// DOS order of a host directory: the hidden slot file of the names the server created, in the slots they took.
#include "platform/dos_order.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos_path.h"

namespace orbix {

namespace {

// A slot file larger than this is taken as damaged.
constexpr size_t max_order_file_bytes = 16u << 20;

bool read_whole_file(const std::filesystem::path& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  text.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > max_order_file_bytes) {
      ::close(fd);
      return false;
    }
  }
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool recordable(const std::string& name) {
  return visible_dos_name(name) && name.find('\n') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool name_order_less(const std::string& a, const std::string& b) {
  const std::string ua = dos_upper(a), ub = dos_upper(b);
  if (ua != ub) return ua < ub;
  return a < b;
}

// Slots of a directory for an update: the file's, or (missing or damaged) the
// directory's other entries in name order.
std::vector<std::string> slots_for_update(const std::filesystem::path& directory, const std::string& except) {
  if (auto slots = read_order_slots(directory)) return *slots;
  std::vector<std::string> names;
  for (auto& n : visible_host_names(directory))
    if (n != except && recordable(n)) names.push_back(std::move(n));
  std::sort(names.begin(), names.end(), name_order_less);
  return names;
}

// The same, leaving out every name of `except`.
std::vector<std::string> slots_for_update(const std::filesystem::path& directory,
                                          const std::unordered_set<std::string>& except) {
  if (auto slots = read_order_slots(directory)) return *slots;
  std::vector<std::string> names;
  for (auto& n : visible_host_names(directory))
    if (!except.count(n) && recordable(n)) names.push_back(std::move(n));
  std::sort(names.begin(), names.end(), name_order_less);
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> read_order_slots(const std::filesystem::path& directory) {
  std::string text;
  if (!read_whole_file(directory / order_file_name, text)) return std::nullopt;
  const std::string header = std::string(order_file_header) + "\n";
  if (text.compare(0, header.size(), header) != 0) return std::nullopt;
  if (!text.empty() && text.back() != '\n') return std::nullopt;  // cut short while written
  std::vector<std::string> slots;
  size_t start = header.size();
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    std::string name = text.substr(start, end - start);
    if (name.find('\0') != std::string::npos || name.find('/') != std::string::npos) return std::nullopt;
    slots.push_back(std::move(name));
    start = end + 1;
  }
  return slots;
}

bool write_order_slots(const std::filesystem::path& directory, const std::vector<std::string>& slots) {
  static std::atomic<unsigned> counter{0};
  std::string text = std::string(order_file_header) + "\n";
  // Free slots at the end carry no information.
  size_t used = slots.size();
  while (used > 0 && slots[used - 1].empty()) --used;
  for (size_t i = 0; i < used; ++i) {
    text += recordable(slots[i]) ? slots[i] : std::string();
    text += '\n';
  }
  const std::filesystem::path temporary =
      directory / (std::string(order_file_name) + ".tmp" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1)));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool written = write_all(fd, text);
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), (directory / order_file_name).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> visible_host_names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    if (visible_dos_name(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return names;
}

std::vector<std::string> order_names(const std::vector<std::string>& names,
                                     const std::optional<std::vector<std::string>>& slots) {
  std::unordered_map<std::string, size_t> slot_of;
  if (slots) {
    for (size_t i = 0; i < slots->size(); ++i)
      if (!(*slots)[i].empty()) slot_of.emplace((*slots)[i], i);  // the first slot of a name counts
  }
  std::vector<std::string> slotted, rest;
  for (const auto& n : names) (slot_of.count(n) ? slotted : rest).push_back(n);
  std::sort(slotted.begin(), slotted.end(),
            [&](const std::string& a, const std::string& b) { return slot_of[a] < slot_of[b]; });
  std::sort(rest.begin(), rest.end(), name_order_less);
  slotted.insert(slotted.end(), rest.begin(), rest.end());
  return slotted;
}

namespace {

// What the server knows of one directory's slots since its last record there.
struct KnownSlots {
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> slots;                    // as the slot file holds them
  std::unordered_map<std::string, size_t> first_slot;  // name -> its first slot
  size_t checked = 0;                                // slots before it hold present names
  std::timespec directory_time{};                    // the directory after the record
  ino_t file_inode = 0;                              // the slot file after the record
  off_t file_size = 0;
  std::timespec file_time{};
};

std::mutex known_mutex;
std::vector<KnownSlots> known;  // a few directories, most recent last
constexpr size_t known_directories = 16;

bool stat_of(const std::filesystem::path& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

KnownSlots* find_known(dev_t device, ino_t inode) {
  for (auto& k : known)
    if (k.device == device && k.inode == inode) return &k;
  return nullptr;
}

void forget_known(const std::filesystem::path& directory) {
  struct stat st;
  std::lock_guard<std::mutex> lock(known_mutex);
  if (!stat_of(directory, st)) {
    known.clear();
    return;
  }
  std::erase_if(known, [&](const KnownSlots& k) { return k.device == st.st_dev && k.inode == st.st_ino; });
}

// The slot file still as the server left it.
bool file_unchanged(const KnownSlots& k, const std::filesystem::path& directory) {
  struct stat st;
  return stat_of(directory / order_file_name, st) && st.st_ino == k.file_inode && st.st_size == k.file_size &&
         same_time(st.st_mtim, k.file_time);
}

void remember_state(KnownSlots& k, const std::filesystem::path& directory) {
  struct stat st;
  if (stat_of(directory, st)) k.directory_time = st.st_mtim;
  if (stat_of(directory / order_file_name, st)) {
    k.file_inode = st.st_ino;
    k.file_size = st.st_size;
    k.file_time = st.st_mtim;
  }
}

void index_slots(KnownSlots& k) {
  k.first_slot.clear();
  for (size_t i = 0; i < k.slots.size(); ++i)
    if (!k.slots[i].empty()) k.first_slot.emplace(k.slots[i], i);
  k.checked = 0;
}

bool present(const std::filesystem::path& directory, const std::string& name) {
  struct stat st;
  return ::lstat((directory / name).c_str(), &st) == 0;
}

bool append_slot(const std::filesystem::path& directory, const std::string& name) {
  const int fd = ::open((directory / order_file_name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool written = write_all(fd, name + "\n");
  ::close(fd);
  return written;
}

bool append_slots(const std::filesystem::path& directory, const std::vector<std::string>& names) {
  std::string lines;
  for (const std::string& name : names) lines += name + "\n";
  const int fd = ::open((directory / order_file_name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool written = write_all(fd, lines);
  ::close(fd);
  return written;
}

}  // namespace

void order_note_created(const std::filesystem::path& directory, const std::string& name,
                        const std::optional<std::timespec>& time_before) {
  if (!recordable(name)) return;
  struct stat dir_stat;
  if (!stat_of(directory, dir_stat)) return;
  std::lock_guard<std::mutex> lock(known_mutex);
  KnownSlots* k = find_known(dir_stat.st_dev, dir_stat.st_ino);
  const bool current = k && time_before && same_time(*time_before, k->directory_time) && file_unchanged(*k, directory);
  bool file_has_slots = current;
  if (!current) {
    if (!k) {
      if (known.size() >= known_directories) known.erase(known.begin());
      known.push_back(KnownSlots{});
      k = &known.back();
      k->device = dir_stat.st_dev;
      k->inode = dir_stat.st_ino;
    }
    auto from_file = read_order_slots(directory);
    file_has_slots = from_file.has_value();
    k->slots = from_file ? std::move(*from_file) : slots_for_update(directory, name);
    index_slots(*k);
  }
  if (k->first_slot.count(name)) {  // keeps its place
    remember_state(*k, directory);
    return;
  }
  // The first free slot: empty, naming a file that is gone, or a repeat.
  size_t free_slot = k->checked;
  for (; free_slot < k->slots.size(); ++free_slot) {
    const std::string& held = k->slots[free_slot];
    const auto first = k->first_slot.find(held);
    const bool repeat = first != k->first_slot.end() && first->second != free_slot;
    if (held.empty() || repeat || !present(directory, held)) break;
    k->checked = free_slot + 1;
  }
  const bool at_end = free_slot == k->slots.size();
  if (at_end) {
    k->slots.push_back(name);
  } else {
    const std::string old = k->slots[free_slot];
    const auto first = k->first_slot.find(old);
    if (first != k->first_slot.end() && first->second == free_slot) k->first_slot.erase(first);
    k->slots[free_slot] = name;
  }
  k->first_slot[name] = free_slot;
  k->checked = free_slot + 1;
  if (!(at_end && file_has_slots && append_slot(directory, name))) write_order_slots(directory, k->slots);
  remember_state(*k, directory);
}

void order_note_created(const std::filesystem::path& directory, const std::vector<std::string>& names,
                        const std::optional<std::timespec>& time_before) {
  std::vector<std::string> fresh;
  std::unordered_set<std::string> seen;
  for (const std::string& name : names)
    if (recordable(name) && seen.insert(name).second) fresh.push_back(name);
  if (fresh.empty()) return;
  struct stat dir_stat;
  if (!stat_of(directory, dir_stat)) return;
  std::lock_guard<std::mutex> lock(known_mutex);
  KnownSlots* k = find_known(dir_stat.st_dev, dir_stat.st_ino);
  const bool current = k && time_before && same_time(*time_before, k->directory_time) && file_unchanged(*k, directory);
  bool file_has_slots = current;
  if (!current) {
    if (!k) {
      if (known.size() >= known_directories) known.erase(known.begin());
      known.push_back(KnownSlots{});
      k = &known.back();
      k->device = dir_stat.st_dev;
      k->inode = dir_stat.st_ino;
    }
    auto from_file = read_order_slots(directory);
    file_has_slots = from_file.has_value();
    k->slots = from_file ? std::move(*from_file) : slots_for_update(directory, seen);
    index_slots(*k);
  }
  // Each name as one create would place it, in the order given.
  std::vector<std::string> appended;
  bool only_appended = true;
  for (const std::string& name : fresh) {
    if (k->first_slot.count(name)) continue;  // keeps its place
    size_t free_slot = k->checked;
    for (; free_slot < k->slots.size(); ++free_slot) {
      const std::string& held = k->slots[free_slot];
      const auto first = k->first_slot.find(held);
      const bool repeat = first != k->first_slot.end() && first->second != free_slot;
      if (held.empty() || repeat || !present(directory, held)) break;
      k->checked = free_slot + 1;
    }
    if (free_slot == k->slots.size()) {
      k->slots.push_back(name);
      appended.push_back(name);
    } else {
      const std::string old = k->slots[free_slot];
      const auto first = k->first_slot.find(old);
      if (first != k->first_slot.end() && first->second == free_slot) k->first_slot.erase(first);
      k->slots[free_slot] = name;
      only_appended = false;
    }
    k->first_slot[name] = free_slot;
    k->checked = free_slot + 1;
  }
  const bool changed = !only_appended || !appended.empty();
  if (changed && !(only_appended && file_has_slots && append_slots(directory, appended)))
    write_order_slots(directory, k->slots);
  remember_state(*k, directory);
}

void order_note_removed(const std::filesystem::path& directory, const std::string& name) {
  forget_known(directory);
  auto slots = read_order_slots(directory);
  if (!slots) return;
  bool changed = false;
  for (auto& s : *slots) {
    if (s == name) {
      s.clear();
      changed = true;
    }
  }
  if (changed) write_order_slots(directory, *slots);
}

void order_note_removed(const std::filesystem::path& directory, const std::vector<std::string>& names) {
  forget_known(directory);
  auto slots = read_order_slots(directory);
  if (!slots) return;
  const std::unordered_set<std::string> gone(names.begin(), names.end());
  bool changed = false;
  for (auto& s : *slots) {
    if (!s.empty() && gone.count(s)) {
      s.clear();
      changed = true;
    }
  }
  if (changed) write_order_slots(directory, *slots);
}

void order_note_renamed(const std::filesystem::path& directory, const std::string& from,
                        const std::string& to) {
  if (from == to) return;
  forget_known(directory);
  auto slots = read_order_slots(directory);
  if (!slots) return;  // nothing the server created here: name order stays
  const bool to_has_slot = std::find(slots->begin(), slots->end(), to) != slots->end();
  bool changed = false;
  for (auto& s : *slots) {
    if (s != from) continue;
    s = to_has_slot || !recordable(to) ? std::string() : to;
    changed = true;
  }
  if (changed) write_order_slots(directory, *slots);
}

}  // namespace orbix
