// Byte and sector transfer with the client of the current port over the clocked parallel-port handshake.
#include "link/link.h"

#include <algorithm>
#include <chrono>

#include "core/server.h"
#include "link/handshake.h"

namespace orbix {

namespace {

using handshake::receive_steps;

// Now + `seconds`; no deadline for a limit of 0 or less.
SteadyTime seconds_from_now(double seconds) {
  if (!(seconds > 0)) return no_deadline;
  return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(std::min(seconds, 1e9)));
}

// The latest moment the client may finish the byte that starts now.
SteadyTime stall_deadline(const Server& s) { return seconds_from_now(s.link_stall_seconds); }

// What the waits of one request may add up to, in status reads of about a
// microsecond each (the unit of the link timeout; the cable counts time so).
uint64_t request_wait_budget(const Server& s) {
  if (!(s.request_wait_seconds > 0)) return no_read_budget;
  return static_cast<uint64_t>(std::min(s.request_wait_seconds, 1e9) * 1e6);
}

// Counts a wait into the request's total; a request over its limit is dropped.
void count_request_wait(Server& s, uint64_t failed_reads) {
  s.request_wait_reads += failed_reads;
  if (s.request_wait_reads > request_wait_budget(s)) throw LinkStalled();
}

// A wait of the operations that have no time-out of their own: bounded by the
// stall limit and the request's limit, and looking at the stop signal in between.
void wait_clock_or_stall(Server& s, uint16_t status_register, bool level, SteadyTime deadline) {
  ParallelPorts& ports = *s.platform.ports;
  ClockWaitResult r = ports.wait_clock(status_register, level, 0, deadline);
  if (r.outcome == ClockWaitOutcome::level_seen) return;
  for (;;) {
    const SteadyTime look = std::min(deadline, std::chrono::steady_clock::now() + link_look_interval);
    r = ports.wait_clock(status_register, level, no_read_budget, look);
    count_request_wait(s, r.failed_reads);
    if (r.outcome == ClockWaitOutcome::level_seen) return;
    if (stop_requested(s)) throw LinkStopped();
    if (std::chrono::steady_clock::now() >= deadline) throw LinkStalled();
  }
}

// The two bits of a receive step, each from its own read: acknowledge as read,
// busy as its line level (the register shows it inverted).
uint8_t take_bit_pair(ParallelPorts& ports, uint16_t status_register) {
  const uint8_t even = (ports.read_status(status_register) & status_ack) ? 1 : 0;
  const uint8_t odd = (ports.read_status(status_register) & status_busy) ? 0 : 1;
  return static_cast<uint8_t>(even | odd << 1);
}

void send_byte_on(Server& s, uint16_t status_register, uint8_t b, SteadyTime deadline) {
  ParallelPorts& ports = *s.platform.ports;
  const uint16_t data_register = static_cast<uint16_t>(status_register - 1);
  wait_clock_or_stall(s, status_register, true, deadline);
  ports.write_data(data_register, handshake::low_nibble_value(b));
  wait_clock_or_stall(s, status_register, false, deadline);
  ports.write_data(data_register, handshake::high_nibble_value(b));
}

// How a wait for the clock level of a receive step ended.
enum class StepWait { gave_up, at_once, after_waiting };

StepWait step_wait_of(const ClockWaitResult& r) {
  if (r.outcome != ClockWaitOutcome::level_seen) return StepWait::gave_up;
  return r.failed_reads == 0 ? StepWait::at_once : StepWait::after_waiting;
}

bool clock_is(ParallelPorts& ports, uint16_t status_register, bool level) {
  return ((ports.read_status(status_register) & status_clock) != 0) == level;
}

// The four steps of a received byte; `wait_step` waits for the clock level of a
// step (StepWait::gave_up ends the byte with -1).
// In a poll the first acknowledge replaces the ready pattern. A client that
// raised its clock after the ready pattern came has read it; one whose clock was
// already up at the first look (it presents on a ready pattern left on its
// lines, or restarts a byte the server gave up) made no clock edge after it:
// that write is held back like the end of an exchange. Such a clock need not be
// a first pair at all: a client may have raised it to receive a byte that did
// not come, or gone away (leaving the port to the next client) before it saw
// the ready pattern. So the pair is taken only once the client has read the
// ready pattern, and only if the clock is still up then; taken earlier, its
// acknowledge would pass for the acknowledge of the first pair of whatever the
// client (or the next one) presents on that ready pattern, and the byte
// received would begin with a pair never meant for it.
template <typename WaitStep>
int receive_steps_on(ParallelPorts& ports, uint16_t data_register, uint16_t status_register, WaitStep wait_step,
                     bool after_ready = false) {
  uint8_t b = 0;
  for (int step = 0; step < 4; ++step) {
    const bool level = receive_steps[step].clock_level;
    StepWait waited = wait_step(level);
    if (waited == StepWait::gave_up) return -1;
    if (step == 0 && after_ready && waited == StepWait::at_once) {
      ports.wait_data_read(data_register);
      if (!clock_is(ports, status_register, level)) {
        waited = wait_step(level);
        if (waited == StepWait::gave_up) return -1;
      }
    }
    b = static_cast<uint8_t>(b | take_bit_pair(ports, status_register) << (2 * step));
    if (step == 0 && after_ready && waited == StepWait::at_once)
      ports.write_data_after_exchange(data_register, receive_steps[step].ack_pattern);
    else
      ports.write_data(data_register, receive_steps[step].ack_pattern);
  }
  return b;
}

uint8_t receive_byte_on(Server& s, uint16_t status_register, SteadyTime deadline) {
  return static_cast<uint8_t>(receive_steps_on(*s.platform.ports, static_cast<uint16_t>(status_register - 1),
                                               status_register, [&](bool level) {
                                                 wait_clock_or_stall(s, status_register, level, deadline);
                                                 return StepWait::after_waiting;
                                               }));
}

bool clock_up_at(Server& s, uint16_t status_register) {
  return (s.platform.ports->read_status(status_register) & status_clock) != 0;
}

// The ready pattern on the lines of the port with these registers, whose client
// record is `c`. A clock that rises after it was low there is a client
// presenting a request; one already up may be anything (a client in the middle
// of something, a port with nothing plugged in whose lines float up).
void show_ready_at(Server& s, ClientState& c, uint16_t data_register, uint16_t status_register) {
  const bool clock_was_up = clock_up_at(s, status_register);
  s.platform.ports->write_data_after_exchange(data_register, handshake::server_ready);
  c.ready_shown = true;
  c.clock_low_since_ready = !clock_was_up;
}

void show_ready_on(Server& s, int p) {
  if (p < 1 || p > max_ports) return;
  ClientState& c = s.clients[p];
  show_ready_at(s, c, c.data_register, c.status_register);
}

// A polled byte: the server shows it is ready, then receives. The ready pattern
// stays on the lines until the client's clock comes for the first pair.
template <typename WaitStep>
int poll_byte(Server& s, WaitStep wait_step) {
  const int port = s.current_port;
  if (port < 1 || port > max_ports) {
    s.platform.ports->write_data_after_exchange(s.current_data_register, handshake::server_ready);
    return receive_steps_on(*s.platform.ports, s.current_data_register, s.current_status_register, wait_step, true);
  }
  ClientState& c = s.clients[port];
  // A client presenting on the ready pattern the server left has read it: the
  // pattern is not written again (a write it has not read would hold its
  // acknowledge back until the client, woken, has read it). Any other poll
  // writes it (a client whose clock is low may wait for one written after its
  // clock fell). Whether the clock was low since is settled by the wait for the
  // first pair.
  if (!(c.ready_shown && clock_up_at(s, s.current_status_register)))
    s.platform.ports->write_data_after_exchange(s.current_data_register, handshake::server_ready);
  c.ready_shown = true;
  int waits = 0;
  auto first_pair_ends_ready = [&](bool level) {
    // The first pair's wait is the first, or the second when a clock up at the
    // first look had fallen before its pair was taken.
    const bool first_pair = level && ++waits <= 2;
    if (!level) waits = 3;
    const StepWait waited = wait_step(level);
    if (waited != StepWait::gave_up) {
      c.ready_shown = false;
    } else if (first_pair) {
      // No pair taken: the ready pattern stands, and the clock stayed low.
      c.ready_shown = true;
      c.clock_low_since_ready = true;
    }
    return waited;
  };
  return receive_steps_on(*s.platform.ports, s.current_data_register, s.current_status_register,
                          first_pair_ends_ready, true);
}

bool is_kick_key(const std::optional<Key>& key) { return key && (key->ascii == 'K' || key->ascii == 'k'); }

}  // namespace

bool operator_kicked(Server& s) { return s.platform.keyboard && is_kick_key(s.platform.keyboard->read_key()); }

bool link_request_waiting(Server& s, int p) {
  if (p < 1 || p > max_ports || !s.clients[p].ready_shown) return false;
  ClientState& c = s.clients[p];
  if (clock_up_at(s, c.status_register)) return c.clock_low_since_ready;
  // Written again while the clock is low, the ready pattern is one written after
  // the clock fell, which a client waits for before it presents when its raised
  // clock may have been taken for something else (a byte it gave up, a byte it
  // looked for that did not come). Every look writes it, since the client cannot
  // tell a write just after its clock fell from one just before.
  c.clock_low_since_ready = true;
  s.platform.ports->write_data_after_exchange(c.data_register, handshake::server_ready);
  return false;
}

void link_leave_ready(Server& s) {
  if (s.current_port < 1 || s.current_port > max_ports) return;
  show_ready_at(s, s.clients[s.current_port], s.current_data_register, s.current_status_register);
}

bool link_ready_shown(const Server& s) {
  return s.current_port >= 1 && s.current_port <= max_ports && s.clients[s.current_port].ready_shown;
}

void link_show_ready_everywhere(Server& s) {
  for (int p = 1; p <= s.port_count && p <= max_ports; ++p) show_ready_on(s, p);
}

bool stop_requested(const Server& s) { return s.stop_signal && *s.stop_signal != 0; }

SteadyTime input_idle_deadline(const Server& s) { return seconds_from_now(s.input_idle_seconds); }

void link_send_byte(Server& s, uint8_t b) {
  send_byte_on(s, s.current_status_register, b, stall_deadline(s));
  ++s.link_bytes;
}

void link_send_string(Server& s, std::string_view bytes) {
  for (char c : bytes) link_send_byte(s, static_cast<uint8_t>(c));
}

uint8_t link_receive_byte(Server& s) {
  const uint8_t b = receive_byte_on(s, s.current_status_register, stall_deadline(s));
  ++s.link_bytes;
  return b;
}

int link_poll_byte(Server& s) {
  ParallelPorts& ports = *s.platform.ports;
  const int b = poll_byte(s, [&](bool level) {
    return step_wait_of(ports.wait_clock(s.current_status_register, level, s.link_timeout, no_deadline));
  });
  if (b >= 0) ++s.link_bytes;
  return b;
}

int link_poll_byte_in_request(Server& s) {
  ParallelPorts& ports = *s.platform.ports;
  bool looked = false, begun = false;
  SteadyTime deadline = no_deadline;
  const int b = poll_byte(s, [&](bool level) {
    // The second step waits for the clock to fall: the first pair is taken.
    if (!level && !begun) {
      begun = true;
      deadline = stall_deadline(s);
    }
    if (begun) {
      wait_clock_or_stall(s, s.current_status_register, level, deadline);
      return StepWait::after_waiting;
    }
    // A client that has not yet seen the ready pattern (a process that the
    // machine has not run since) has not had the poll's time to answer it.
    if (!looked) {
      looked = true;
      ports.wait_data_read(s.current_data_register);
    }
    return step_wait_of(ports.wait_clock(s.current_status_register, level, s.link_timeout, no_deadline));
  });
  if (b >= 0) ++s.link_bytes;
  return b;
}

int link_poll_byte_interruptible(Server& s) {
  ParallelPorts& ports = *s.platform.ports;
  const uint64_t slice = ports.key_check_reads();
  const SteadyTime idle_end = input_idle_deadline(s);
  return poll_byte(s, [&](bool level) {
    for (bool first = true;; first = false) {
      const ClockWaitResult r = ports.wait_clock(s.current_status_register, level, slice, no_deadline);
      if (r.outcome == ClockWaitOutcome::level_seen)
        return first && r.failed_reads == 0 ? StepWait::at_once : StepWait::after_waiting;
      if (s.platform.keyboard && is_kick_key(s.platform.keyboard->read_key())) return StepWait::gave_up;
      if (stop_requested(s)) throw LinkStopped();
      if (idle_end != no_deadline && std::chrono::steady_clock::now() >= idle_end) throw LinkStalled();
    }
  });
}

void link_send_sector(Server& s, const uint8_t* buffer, uint16_t status_register) {
  for (int i = 0; i < 254; ++i) send_byte_on(s, status_register, buffer[i], stall_deadline(s));
  s.link_bytes += 254;
}

void link_receive_sector(Server& s, uint8_t* buffer, uint16_t status_register) {
  for (int i = 0; i < 256; ++i) buffer[i] = receive_byte_on(s, status_register, stall_deadline(s));
  s.link_bytes += 256;
}

}  // namespace orbix
