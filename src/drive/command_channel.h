// The command channel: framing of the command buffer and the dispatch of the drive commands.
#pragma once

#include <span>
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

// A command family: the first character of a command and the part that serves
// it. Every command goes through this table, so it lists every command the
// client can give (the audits read it).
struct CommandFamily {
  char letter;
  const char* what;
  void (*run)(Server& s, const std::string& command);
};
std::span<const CommandFamily> command_families();

// Executes one command (without its CR) for the current client.
void execute_command(Server& s, const std::string& command);

}  // namespace orbix
