// PC names for new ORB files, generated from Commodore names.
#pragma once

#include <string>

namespace orbix {

struct Server;

// The filtered stem of a Commodore name: upper case, blanks at both ends
// removed, only "0".."9" and "A".."Z" kept, at most 8 characters.
std::string pc_name_stem(const std::string& commodore_name);

// A free PC name for a new ORB file in the current PC directory: the stem
// + ".ORB", shortened by up to three characters while taken (not below "AAA"),
// else the first free hexadecimal number + ".ORB". "" when every candidate is
// taken.
std::string make_pc_name(Server& s, const std::string& commodore_name);

}  // namespace orbix
