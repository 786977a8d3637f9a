// The byte handshake on the wire: nibble encodings, acknowledge patterns and line levels of both sides.
#pragma once

#include <cstdint>

namespace orbix::handshake {

// Sending a byte: two data-register values, the first presented while the client
// holds its clock high, the second after the clock fell.
inline constexpr uint8_t nibble_flag = 0x08;
inline constexpr uint8_t low_nibble_value(uint8_t b) { return static_cast<uint8_t>((b & 0x0F) << 4 | nibble_flag); }
inline constexpr uint8_t high_nibble_value(uint8_t b) { return static_cast<uint8_t>(b & 0xF0); }

// Receiving a byte: four steps, least significant bit pair first. In each the
// client sets its clock to `clock_level`, the server takes the even bit from the
// acknowledge line and the odd bit from the busy line, then answers `ack_pattern`.
struct ReceiveStep {
  bool clock_level;
  uint8_t ack_pattern;
};
inline constexpr ReceiveStep receive_steps[4] = {{true, 0x50}, {false, 0x20}, {true, 0x60}, {false, 0x10}};

// The server is waiting for a request.
inline constexpr uint8_t server_ready = 0x80;

}  // namespace orbix::handshake
