// The client's side of the link over the virtual cable: clock, bit pairs, acknowledge patterns, nibbles.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "platform/cable.h"

namespace orbix::vc {

// Thrown when the server does not take or give a byte within the time limit.
struct ServerSilent : std::runtime_error {
  ServerSilent() : std::runtime_error("the server did not answer") {}

 protected:
  explicit ServerSilent(const char* what) : std::runtime_error(what) {}
};

// Thrown when the server goes back to polling in the middle of a request (it
// dropped the request: this client was stopped for longer than it waits): the
// rest of the request must not be sent, it would arrive as a request of its own.
struct RequestDropped : ServerSilent {
  RequestDropped() : ServerSilent("the server dropped the request in the middle of it") {}
};

class ClientLink {
 public:
  ClientLink(CableClient& cable, std::chrono::nanoseconds timeout) : cable_(cable), timeout_(timeout) {}

  // Sends one byte; throws ServerSilent when the server does not take it in time.
  // The first byte of a request waits for the server's ready pattern 0x80 with the
  // clock low first, so that an acknowledge pattern left on the lines by an earlier
  // exchange is never taken for the answer to this byte.
  // A byte is never delivered twice: after the last pair the ready pattern 0x80
  // starts the byte anew only when it proves that the server gave the byte up.
  // Only the first byte of a request starts anew so: a later byte given up means
  // the server dropped the request (RequestDropped).
  void send_byte(uint8_t b, bool request_start = false);
  // Receives one byte the server is known to send; throws ServerSilent, or
  // RequestDropped when the server goes back to polling instead.
  uint8_t receive_byte();
  // Receives a byte only if the server sends one: nothing when it goes back to
  // polling (its ready pattern 0x80) or stays silent for `wait`.
  std::optional<uint8_t> receive_if_any(std::chrono::nanoseconds wait);

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  // What the server did with a pair: took it, gave the byte up (it polls again),
  // or nothing before the deadline.
  enum class Answer { taken, given_up, silent };
  Answer wait_acknowledge(int step, Deadline deadline);
  Answer wait_last_acknowledge(std::chrono::steady_clock::time_point presented, Deadline deadline);
  void set_lines(bool clock, bool ack, bool busy);
  // Waits until `accept` holds for the data lines; the accepted value, or nothing
  // at the deadline.
  template <typename Accept>
  std::optional<uint8_t> wait_for(Accept accept, Deadline deadline);
  std::optional<uint8_t> receive_until(Deadline deadline, bool stop_on_ready);
  // With the clock low, waits until the server polls (0x80) and has stayed at it
  // for a moment; false at the deadline.
  bool wait_for_poll(Deadline deadline);

  // The lines show the ready pattern written after the last byte received.
  bool server_polls();

  CableClient& cable_;
  std::chrono::nanoseconds timeout_;
  bool clock_ = false, ack_ = false, busy_ = false;
  // The server's write count of the high nibble of the last byte received (none
  // after a byte sent).
  std::optional<uint32_t> high_nibble_write_;
  // The server's write count when the clock last fell after it was raised for a
  // byte that did not come: a poll begun before may have taken that clock for a
  // first pair, so the next request waits for a ready pattern written later.
  std::optional<uint32_t> fell_unanswered_;
};

}  // namespace orbix::vc
