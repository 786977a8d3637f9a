// The client's side of the byte handshake over a cable slot (virtual clients, test peers, benchmarks).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/cable.h"

namespace orbix {

// Sends one byte to the server (which receives it with link_poll_byte or
// link_receive_byte): four bit pairs, least significant first, each put on the
// acknowledge and busy lines with the clock at 1, 0, 1, 0, each answered by the
// server's acknowledge pattern. False when the server did not answer in `timeout`.
bool peer_send_byte(CableClient& client, uint8_t b, std::chrono::nanoseconds timeout);

// Receives one byte the server sends with link_send_byte: raise the clock, take
// the low nibble when the nibble flag is set, lower the clock, take the high
// nibble when the flag is clear. Nothing when the server did not answer in `timeout`.
std::optional<uint8_t> peer_receive_byte(CableClient& client, std::chrono::nanoseconds timeout);

}  // namespace orbix
