// Block commands of the command channel: "U1", "U2" and the "B-" family.
#pragma once

#include <string>

namespace orbix {

struct Server;

void block_command(Server& s, const std::string& command);

}  // namespace orbix
