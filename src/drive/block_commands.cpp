// Block commands of the command channel: "U1", "U2" and the "B-" family.
#include "drive/block_commands.h"

#include "core/server.h"
#include "drive/status_messages.h"

namespace orbix {

// Not built yet: answers as an unknown command does.
void block_command(Server& s, const std::string& command) {
  (void)command;
  set_status_syntax(s);
}

}  // namespace orbix
