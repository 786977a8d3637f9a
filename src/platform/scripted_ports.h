// A port backend for tests: scripted status values, recorded data writes, counted reads.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/ports.h"

namespace orbix {

class ScriptedPorts : public ParallelPorts {
 public:
  // Status values per status register, handed out one per read; when a queue runs
  // dry its last value repeats (`idle_status` when it never had one).
  std::map<uint16_t, std::deque<uint8_t>> status_script;
  uint8_t idle_status = 0x00;
  // When set, asked for every status read instead of the script (a peer model).
  std::function<uint8_t(uint16_t status_register)> on_read;
  // When set, told of every data write (after it is recorded).
  std::function<void(uint16_t data_register, uint8_t value)> on_write;
  // When set, told when a wait for the clock begins (before its reads).
  std::function<void(uint16_t status_register)> on_wait_clock;

  std::map<uint16_t, std::vector<uint8_t>> data_writes;  // per data register, in order
  std::map<uint16_t, uint64_t> status_reads;              // per status register
  std::vector<std::pair<uint16_t, uint8_t>> io_writes;    // io_out calls

  uint8_t read_status(uint16_t status_register) override;
  void write_data(uint16_t data_register, uint8_t value) override;
  void io_out(uint16_t address, uint8_t value) override;
  // Counts reads exactly (the wait of real registers); a deadline is honoured too.
  ClockWaitResult wait_clock(uint16_t status_register, bool level, uint64_t max_failed_reads,
                             SteadyTime deadline) override;

  // The last value written to a data register (0 when none).
  uint8_t last_data(uint16_t data_register) const;
};

}  // namespace orbix
