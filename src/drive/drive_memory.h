// The drive memory read "M-R": the bytes of the drive's memory that client software reads to tell drives apart.
#pragma once

#include <string>

namespace orbix {

struct Server;

// "M-R" + address low + address high + count: the answer replaces the status
// message. Missing bytes read as 0.
void drive_memory_read(Server& s, const std::string& command);

}  // namespace orbix
