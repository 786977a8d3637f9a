// The DOS command line's switches: /P, /A, /D (and /C, the cache size read earlier), the usage text.
#pragma once

namespace orbix {

struct Server;

// Switches the display flags on for "/P", "/A", "/D" anywhere on the command line
// ("/C" is accepted without effect here). Any other "/" prints the usage text and
// gives false: the program ends.
bool read_command_line(Server& s);

}  // namespace orbix
