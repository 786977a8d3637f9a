// The state of a load or save block transfer that outlives single calls: block count, timing, burst switch.
#pragma once

#include <cstdint>

namespace orbix {

struct TransferState {
  uint16_t block_counter = 0;
  double start_time = 0;              // seconds since midnight when the transfer began
  double transfer_speed = 0;          // bytes per second of the last load
  bool burst_active = false;          // burst_on ran for the load in progress
  bool saved_percentage_display = false;
  bool saved_address_display = false;
};

}  // namespace orbix
