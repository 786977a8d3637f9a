// Who may read and write which PC files: class levels, the server's own files, locked and classed files.
#pragma once

#include <string>

namespace orbix {

struct Server;

// Class levels: user_class_level in config/users.h.

// Whether a PC name is one of the server's own files, which only a MASTER
// user may read ("ORBIX." names) or write (any name beginning "ORBIX").
bool is_server_file_for_reading(const std::string& pc_name);
bool is_server_file_for_writing(const std::string& pc_name);
// Only the file name itself counts, whatever path or drive comes before it: the
// name after the last "\\", "/" or ":", in upper case.
std::string final_name(const std::string& pc_name);

// Whether a PC name taken from a request is a plain name in the working
// directory: not empty, not "." or "..", and without ":", "\" or "/".
bool is_plain_pc_name(const std::string& pc_name);

// What protects an existing PC file from being replaced.
enum class ReplaceProtection { none, locked, class_too_high };
ReplaceProtection replace_protection(Server& s, const std::string& pc_name);

}  // namespace orbix
