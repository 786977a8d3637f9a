// Running the emulated C64 frame by frame, sleeping while its program only waits for the server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "c64/c64_machine.h"

namespace orbix::c64 {

// A frame with at least this many reads of port B, all of them alike and the
// lines unchanged, is a program waiting on the cable.
inline constexpr uint32_t waiting_reads_per_frame = 64;

// Runs at most `budget` cycles, in frames. After each frame `done` (when given)
// is asked; its true ends the run. `each_instruction` (when given) is called
// after every instruction and may act on the machine (raise an NMI, note a line
// change); its true ends the run at once, at that instruction boundary (a
// routine has returned to its caller). A frame in which the program only waited
// on the cable is followed by a sleep until the frame's real time (about 20 ms)
// is over or the server writes the data lines, so that waiting costs no
// processor and the program keeps real time while it waits: a time limit of its
// own (the absent server's) is then as long as on a real C64, whatever the
// host's speed. Returns true when `done` or `each_instruction` answered true,
// false when the budget ran out or the processor stopped.
bool run_machine(C64& m, uint64_t budget, const std::function<bool(const C64&)>& done = {},
                 const std::function<bool(C64&)>& each_instruction = {});

// The cycles allowed for booting to BASIC's "READY.".
inline constexpr uint64_t boot_cycles = 20'000'000;

// Powers on and runs until the screen shows "READY." and BASIC waits for input
// (the keyboard buffer is then read); false when it did not within boot_cycles.
bool boot_to_basic(C64& m);

}  // namespace orbix::c64
