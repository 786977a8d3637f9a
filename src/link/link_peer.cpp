// The client's side of the byte handshake over a cable slot: the mirror image of the server's link.
#include "link/link_peer.h"

#include "link/handshake.h"

namespace orbix {

namespace {

using std::chrono::steady_clock;

// Waits until the data lines satisfy `wanted`; the value, or nothing at `end`.
template <typename Wanted>
std::optional<uint8_t> wait_data(CableClient& client, Wanted wanted, SteadyTime end) {
  uint8_t d = client.read_data();
  while (!wanted(d)) {
    const auto now = steady_clock::now();
    if (now >= end) return std::nullopt;
    auto next = client.wait_data_change(d, end - now);
    if (!next) return std::nullopt;
    d = *next;
  }
  return d;
}

}  // namespace

bool peer_send_byte(CableClient& client, uint8_t b, std::chrono::nanoseconds timeout) {
  const auto end = steady_clock::now() + timeout;
  for (int step = 0; step < 4; ++step) {
    const unsigned pair = (b >> (2 * step)) & 3;
    const auto& s = handshake::receive_steps[step];
    client.set_lines(s.clock_level, (pair & 1) != 0, (pair & 2) != 0);
    // After the last step a server that polls again may show "ready" at once.
    auto answered = [&](uint8_t d) { return d == s.ack_pattern || (step == 3 && d == handshake::server_ready); };
    if (!wait_data(client, answered, end)) return false;
  }
  return true;
}

std::optional<uint8_t> peer_receive_byte(CableClient& client, std::chrono::nanoseconds timeout) {
  const auto end = steady_clock::now() + timeout;
  auto flag_set = [](uint8_t d) { return (d & handshake::nibble_flag) != 0; };
  client.set_lines(true, false, false);
  auto low = wait_data(client, flag_set, end);
  if (!low) return std::nullopt;
  client.set_lines(false, false, false);
  auto high = wait_data(client, [&](uint8_t d) { return !flag_set(d); }, end);
  if (!high) return std::nullopt;
  return static_cast<uint8_t>((*low >> 4) | (*high & 0xF0));
}

}  // namespace orbix
