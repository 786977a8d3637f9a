// The user-port cable as signal levels: the slot's client lines from port B, port B's inputs from the server's data lines.
#include "c64/user_port_wiring.h"

#include "platform/cable_layout.h"
#include "platform/ports.h"

namespace orbix::c64 {

namespace {

// The cable slot records the client's lines by the PC status bit they reach.
uint32_t cable_line_of_status_bit(int bit) {
  const unsigned mask = 1u << bit;
  if (mask == status_clock) return cable::line_clock;
  if (mask == status_ack) return cable::line_ack;
  if (mask == status_busy) return cable::line_busy;
  return 0;
}

}  // namespace

uint32_t cable_lines_of_port_b(uint8_t port_b_pins) {
  uint32_t lines = 0;
  for (const UserPortWire& w : user_port_wiring)
    if (w.direction == WireDirection::from_c64 && (port_b_pins & (1u << w.port_b_bit)))
      lines |= cable_line_of_status_bit(w.pc_register_bit);
  return lines;
}

uint8_t port_b_inputs_of_cable_data(uint8_t data) {
  uint8_t in = static_cast<uint8_t>(~port_b_cable_inputs);
  for (const UserPortWire& w : user_port_wiring)
    if (w.direction == WireDirection::to_c64 && (data & (1u << w.pc_register_bit)))
      in = static_cast<uint8_t>(in | (1u << w.port_b_bit));
  return in;
}

}  // namespace orbix::c64
