// The scripted port backend of the tests: status values handed out per read, data writes recorded.
#include "platform/scripted_ports.h"

namespace orbix {

uint8_t ScriptedPorts::read_status(uint16_t status_register) {
  ++status_reads[status_register];
  if (on_read) return on_read(status_register);
  auto it = status_script.find(status_register);
  if (it == status_script.end() || it->second.empty()) return idle_status;
  const uint8_t value = it->second.front();
  // The last value of a queue stays and repeats.
  if (it->second.size() > 1) it->second.pop_front();
  return value;
}

void ScriptedPorts::write_data(uint16_t data_register, uint8_t value) {
  data_writes[data_register].push_back(value);
  if (on_write) on_write(data_register, value);
}

void ScriptedPorts::io_out(uint16_t address, uint8_t value) { io_writes.emplace_back(address, value); }

ClockWaitResult ScriptedPorts::wait_clock(uint16_t status_register, bool level, uint64_t max_failed_reads,
                                          SteadyTime deadline) {
  if (on_wait_clock) on_wait_clock(status_register);
  return wait_clock_by_reads(*this, status_register, level, max_failed_reads, deadline);
}

uint8_t ScriptedPorts::last_data(uint16_t data_register) const {
  auto it = data_writes.find(data_register);
  return it == data_writes.end() || it->second.empty() ? 0 : it->second.back();
}

}  // namespace orbix
