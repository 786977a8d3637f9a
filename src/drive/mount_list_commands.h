// The mount-list commands "HLA" (add), "HLL" (lock toggle), "HLS" (scratch), "HLR" (read an entry).
#pragma once

#include <string>

namespace orbix {

struct Server;

void mount_list_command(Server& s, const std::string& command);

}  // namespace orbix
