// The command channel's "NET:" commands: logon, logoff, default user, file and client classes.
#include "config/net_commands.h"

#include "core/server.h"
#include "drive/status_messages.h"

namespace orbix {

// Not built yet: answers as an unknown command does.
void net_command(Server& s, const std::string& command) {
  (void)command;
  set_status_syntax(s);
}

}  // namespace orbix
