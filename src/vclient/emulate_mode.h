// orbix-vc --emulate: an emulated C64 running its ROMs on a cable slot in place of the virtual client's model.
#pragma once

#include <iosfwd>

namespace orbix::vc {

// True when the options before the command include --emulate.
bool wants_emulation(int argc, char** argv);

// The whole program in emulation mode: reads the command line, boots the
// machine, types, runs and prints the screen. Returns the exit status: 0 done,
// 2 a usage error or unusable ROMs or program files, 3 the awaited text did not
// appear (also: the machine did not boot, its processor stopped, or the cable
// could not be attached).
int run_emulation(int argc, char** argv, std::ostream& out);

}  // namespace orbix::vc
