// The command channel's "NET:" commands: logon, logoff, default user, file and client classes.
#pragma once

#include <string>

namespace orbix {

struct Server;

void net_command(Server& s, const std::string& command);

}  // namespace orbix
