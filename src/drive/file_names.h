// Commodore file names: type suffixes, "@" and "$", drive and partition prefixes, paths.
#pragma once

#include <string>

namespace orbix {

struct Server;

// Whether a name is a record transfer of the virtual-memory service: it begins
// "VMR;" and carries binary values after it, so nothing of the name syntax
// applies to it.
bool is_record_transfer_name(const std::string& name);

// Splits `request_name` into the bare name and the request's name fields (type
// text and flags, type filter, record length, replace, directory and path flags,
// secondary address), resolves its prefix and walks its path.
void parse_file_name(Server& s);

// Handles a drive or partition prefix ending in ":" at the front of `name`
// (which keeps the text after it): may change the working PC directory and drive
// and the client's partition name; may set "74, DRIVE NOT READY,00,00" and
// client error 9.
void resolve_prefix(Server& s, std::string& name);

// Moves the working PC directory along the leading directory parts of `name`
// ("/" and "\" alike, "_" and ".." one level up, a leading separator from the
// root); stops at the first part that is no directory, which stays in `name`.
void walk_path(Server& s, std::string& name);

// Whether `name` is a PC directory of the working PC directory.
bool is_directory_name(Server& s, const std::string& name);

// Whether PC drive `drive` (0 = A:) is ready; when not, the status becomes
// "74, DRIVE NOT READY,00,00" (the request itself goes on).
bool drive_ready(Server& s, int drive);

}  // namespace orbix
