// DOS order of a host directory: the hidden slot file of the names the server created, in the slots they took.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbix {

// Whether two file times are the same to the nanosecond.
inline bool same_time(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The hidden file in each host directory that keeps the slots.
inline constexpr const char* order_file_name = ".orbix-order";

// Layout of the slot file: a first line "ORBIX-ORDER 1", then one line per slot
// holding a host name, or nothing for a free slot. Lines end in LF.
inline constexpr const char* order_file_header = "ORBIX-ORDER 1";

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
std::vector<std::string> order_names(const std::vector<std::string>& names,
                                     const std::optional<std::vector<std::string>>& slots);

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
// The same for names created one after another in `directory` (`time_before`
// taken before the first of them), with at most one write of the slot file.
void order_note_created(const std::filesystem::path& directory, const std::vector<std::string>& names,
                        const std::optional<std::timespec>& time_before);
// Frees the slot of a removed name.
void order_note_removed(const std::filesystem::path& directory, const std::string& name);
// Frees the slots of removed names, with one write of the slot file for all of them.
void order_note_removed(const std::filesystem::path& directory, const std::vector<std::string>& names);
// A rename inside one directory: the new name takes the old name's slot (a name
// without a slot stays in name order). When the new name already had a slot (a
// rename over it), that slot is kept and the old one freed.
void order_note_renamed(const std::filesystem::path& directory, const std::string& from,
                        const std::string& to);

}  // namespace orbix
