// The emulated C64 at the terminal: its screen drawn live, the terminal's keys typed into it, at real-time speed.
#pragma once

#include "c64/c64_machine.h"

namespace orbix::vc {

struct TerminalSession {
  double speed = 1.0;  // times a real C64's speed
  bool warp = false;   // as fast as the host allows
};

// Runs the machine at the terminal until the user ends the session (Ctrl-X)
// or the processor stops: draws the 40 x 25 screen with its colours whenever
// it changes, types the keys (RETURN, DEL, the cursor keys, F1..F8, ESC for
// RUN/STOP, Page Up for RESTORE, Home for CLR/HOME), keeps to `speed` and
// sleeps between frames. Returns false when standard input or output is not
// a terminal.
bool run_at_terminal(c64::C64& m, const TerminalSession& session);

}  // namespace orbix::vc
