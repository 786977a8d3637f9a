// The read-counting clock wait shared by the backends over real registers.
#include "platform/ports.h"

namespace orbix {

ClockWaitResult wait_clock_by_reads(ParallelPorts& ports, uint16_t status_register, bool level,
                                    uint64_t max_failed_reads, SteadyTime deadline) {
  ClockWaitResult result;
  const bool timed = deadline != no_deadline;
  for (;;) {
    const bool seen = (ports.read_status(status_register) & status_clock) != 0;
    if (seen == level) return result;
    ++result.failed_reads;
    if (result.failed_reads > max_failed_reads) {
      result.outcome = ClockWaitOutcome::budget_spent;
      return result;
    }
    // Looking at the clock costs a little; do it every 1024 reads only.
    if (timed && (result.failed_reads & 1023) == 0 && std::chrono::steady_clock::now() >= deadline) {
      result.outcome = ClockWaitOutcome::deadline_hit;
      return result;
    }
  }
}

}  // namespace orbix
