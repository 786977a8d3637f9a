// The command channel: framing of the command buffer and the dispatch of the drive commands.
#pragma once

#include <string>

namespace orbix {

struct Server;

// How the command buffer came to be run: `as_written` after a byte written to
// the command channel or its CLOSE (only a command ended by CR runs, and a
// record-position command once its five characters are there); `complete` when
// the buffer holds a whole command (OPEN with a name, TALK, which appended the
// CR, and the "X" "D" "W" request).
enum class CommandEnd { as_written, complete };

// Runs the current client's command buffer when it holds a command.
void run_command(Server& s, CommandEnd end);

// Executes one command (without its CR) for the current client.
void execute_command(Server& s, const std::string& command);

}  // namespace orbix
