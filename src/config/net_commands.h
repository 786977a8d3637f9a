// The command channel's "NET:" commands: logon, logoff, default user, file and client classes.
#pragma once

#include <string>

namespace orbix {

struct Server;

// Runs one "NET:" command (the whole command text, "NET:" included) for the
// current client and sets its status. A "VISITOR" uses none while visitor logons
// are not allowed; "NONE" cannot log on; DEFUSER, FILECLASS and CLASS are for
// "MASTER" only. Refused and unknown subcommands change nothing, not even the status.
void net_command(Server& s, const std::string& command);

}  // namespace orbix
