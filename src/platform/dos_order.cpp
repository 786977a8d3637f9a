// DOS order of a host directory: the hidden slot file of the names the server created, in the slots they took.
#include "platform/dos_order.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <set>
#include <unordered_map>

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

void order_note_created(const std::filesystem::path& directory, const std::string& name) {
  if (!recordable(name)) return;
  std::vector<std::string> slots = slots_for_update(directory, name);
  if (std::find(slots.begin(), slots.end(), name) != slots.end()) return;  // keeps its place
  const auto present_list = visible_host_names(directory);
  const std::set<std::string> present(present_list.begin(), present_list.end());
  std::set<std::string> seen;
  size_t free_slot = slots.size();
  for (size_t i = 0; i < slots.size(); ++i) {
    const bool stale = slots[i].empty() || !present.count(slots[i]) || !seen.insert(slots[i]).second;
    if (stale) {
      free_slot = i;
      break;
    }
  }
  if (free_slot == slots.size()) slots.push_back(name);
  else slots[free_slot] = name;
  write_order_slots(directory, slots);
}

void order_note_removed(const std::filesystem::path& directory, const std::string& name) {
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

void order_note_renamed(const std::filesystem::path& directory, const std::string& from,
                        const std::string& to) {
  if (from == to) return;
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
