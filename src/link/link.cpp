// Byte and sector transfer with the client of the current port over the clocked parallel-port handshake.
#include "link/link.h"

#include <algorithm>
#include <chrono>

#include "core/server.h"
#include "link/handshake.h"

namespace orbix {

namespace {

using handshake::receive_steps;

// The latest moment the client may finish the byte that starts now.
SteadyTime stall_deadline(const Server& s) {
  if (!(s.link_stall_seconds > 0)) return no_deadline;
  const double seconds = std::min(s.link_stall_seconds, 1e9);
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// A wait of the operations that have no time-out of their own: bounded by the stall limit.
void wait_clock_or_stall(ParallelPorts& ports, uint16_t status_register, bool level, SteadyTime deadline) {
  if (ports.wait_clock(status_register, level, no_read_budget, deadline).outcome != ClockWaitOutcome::level_seen)
    throw LinkStalled();
}

// The two bits of a receive step, each from its own read: acknowledge as read,
// busy as its line level (the register shows it inverted).
uint8_t take_bit_pair(ParallelPorts& ports, uint16_t status_register) {
  const uint8_t even = (ports.read_status(status_register) & status_ack) ? 1 : 0;
  const uint8_t odd = (ports.read_status(status_register) & status_busy) ? 0 : 1;
  return static_cast<uint8_t>(even | odd << 1);
}

void send_byte_on(ParallelPorts& ports, uint16_t status_register, uint8_t b, SteadyTime deadline) {
  const uint16_t data_register = static_cast<uint16_t>(status_register - 1);
  wait_clock_or_stall(ports, status_register, true, deadline);
  ports.write_data(data_register, handshake::low_nibble_value(b));
  wait_clock_or_stall(ports, status_register, false, deadline);
  ports.write_data(data_register, handshake::high_nibble_value(b));
}

// The four steps of a received byte; `wait_step` answers whether the clock
// reached the level of the step (false ends the byte with -1).
template <typename WaitStep>
int receive_steps_on(ParallelPorts& ports, uint16_t data_register, uint16_t status_register, WaitStep wait_step) {
  uint8_t b = 0;
  for (int step = 0; step < 4; ++step) {
    if (!wait_step(receive_steps[step].clock_level)) return -1;
    b = static_cast<uint8_t>(b | take_bit_pair(ports, status_register) << (2 * step));
    ports.write_data(data_register, receive_steps[step].ack_pattern);
  }
  return b;
}

uint8_t receive_byte_on(ParallelPorts& ports, uint16_t status_register, SteadyTime deadline) {
  return static_cast<uint8_t>(
      receive_steps_on(ports, static_cast<uint16_t>(status_register - 1), status_register, [&](bool level) {
        wait_clock_or_stall(ports, status_register, level, deadline);
        return true;
      }));
}

// A polled byte: the server shows it is ready, then receives.
template <typename WaitStep>
int poll_byte(Server& s, WaitStep wait_step) {
  ParallelPorts& ports = *s.platform.ports;
  ports.write_data(s.current_data_register, handshake::server_ready);
  return receive_steps_on(ports, s.current_data_register, s.current_status_register, wait_step);
}

bool is_kick_key(const std::optional<Key>& key) { return key && (key->ascii == 'K' || key->ascii == 'k'); }

}  // namespace

void link_send_byte(Server& s, uint8_t b) {
  send_byte_on(*s.platform.ports, s.current_status_register, b, stall_deadline(s));
  ++s.link_bytes;
}

void link_send_string(Server& s, std::string_view bytes) {
  for (char c : bytes) link_send_byte(s, static_cast<uint8_t>(c));
}

uint8_t link_receive_byte(Server& s) {
  const uint8_t b = receive_byte_on(*s.platform.ports, s.current_status_register, stall_deadline(s));
  ++s.link_bytes;
  return b;
}

int link_poll_byte(Server& s) {
  ParallelPorts& ports = *s.platform.ports;
  const int b = poll_byte(s, [&](bool level) {
    return ports.wait_clock(s.current_status_register, level, s.link_timeout, no_deadline).outcome ==
           ClockWaitOutcome::level_seen;
  });
  if (b >= 0) ++s.link_bytes;
  return b;
}

int link_poll_byte_interruptible(Server& s) {
  ParallelPorts& ports = *s.platform.ports;
  const uint64_t slice = ports.key_check_reads();
  Clock* clock = s.platform.clock;
  const auto since = clock ? clock->monotonic() : std::chrono::steady_clock::time_point{};
  const auto limit = std::chrono::duration<double>(s.input_idle_seconds);
  return poll_byte(s, [&](bool level) {
    for (;;) {
      if (ports.wait_clock(s.current_status_register, level, slice, no_deadline).outcome ==
          ClockWaitOutcome::level_seen)
        return true;
      if (s.platform.keyboard && is_kick_key(s.platform.keyboard->read_key())) return false;
      const bool stopping = s.stop_signal && *s.stop_signal;
      if (stopping || (clock && clock->monotonic() - since > limit)) throw LinkStalled();
    }
  });
}

void link_send_sector(Server& s, const uint8_t* buffer, uint16_t status_register) {
  ParallelPorts& ports = *s.platform.ports;
  for (int i = 0; i < 254; ++i) send_byte_on(ports, status_register, buffer[i], stall_deadline(s));
  s.link_bytes += 254;
}

void link_receive_sector(Server& s, uint8_t* buffer, uint16_t status_register) {
  ParallelPorts& ports = *s.platform.ports;
  for (int i = 0; i < 256; ++i) buffer[i] = receive_byte_on(ports, status_register, stall_deadline(s));
  s.link_bytes += 256;
}

}  // namespace orbix
