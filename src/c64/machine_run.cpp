// The frame loop: instructions, the end-of-frame checks, and the sleep of a program that waits on the cable.
#include "c64/machine_run.h"

#include <chrono>
#include <thread>

#include "c64/screen_text.h"

namespace orbix::c64 {

namespace {

using Clock = std::chrono::steady_clock;

const auto frame_duration = std::chrono::nanoseconds(static_cast<int64_t>(cycles_per_frame * 1e9 / pal_clock_hz));

bool waited_on_cable(const CableWatch& w) { return w.port_b_reads >= waiting_reads_per_frame && !w.port_b_changed; }

// Sleeps until `until`, or until the server writes the data lines again since
// the program's last read.
void sleep_for_server(C64& m, Clock::time_point until) {
  const auto now = Clock::now();
  if (now >= until) return;
  if (m.cable)
    m.cable->wait_data_write(m.watch.last_data_writes, until - now);
  else
    std::this_thread::sleep_until(until);
}

}  // namespace

bool run_machine(C64& m, uint64_t budget, const std::function<bool(const C64&)>& done,
                 const std::function<bool(C64&)>& each_instruction) {
  const uint64_t end = m.cpu.cycles + budget;
  while (m.cpu.cycles < end && !m.cpu.stopped()) {
    const auto frame_start = Clock::now();
    const uint64_t frame_end = std::min(end, m.cpu.cycles + cycles_per_frame);
    m.watch.port_b_reads = 0;
    m.watch.port_b_changed = false;
    while (m.cpu.cycles < frame_end) {
      if (step_machine(m) == 0) break;
      if (each_instruction && each_instruction(m)) return true;
    }
    if (done && done(m)) return true;
    if (waited_on_cable(m.watch)) {
      ++m.watch.idle_frames;
      sleep_for_server(m, frame_start + frame_duration);
    }
  }
  return false;
}

bool boot_to_basic(C64& m) {
  power_on(m);
  return run_machine(m, boot_cycles, [](const C64& c) { return screen_shows(c, "READY."); });
}

}  // namespace orbix::c64
