// The read-counting clock wait and the settle time shared by the backends over real registers.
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

DataSettle::Last* DataSettle::find(uint16_t data_register) {
  for (int i = 0; i < used_; ++i)
    if (last_[i].data_register == data_register) return &last_[i];
  if (used_ == 4) return nullptr;
  last_[used_].data_register = data_register;
  return &last_[used_++];
}

void DataSettle::written(uint16_t data_register, uint8_t value) {
  if (Last* last = find(data_register)) {
    last->value = value;
    last->time = std::chrono::steady_clock::now();
  }
}

void DataSettle::wait(uint16_t data_register, uint8_t value) {
  const Last* last = find(data_register);
  if (!last || last->value == value) return;
  const SteadyTime until = last->time + settle_;
  while (std::chrono::steady_clock::now() < until) {
  }
}

}  // namespace orbix
