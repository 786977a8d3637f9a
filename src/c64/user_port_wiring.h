// The cable between a PC parallel connector and the C64 user port: which PC line meets which CIA 2 port B bit.
#pragma once

#include <cstdint>

namespace orbix::c64 {

// Which way a wire carries its signal.
enum class WireDirection {
  to_c64,    // the PC drives it (a data line), the C64 reads it on an input bit
  from_c64,  // the C64 drives it from an output bit, the PC reads it in its status register
  ground,    // signal ground of both sides
};

// One wire of the cable. A PC line is named by its pin on the 25-pin connector
// and the register bit the PC program sees; a user-port line by its contact
// letter or number on the C64's edge connector and its CIA 2 port B bit.
struct UserPortWire {
  const char* pc_pins;        // "5", or "18-25" for the ground pins
  const char* pc_signal;      // the PC line's name
  int pc_register_bit;        // data register bit (to_c64) or status register bit (from_c64); -1 for ground
  const char* user_port_pins; // the user port contact(s)
  const char* c64_signal;     // the C64 line's name
  int port_b_bit;             // CIA 2 port B bit; -1 for ground
  WireDirection direction;
  bool inverted_at_pc;        // the PC's status register shows the inverse of the line's level
  const char* use;            // what the wire carries
};

// The whole cable. The C64 drives port B bits 0..2 (its direction register holds
// them as outputs, $07) and reads bits 3..7; every line is straight (a high line
// is a 1 on both sides) except that the PC's status register shows busy inverted.
inline constexpr UserPortWire user_port_wiring[] = {
    {"5", "D3", 3, "F", "PB3", 3, WireDirection::to_c64, false,
     "nibble flag: 1 while the low nibble of a byte is presented, 0 for the high nibble"},
    {"6", "D4", 4, "H", "PB4", 4, WireDirection::to_c64, false, "nibble bit 0; acknowledge patterns"},
    {"7", "D5", 5, "J", "PB5", 5, WireDirection::to_c64, false, "nibble bit 1; acknowledge patterns"},
    {"8", "D6", 6, "K", "PB6", 6, WireDirection::to_c64, false, "nibble bit 2; acknowledge patterns"},
    {"9", "D7", 7, "L", "PB7", 7, WireDirection::to_c64, false, "nibble bit 3; acknowledge patterns; ready ($80)"},
    {"12", "paper end", 5, "C", "PB0", 0, WireDirection::from_c64, false,
     "the client's clock: every step of a byte waits for its level"},
    {"10", "acknowledge", 6, "D", "PB1", 1, WireDirection::from_c64, false,
     "even bit of each bit pair the client sends"},
    {"11", "busy", 7, "E", "PB2", 2, WireDirection::from_c64, true,
     "odd bit of each bit pair the client sends (the PC reads status bit 7 as its inverse)"},
    {"18-25", "ground", -1, "A, N, 1, 12", "ground", -1, WireDirection::ground, false, "signal ground"},
};

// Lines of either side that the cable leaves unconnected.
inline constexpr const char* pc_pins_not_connected =
    "1 (strobe), 2-4 (D0-D2: the server's data bits 0..2 carry nothing for the client), 13 (select), "
    "14 (autofeed), 15 (error), 16 (init), 17 (select in)";
inline constexpr const char* user_port_pins_not_connected =
    "B (FLAG2), M (PA2), 2 (+5 V), 3 (reset), 4-7 (CNT1, SP1, CNT2, SP2), 8 (PC2), 9 (ATN), 10-11 (9 V AC)";

// The CIA 2 port B bits that the cable drives into the C64 (its inputs) and
// those the C64 drives into the cable (its outputs).
constexpr uint8_t port_b_bits(WireDirection direction) {
  uint8_t bits = 0;
  for (const UserPortWire& w : user_port_wiring)
    if (w.direction == direction) bits = static_cast<uint8_t>(bits | (1u << w.port_b_bit));
  return bits;
}
inline constexpr uint8_t port_b_cable_inputs = port_b_bits(WireDirection::to_c64);
inline constexpr uint8_t port_b_cable_outputs = port_b_bits(WireDirection::from_c64);
// The client program and the documents rely on this split.
static_assert(port_b_cable_inputs == 0xF8 && port_b_cable_outputs == 0x07);

// The cable slot's line bits (clock, acknowledge, busy as levels) for the levels
// on the C64's port B pins, and the port B input levels for the server's data
// lines (port B bits the cable does not drive read high, as the CIA's pull-ups
// leave them).
uint32_t cable_lines_of_port_b(uint8_t port_b_pins);
uint8_t port_b_inputs_of_cable_data(uint8_t data);

}  // namespace orbix::c64
