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

#include "platform/dos_path.h"
#include "platform/name_hash.h"

namespace orbix {

namespace {

// A slot file larger than this is taken as damaged.
constexpr size_t max_order_file_bytes = 16u << 20;

bool read_whole_file(const std::filesystem::path& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  text.clear();
  // Read in one piece of the right size: a large slot file is not copied while it grows.
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<size_t>(st.st_size) <= max_order_file_bytes)
    text.reserve(static_cast<size_t>(st.st_size) + 1);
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

// Gives each whole line of a file (without its LF) to `line`, read a piece at a
// time; a last line without LF is left out (`cut_short` then set). False when
// the file cannot be read, is larger than a slot file may be, or `line` returned false.
template <class Line>
bool for_each_file_line(const std::filesystem::path& path, const Line& line, bool* cut_short = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  std::string rest;  // the start of a line that the next piece goes on with
  char buffer[16384];
  size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (cut_short) *cut_short = !rest.empty();
      return n == 0;
    }
    total += static_cast<size_t>(n);
    if (total > max_order_file_bytes) {
      ::close(fd);
      return false;
    }
    std::string_view piece(buffer, static_cast<size_t>(n));
    for (size_t end; (end = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(end + 1)) {
      bool going_on;
      if (rest.empty()) {
        going_on = line(piece.substr(0, end));
      } else {
        rest.append(piece.substr(0, end));
        going_on = line(std::string_view(rest));
        rest.clear();
      }
      if (!going_on) {
        ::close(fd);
        return false;
      }
    }
    rest.append(piece);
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
         name.find('\0') == std::string::npos && name.front() != edit_mark;
}

char upper_of(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Name order: by upper-cased name, then as stored; no copies made.
bool name_order_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char ua = upper_of(a[i]), ub = upper_of(b[i]);
    if (ua != ub) return static_cast<unsigned char>(ua) < static_cast<unsigned char>(ub);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Reads the slots of a slot file's text into `slots` (push_back, size and
// set_slot_line; edits applied) and gives the number of edit lines; false when
// the text is not in the layout.
template <class Slots>
bool read_slot_lines(const std::string& text, Slots& slots, size_t* edits);

void set_slot_line(std::vector<std::string_view>& slots, size_t i, std::string_view name) { slots[i] = name; }

// The slots of a slot file's text as views into it (edits applied) and the
// number of edit lines; nothing when the text is not in the layout.
std::optional<std::vector<std::string_view>> slot_views(const std::string& text, size_t* edits) {
  std::vector<std::string_view> slots;
  slots.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  if (!read_slot_lines(text, slots, edits)) return std::nullopt;
  return slots;
}

// The same as strings.
std::optional<std::vector<std::string>> parse_slots(const std::string& text, size_t* edits) {
  auto views = slot_views(text, edits);
  if (!views) return std::nullopt;
  return std::vector<std::string>(views->begin(), views->end());
}

}  // namespace

std::optional<std::vector<std::string>> read_order_slots(const std::filesystem::path& directory) {
  std::string text;
  if (!read_whole_file(directory / order_file_name, text)) return std::nullopt;
  return parse_slots(text, nullptr);
}

namespace {

// Writes the slot file anew from slots that `slot(i)` gives; free slots at the
// end are left out when `trim` is set (they carry no information, but slots
// the server remembers must keep the numbers the file gives them).
template <class Slot>
bool write_slots(const std::filesystem::path& directory, size_t count, const Slot& slot, bool trim) {
  static std::atomic<unsigned> counter{0};
  size_t used = count;
  while (trim && used > 0 && slot(used - 1).empty()) --used;
  const std::filesystem::path temporary =
      directory / (std::string(order_file_name) + ".tmp" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1)));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  // Written a piece at a time: a large directory's slots are not copied into one text.
  constexpr size_t piece_bytes = 64 * 1024;
  std::string text = std::string(order_file_header) + "\n";
  text.reserve(piece_bytes + 512);
  bool written = true;
  for (size_t i = 0; i < used && written; ++i) {
    const std::string name(slot(i));
    if (recordable(name)) text += name;
    text += '\n';
    if (text.size() >= piece_bytes) {
      written = write_all(fd, text);
      text.clear();
    }
  }
  written = written && write_all(fd, text);
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), (directory / order_file_name).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool write_order_slots(const std::filesystem::path& directory, const std::vector<std::string>& slots) {
  return write_slots(directory, slots.size(), [&](size_t i) { return std::string_view(slots[i]); }, true);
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

namespace {

constexpr uint32_t no_slot = UINT32_MAX;

// The DOS order of names (`name(i)` for i < count) whose slots `slot_of` gives
// (no_slot for none): the numbers of the names in the slots first, in slot
// order, then the rest in name order.
template <class Name>
std::vector<uint32_t> order_by_slots(size_t count, const Name& name, const std::vector<uint32_t>& slot_of) {
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (slot_of[a] != slot_of[b]) return slot_of[a] < slot_of[b];
    return slot_of[a] == no_slot && name_order_less(name(a), name(b));
  });
  return order;
}

// The same with the slots as `slot(s)` for s < slot_count.
template <class Name, class Slot>
std::vector<uint32_t> dos_order_of(size_t count, const Name& name, size_t slot_count, const Slot& slot) {
  std::vector<uint32_t> slot_of(count, no_slot);
  if (slot_count > 0) {
    // The slots' names are found among the names sorted as they are stored.
    std::vector<uint32_t> by_bytes(count);
    for (uint32_t i = 0; i < by_bytes.size(); ++i) by_bytes[i] = i;
    std::sort(by_bytes.begin(), by_bytes.end(),
              [&](uint32_t a, uint32_t b) { return std::string_view(name(a)) < std::string_view(name(b)); });
    for (size_t s = 0; s < slot_count && s < no_slot; ++s) {
      const std::string_view held = slot(s);
      if (held.empty()) continue;
      const auto at = std::lower_bound(by_bytes.begin(), by_bytes.end(), held,
                                       [&](uint32_t i, std::string_view n) { return std::string_view(name(i)) < n; });
      if (at == by_bytes.end() || std::string_view(name(*at)) != held) continue;
      if (slot_of[*at] == no_slot) slot_of[*at] = static_cast<uint32_t>(s);  // the first slot of a name counts
    }
  }
  return order_by_slots(count, name, slot_of);
}

template <class Slots>
bool read_slot_lines(const std::string& text, Slots& slots, size_t* edits) {
  const std::string header = std::string(order_file_header) + "\n";
  if (text.compare(0, header.size(), header) != 0) return false;
  size_t edit_lines = 0;
  size_t start = header.size();
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.find('\0') != std::string_view::npos || line.find('/') != std::string_view::npos) return false;
    if (line.empty() || line.front() != edit_mark) {
      slots.push_back(line);
      continue;
    }
    // An edit: TAB, the slot's number, TAB, the name it holds now ("" = free).
    ++edit_lines;
    line.remove_prefix(1);
    const size_t tab = line.find(edit_mark);
    if (tab == std::string_view::npos || tab == 0 || tab > 9) continue;
    size_t slot = 0;
    bool digits = true;
    for (char c : line.substr(0, tab)) {
      if (c < '0' || c > '9') digits = false;
      slot = slot * 10 + static_cast<size_t>(c - '0');
    }
    if (digits && slot < slots.size()) set_slot_line(slots, slot, line.substr(tab + 1));  // else it names no slot
  }
  if (edits) *edits = edit_lines;
  return true;
}

// An edit line's slot number and the name it gives that slot; nothing when the
// line names no slot.
std::optional<std::pair<size_t, std::string_view>> edit_of(std::string_view line) {
  line.remove_prefix(1);
  const size_t tab = line.find(edit_mark);
  if (tab == std::string_view::npos || tab == 0 || tab > 9) return std::nullopt;
  size_t slot = 0;
  for (char c : line.substr(0, tab)) {
    if (c < '0' || c > '9') return std::nullopt;
    slot = slot * 10 + static_cast<size_t>(c - '0');
  }
  return std::pair{slot, line.substr(tab + 1)};
}

// Gives each slot of a directory's slot file, edits applied, to `visit(slot,
// name)` in slot order, reading the file a piece at a time (twice: the edits
// first); false when the file is missing or not in the layout, which may then
// be found only after some slots were given.
template <class Visit>
bool for_each_slot_in_file(const std::filesystem::path& directory, const Visit& visit) {
  const std::filesystem::path path = directory / order_file_name;
  const std::string_view header = order_file_header;
  const auto usable_line = [](std::string_view line) {
    return line.find('\0') == std::string_view::npos && line.find('/') == std::string_view::npos;
  };
  // The last name each edited slot was given.
  std::unordered_map<size_t, std::string> edited;
  size_t slots = 0;
  bool first = true;
  const bool read = for_each_file_line(path, [&](std::string_view line) {
    if (first) {
      first = false;
      return line == header;
    }
    if (!usable_line(line)) return false;
    if (line.empty() || line.front() != edit_mark) {
      ++slots;
    } else if (const auto edit = edit_of(line); edit && edit->first < slots) {
      edited[edit->first] = std::string(edit->second);
    }
    return true;
  });
  if (!read || first) return false;
  size_t slot = 0;
  first = true;
  return for_each_file_line(path, [&](std::string_view line) {
    if (first) {
      first = false;
      return line == header;
    }
    if (!usable_line(line)) return false;
    if (!line.empty() && line.front() == edit_mark) return true;
    const auto edit = edited.find(slot);
    visit(slot, edit == edited.end() ? line : std::string_view(edit->second));
    ++slot;
    return true;
  });
}

}  // namespace

std::vector<std::string> order_names(std::vector<std::string> names,
                                     const std::optional<std::vector<std::string>>& slots) {
  const auto order = dos_order_of(
      names.size(), [&](uint32_t i) { return std::string_view(names[i]); }, slots ? slots->size() : 0,
      [&](size_t i) { return std::string_view((*slots)[i]); });
  std::vector<std::string> ordered;
  ordered.reserve(names.size());
  for (uint32_t i : order) ordered.push_back(std::move(names[i]));
  return ordered;
}

namespace {

// Slots kept in one text, each a part of it (a name given a slot anew is added
// at the end; the text is made afresh when the slots are read again).
class SlotList {
 public:
  SlotList() = default;
  template <class Names>
  explicit SlotList(const Names& names) {
    size_t bytes = 0;
    for (const auto& n : names) bytes += std::string_view(n).size();
    reserve(bytes, names.size());
    for (const auto& n : names) push_back(n);
  }
  // Room for `count` slots of `bytes` in all, and for names given slots later,
  // so that they do not double the text.
  void reserve(size_t bytes, size_t count) {
    text_.reserve(bytes + bytes / 8 + 256);
    at_.reserve(count + count / 8 + 16);
    size_.reserve(count + count / 8 + 16);
  }
  size_t size() const { return at_.size(); }
  bool empty() const { return at_.empty(); }
  void clear() {
    text_.clear();
    text_.shrink_to_fit();
    at_.clear();
    at_.shrink_to_fit();
    size_.clear();
    size_.shrink_to_fit();
  }
  std::string_view operator[](size_t i) const { return std::string_view(text_).substr(at_[i], size_[i]); }
  void push_back(std::string_view name) {
    at_.push_back(static_cast<uint32_t>(text_.size()));
    size_.push_back(static_cast<uint16_t>(std::min<size_t>(name.size(), UINT16_MAX)));
    text_.append(name.substr(0, UINT16_MAX));
  }
  void set(size_t i, std::string_view name) {
    if ((*this)[i] == name) return;
    if (name.size() <= size_[i]) {  // fits where the old name was
      text_.replace(at_[i], name.size(), name);
      size_[i] = static_cast<uint16_t>(name.size());
      return;
    }
    at_[i] = static_cast<uint32_t>(text_.size());
    size_[i] = static_cast<uint16_t>(std::min<size_t>(name.size(), UINT16_MAX));
    text_.append(name.substr(0, UINT16_MAX));
  }

 private:
  std::string text_;
  std::vector<uint32_t> at_;
  std::vector<uint16_t> size_;
};

// The slots of a directory's slot file, read a piece at a time straight into a
// list, with the number of edit lines and whether the last line lacks its LF;
// false (and no slots) when the file is missing or not in the layout.
bool read_slot_list(const std::filesystem::path& directory, SlotList& slots, size_t& edits, bool& cut_short) {
  slots.clear();
  const std::filesystem::path path = directory / order_file_name;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 0 && static_cast<size_t>(st.st_size) <= max_order_file_bytes)
    slots.reserve(static_cast<size_t>(st.st_size), static_cast<size_t>(st.st_size) / 8);  // a guess at the count
  const std::string_view header = order_file_header;
  bool first = true;
  edits = 0;
  const bool read = for_each_file_line(
      path,
      [&](std::string_view line) {
        if (first) {
          first = false;
          return line == header;
        }
        if (line.find('\0') != std::string_view::npos || line.find('/') != std::string_view::npos) return false;
        if (line.empty() || line.front() != edit_mark) {
          slots.push_back(line);
          return true;
        }
        ++edits;
        if (const auto edit = edit_of(line); edit && edit->first < slots.size()) slots.set(edit->first, edit->second);
        return true;
      },
      &cut_short);
  if (read && !first) return true;
  slots.clear();
  return false;
}

// Slots of a directory that has no usable slot file, for its first update: its
// other entries in name order.
SlotList slots_in_name_order(const std::filesystem::path& directory, const std::string& except) {
  NameList names;
  if (DIR* dir = ::opendir(directory.c_str())) {
    struct stat st;
    if (::fstat(::dirfd(dir), &st) == 0 && st.st_size > 0) names.reserve_for_directory(static_cast<uint64_t>(st.st_size));
    while (const dirent* e = ::readdir(dir)) {
      const std::string n = e->d_name;
      if (n != except && recordable(n)) names.push_back(n);
    }
    ::closedir(dir);
  }
  std::vector<uint32_t> order(names.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return name_order_less(names[a], names[b]); });
  SlotList slots;
  slots.reserve(names.text.size(), names.size());
  for (uint32_t i : order) slots.push_back(names[i]);
  return slots;
}

bool write_slot_list(const std::filesystem::path& directory, const SlotList& slots) {
  return write_slots(directory, slots.size(), [&](size_t i) { return slots[i]; }, false);
}

// What the server knows of one directory's slots since its last record there.
struct KnownSlots {
  dev_t device = 0;
  ino_t inode = 0;
  SlotList slots;                  // as the slot file holds them, edits applied
  NameHashIndex first_slot;        // name -> its first slot
  bool repeats = false;            // some name is held by more than one slot
  size_t checked = 0;              // slots before it hold present names
  size_t edits = 0;                // edit lines in the file
  bool cut_short = false;          // the file's last line has no LF: nothing may be appended to it
  std::timespec directory_time{};  // the directory after the record
  ino_t file_inode = 0;            // the slot file after the record
  off_t file_size = 0;
  std::timespec file_time{};

  auto name_of() const {
    return [this](uint32_t i) { return std::string_view(slots[i]); };
  }
  std::optional<size_t> slot_of(std::string_view name) const { return first_slot.find(name, name_of()); }
  // Puts `name` into slot i ("" frees it).
  void set_slot(size_t i, const std::string& name) {
    const auto first = slot_of(slots[i]);
    if (!slots[i].empty() && first && *first == i) first_slot.erase(static_cast<uint32_t>(i), name_of());
    slots.set(i, name);
    if (!name.empty() && !first_slot.insert(static_cast<uint32_t>(i), name_of())) repeats = true;
    if (i < checked) checked = i;
  }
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
  k.first_slot.reserve(k.slots.size(), k.name_of());
  k.repeats = false;
  for (size_t i = 0; i < k.slots.size(); ++i)
    if (!k.slots[i].empty() && !k.first_slot.insert(static_cast<uint32_t>(i), k.name_of())) k.repeats = true;
  k.checked = 0;
}

bool present(const std::filesystem::path& directory, std::string_view name) {
  struct stat st;
  return ::lstat((directory / name).c_str(), &st) == 0;
}

bool append_line(const std::filesystem::path& directory, const std::string& line) {
  const int fd = ::open((directory / order_file_name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool written = write_all(fd, line);
  ::close(fd);
  return written;
}

// The record of a directory, made for `dir_stat` when there is none yet.
KnownSlots& known_for(const struct stat& dir_stat) {
  if (KnownSlots* k = find_known(dir_stat.st_dev, dir_stat.st_ino)) return *k;
  if (known.size() >= known_directories) known.erase(known.begin());
  known.push_back(KnownSlots{});
  known.back().device = dir_stat.st_dev;
  known.back().inode = dir_stat.st_ino;
  return known.back();
}

// The slots of a directory whose slot file the server is about to edit: those it
// remembers while the file is as it left it, else the file read again. False
// when the directory has no readable slot file (nothing to edit).
bool current_slots(KnownSlots& k, const std::filesystem::path& directory) {
  if (!k.slots.empty() && file_unchanged(k, directory)) return true;
  size_t edits = 0;
  bool cut_short = false;
  if (!read_slot_list(directory, k.slots, edits, cut_short)) {
    index_slots(k);
    return false;
  }
  k.edits = edits;
  k.cut_short = cut_short;
  index_slots(k);
  return true;
}

// Records slot i's new name in the file: one edit line, or the whole file written
// anew when the edits have come to outnumber half of the slots.
void record_slot_edit(KnownSlots& k, const std::filesystem::path& directory, size_t i) {
  ++k.edits;
  bool written = false;
  if (!k.cut_short && (k.edits <= 64 || k.edits * 2 <= k.slots.size())) {
    const std::string name(k.slots[i]);
    std::string line(1, edit_mark);
    line += std::to_string(i);
    line += edit_mark;
    if (recordable(name)) line += name;
    line += '\n';
    written = append_line(directory, line);
  }
  if (!written) {
    written = write_slot_list(directory, k.slots);
    k.edits = 0;
    k.cut_short = false;
  }
  if (!written) k.slots.clear();  // read again next time
}

void remember_edit(KnownSlots& k, const std::filesystem::path& directory,
                   const std::optional<std::timespec>& time_before);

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
    k = &known_for(dir_stat);
    size_t edits = 0;
    bool cut_short = false;
    file_has_slots = read_slot_list(directory, k->slots, edits, cut_short);
    if (!file_has_slots) k->slots = slots_in_name_order(directory, name);
    k->edits = file_has_slots ? edits : 0;
    k->cut_short = file_has_slots && cut_short;
    index_slots(*k);
  }
  if (k->slot_of(name)) {  // keeps its place
    remember_state(*k, directory);
    return;
  }
  // The first free slot: empty, naming a file that is gone, or a repeat.
  size_t free_slot = k->checked;
  for (; free_slot < k->slots.size(); ++free_slot) {
    const std::string_view held = k->slots[free_slot];
    if (held.empty()) break;
    const auto first = k->slot_of(held);
    const bool repeat = first && *first != free_slot;
    if (repeat || !present(directory, held)) break;
    k->checked = free_slot + 1;
  }
  const bool at_end = free_slot == k->slots.size();
  if (at_end) {
    k->slots.push_back("");
  }
  k->set_slot(free_slot, name);
  k->checked = free_slot + 1;
  if (!file_has_slots || k->cut_short) {
    write_slot_list(directory, k->slots);
    k->edits = 0;
    k->cut_short = false;
  } else if (!at_end || !append_line(directory, name + "\n")) {
    if (at_end) {
      write_slot_list(directory, k->slots);
      k->edits = 0;
    } else {
      record_slot_edit(*k, directory, free_slot);
    }
  }
  remember_state(*k, directory);
}

namespace {

// After an edit: the slot file as it is now, and the directory's time when
// nothing but the server's own change touched it since the last record (else a
// time that matches nothing, so that the next create reads the directory again).
void remember_edit(KnownSlots& k, const std::filesystem::path& directory,
                   const std::optional<std::timespec>& time_before) {
  const bool current = time_before && same_time(*time_before, k.directory_time);
  remember_state(k, directory);
  if (!current) k.directory_time = std::timespec{-1, -1};
}

}  // namespace

std::vector<uint32_t> directory_order(const std::filesystem::path& directory, const NameList& names) {
  const auto name = [&](uint32_t i) { return names[i]; };
  struct stat dir_stat;
  if (stat_of(directory, dir_stat)) {
    std::lock_guard<std::mutex> lock(known_mutex);
    const KnownSlots* k = find_known(dir_stat.st_dev, dir_stat.st_ino);
    // Each name's first slot, from what the server keeps of the file (a name
    // held twice would lose its place there once its first slot is freed).
    const bool usable = k && !k->slots.empty() && !k->repeats && file_unchanged(*k, directory);
    if (usable && k->slots.size() <= 2 * names.size() + 4096) {
      // No two names share a slot here, so the names with slots are put in
      // place by slot straight away (no sort, no second list): the list holds
      // the name of each slot first, then is closed up.
      std::vector<uint32_t> order;
      order.reserve(std::max(k->slots.size(), names.size()));
      order.assign(k->slots.size(), no_slot);
      std::vector<uint32_t> unslotted;
      for (uint32_t i = 0; i < names.size(); ++i) {
        if (const auto slot = k->slot_of(names[i])) order[*slot] = i;
        else unslotted.push_back(i);
      }
      size_t placed = 0;
      for (size_t s = 0; s < order.size(); ++s)
        if (order[s] != no_slot) order[placed++] = order[s];
      order.resize(placed);
      std::sort(unslotted.begin(), unslotted.end(),
                [&](uint32_t a, uint32_t b) { return name_order_less(names[a], names[b]); });
      order.insert(order.end(), unslotted.begin(), unslotted.end());
      return order;
    }
    if (usable) {
      // Far more slots than names (most of the files were removed): a list
      // of every slot would cost more than the names' slots sorted.
      std::vector<uint32_t> slot_of(names.size(), no_slot);
      for (uint32_t i = 0; i < slot_of.size(); ++i)
        if (const auto slot = k->slot_of(names[i])) slot_of[i] = static_cast<uint32_t>(*slot);
      return order_by_slots(names.size(), name, slot_of);
    }
    if (k && !k->slots.empty() && file_unchanged(*k, directory))
      return dos_order_of(names.size(), name, k->slots.size(), [&](size_t i) { return k->slots[i]; });
  }
  // The slot file read a piece at a time: each slot's name is found among the
  // names sorted as they are stored (no copy of the file or of its lines kept).
  std::vector<uint32_t> slot_of(names.size(), no_slot);
  std::vector<uint32_t> by_bytes(names.size());
  for (uint32_t i = 0; i < by_bytes.size(); ++i) by_bytes[i] = i;
  std::sort(by_bytes.begin(), by_bytes.end(), [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });
  const bool read = for_each_slot_in_file(directory, [&](size_t s, std::string_view held) {
    if (held.empty() || s >= no_slot) return;
    const auto at = std::lower_bound(by_bytes.begin(), by_bytes.end(), held,
                                     [&](uint32_t i, std::string_view n) { return names[i] < n; });
    if (at == by_bytes.end() || names[*at] != held) return;
    if (slot_of[*at] == no_slot) slot_of[*at] = static_cast<uint32_t>(s);  // the first slot of a name counts
  });
  if (!read) slot_of.assign(names.size(), no_slot);  // no slot file (or a damaged one): name order
  by_bytes = {};
  return order_by_slots(names.size(), name, slot_of);
}

void order_note_unchanged(const std::filesystem::path& directory, const std::optional<std::timespec>& time_before) {
  struct stat dir_stat;
  if (!time_before || !stat_of(directory, dir_stat)) return;
  std::lock_guard<std::mutex> lock(known_mutex);
  KnownSlots* k = find_known(dir_stat.st_dev, dir_stat.st_ino);
  if (k && same_time(*time_before, k->directory_time)) k->directory_time = dir_stat.st_mtim;
}

void order_note_removed(const std::filesystem::path& directory, const std::string& name,
                        const std::optional<std::timespec>& time_before) {
  struct stat dir_stat;
  if (!stat_of(directory, dir_stat)) return;
  std::lock_guard<std::mutex> lock(known_mutex);
  KnownSlots& k = known_for(dir_stat);
  if (!current_slots(k, directory)) return;
  const auto slot = k.slot_of(name);
  if (slot) {
    k.set_slot(*slot, std::string());
    record_slot_edit(k, directory, *slot);
  }
  remember_edit(k, directory, time_before);
}

void order_note_renamed(const std::filesystem::path& directory, const std::string& from,
                        const std::string& to, const std::optional<std::timespec>& time_before) {
  if (from == to) return;
  struct stat dir_stat;
  if (!stat_of(directory, dir_stat)) return;
  std::lock_guard<std::mutex> lock(known_mutex);
  KnownSlots& k = known_for(dir_stat);
  if (!current_slots(k, directory)) return;  // nothing the server created here: name order stays
  const auto slot = k.slot_of(from);
  if (slot) {
    // A rename over a name with a slot keeps that slot; the old one is freed.
    k.set_slot(*slot, k.slot_of(to) || !recordable(to) ? std::string() : to);
    record_slot_edit(k, directory, *slot);
  }
  remember_edit(k, directory, time_before);
}

// Removals one after another, each one edit line.
void order_note_removed(const std::filesystem::path& directory, const std::vector<std::string>& names) {
  for (const std::string& name : names) order_note_removed(directory, name);
}

}  // namespace orbix
