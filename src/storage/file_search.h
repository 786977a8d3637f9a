// File search in the current PC directory by Commodore name, PC file sizes, directory normalising.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace orbix {

struct Server;

// The file number `find_replace_target` reads headers with.
inline constexpr int search_file_number = 1;

// The files of the current PC directory in DOS order (normal, read-only, hidden
// and system files; no subdirectories).
std::vector<DosDirEntry> scan_directory(Server& s);

// Finds the PC file for `request_name` (a pattern list) and `request_type` in the
// current PC directory through the file-information cache. Sets `resolved_name`
// ("" = not found), `resolved_type_code` and `request_type`.
void resolve_name(Server& s);

// The file an "@" save replaces: like `resolve_name`, but reading the headers
// itself. When nothing matches, the exact PC name if it exists, else a new PC name.
void find_replace_target(Server& s);

// Size of a PC file (a leading "\" means from the root, else the current PC
// directory); 0 when not found. A name with wildcards names no file.
int64_t pc_file_size(Server& s, std::string_view name);

// Removes the parent steps "\..", "\" + byte 31 and "\_" (each a whole
// component) from a directory text; "" becomes "\".
std::string normalize_directory(std::string_view directory);
// Rewrites the current PC directory that way.
void normalize_directory(Server& s);

}  // namespace orbix
