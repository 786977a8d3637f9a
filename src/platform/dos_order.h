// DOS order of a host directory: the hidden slot file of the names the server created, in the slots they took.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbix {

// Whether two file times are the same to the nanosecond.
inline bool same_time(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The hidden file in each host directory that keeps the slots.
inline constexpr const char* order_file_name = ".orbix-order";

// Layout of the slot file: a first line "ORBIX-ORDER 1", then one line per slot
// holding a host name, or nothing for a free slot. Lines end in LF. A line that
// begins with TAB is an edit of an earlier slot instead: TAB, the slot's number
// (0 = the first slot line) in decimal, TAB, the name the slot holds from then on
// (nothing = free). Removals and renames append one edit line each; the file is
// written anew (compacted) once the edits outnumber half of the slots. A last
// line without its LF (cut short by a crash) is left out; the rest still counts.
inline constexpr const char* order_file_header = "ORBIX-ORDER 1";
inline constexpr char edit_mark = '\t';

// The slots of a directory; nothing when the file is missing or not in the layout
// above (the directory then lists in name order).
std::optional<std::vector<std::string>> read_order_slots(const std::filesystem::path& directory);
// Replaces the slot file at once (written beside it and renamed over it). False
// when it could not be written; the listing then falls back to name order.
bool write_order_slots(const std::filesystem::path& directory, const std::vector<std::string>& slots);

// Names of the visible entries of a host directory (not beginning with "."), as
// the directory holds them, in no particular order.
std::vector<std::string> visible_host_names(const std::filesystem::path& directory);

// Puts names in DOS order: those in the slots first, in slot order, then the rest
// in name order (upper-cased, then as stored). Stale slots are skipped.
std::vector<std::string> order_names(std::vector<std::string> names,
                                     const std::optional<std::vector<std::string>>& slots);

// Names kept one after another in one text (a directory's names cost about
// their length each, not a string object).
struct NameList {
  std::string text;
  std::vector<uint32_t> ends;  // name i ends at ends[i], starts at ends[i - 1] (0 for the first)
  size_t size() const { return ends.size(); }
  std::string_view operator[](size_t i) const {
    const uint32_t start = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(start, ends[i] - start);
  }
  void push_back(std::string_view name) {
    text.append(name);
    ends.push_back(static_cast<uint32_t>(text.size()));
  }
  // Room for the names of a directory whose size on the host is `directory_bytes`
  // (each entry takes at least its name and a few bytes more there), so that a
  // large directory's names are not copied while they are read. What is
  // reserved and not filled is not touched.
  void reserve_for_directory(uint64_t directory_bytes) {
    constexpr uint64_t most = 64u << 20;
    const uint64_t bytes = directory_bytes < most ? directory_bytes : most;
    text.reserve(static_cast<size_t>(bytes));
    ends.reserve(static_cast<size_t>(bytes / 12));
  }
};

// The DOS order of a directory's names: the numbers of the names in the order
// `order_names` gives, from its slot file (or what the server remembers of it
// while the file is as it left it).
std::vector<uint32_t> directory_order(const std::filesystem::path& directory, const NameList& names);

// Records a name the server has just created in `directory`: it takes the first
// free slot (empty or stale), else a new one at the end. When the directory has
// no slot file yet, its other entries are first given slots in name order, so
// they keep listing before the new name.
//
// `time_before` is the directory's modification time just before the name was
// created. When it shows that nothing changed the directory since the server's
// last record there, the slots kept from that record are used and a new slot at
// the end is appended as one line, so a create costs the same however many names
// the directory holds; otherwise the slot file and the directory are read again.
void order_note_created(const std::filesystem::path& directory, const std::string& name,
                        const std::optional<std::timespec>& time_before = std::nullopt);
// Frees the slot of a removed name (one edit line appended).
// The directory changed in a way that moves no slot (a hidden name of the
// server's own came or went, or a file was replaced by a rename over it); a
// record that was current at `time_before` stays current.
void order_note_unchanged(const std::filesystem::path& directory,
                          const std::optional<std::timespec>& time_before);
// `time_before` as for a create: the directory's time just before the removal.
void order_note_removed(const std::filesystem::path& directory, const std::string& name,
                        const std::optional<std::timespec>& time_before = std::nullopt);
// Frees the slots of names removed one after another (each one edit line).
void order_note_removed(const std::filesystem::path& directory, const std::vector<std::string>& names);
// A rename inside one directory: the new name takes the old name's slot (a name
// without a slot stays in name order). When the new name already had a slot (a
// rename over it), that slot is kept and the old one freed.
void order_note_renamed(const std::filesystem::path& directory, const std::string& from,
                        const std::string& to, const std::optional<std::timespec>& time_before = std::nullopt);

}  // namespace orbix
