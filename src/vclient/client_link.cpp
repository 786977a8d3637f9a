// The client's side of the handshake: the mirror image of the server's byte operations, over the cable.
#include "vclient/client_link.h"

#include <algorithm>

#include "link/handshake.h"
#include "platform/cable_layout.h"

namespace orbix::vc {

namespace {

using handshake::nibble_flag;
using handshake::server_ready;
using handshake::receive_steps;
// How closely the wait for the last acknowledge follows the lines.
constexpr std::chrono::milliseconds last_acknowledge_slice{1};

}  // namespace

void ClientLink::set_lines(bool clock, bool ack, bool busy) {
  clock_ = clock;
  ack_ = ack;
  busy_ = busy;
  cable_.set_lines(clock, ack, busy);
}

template <typename Accept>
std::optional<uint8_t> ClientLink::wait_for(Accept accept, Deadline deadline) {
  uint8_t d = cable_.read_data();
  for (;;) {
    if (accept(d)) return d;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    const auto changed = cable_.wait_data_change(d, deadline - now);
    if (!changed) {
      d = cable_.read_data();
      if (accept(d)) return d;
      return std::nullopt;
    }
    d = *changed;
  }
}

bool ClientLink::wait_for_poll(Deadline deadline) {
  const bool clock_was_up = clock_;
  set_lines(false, false, false);
  const std::optional<uint32_t> fell_before = fell_unanswered_;
  fell_unanswered_.reset();
  if (!clock_was_up && !fell_before)
    return wait_for([](uint8_t d) { return d == server_ready; }, deadline).has_value();
  // The clock was up: a poll that began before it fell may have taken a pair of
  // the abandoned byte (or the clock raised for a byte that did not come), and its
  // acknowledge would then pass for the acknowledge of the new byte's first pair.
  // Only a poll that begins after the clock fell (its ready pattern written after
  // this count) sees the clock low and starts afresh.
  const uint32_t fell = clock_was_up ? cable_.data_writes() : *fell_before;
  for (;;) {
    const uint32_t writes = cable_.data_writes();
    if (writes != fell && cable_.read_data() == server_ready) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    cable_.wait_data_write(writes, deadline - now);
  }
}

bool ClientLink::server_polls() {
  if (cable_.read_data() != server_ready) return false;
  // After a byte 0x80..0x8F its high nibble shows as 0x80 too: the ready pattern
  // is only a write after that one.
  return !high_nibble_write_ || cable_.data_writes() != *high_nibble_write_;
}

void ClientLink::send_byte(uint8_t b, bool request_start) {
  high_nibble_write_.reset();
  const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
  if (request_start && !wait_for_poll(deadline)) throw ServerSilent();
  int step = 0;
  while (step < 4) {
    const int pair = (b >> (2 * step)) & 3;
    const auto presented = std::chrono::steady_clock::now();
    set_lines(receive_steps[step].clock_level, (pair & 1) != 0, (pair & 2) != 0);
    const Answer answer = step == 3 ? wait_last_acknowledge(presented, deadline) : wait_acknowledge(step, deadline);
    if (answer == Answer::silent) throw ServerSilent();
    if (answer == Answer::given_up) {
      // Only the poll for a request's first byte starts afresh. Later bytes are
      // waited for within the server's stall limit (and the "*" of a byte read
      // once it has begun): given up there, the request is gone, and this byte
      // sent again would begin a request of its own.
      if (!request_start) throw RequestDropped();
      // The server polls again: the byte it had begun is lost, so it starts anew.
      if (!wait_for_poll(deadline)) throw ServerSilent();
      step = 0;
    } else {
      ++step;
    }
  }
}

ClientLink::Answer ClientLink::wait_acknowledge(int step, Deadline deadline) {
  const uint8_t wanted = receive_steps[step].ack_pattern;
  bool given_up = false;
  const auto seen = wait_for(
      [&](uint8_t d) {
        if (d == wanted) return true;
        // Before the first pair 0x80 is the poll itself; after a pair was taken
        // the server shows it only when it gave the byte up.
        if (step > 0 && d == server_ready) {
          given_up = true;
          return true;
        }
        return false;
      },
      deadline);
  if (!seen) return Answer::silent;
  return given_up ? Answer::given_up : Answer::taken;
}

ClientLink::Answer ClientLink::wait_last_acknowledge(std::chrono::steady_clock::time_point presented,
                                                     Deadline deadline) {
  const uint8_t wanted = receive_steps[3].ack_pattern;
  const uint8_t previous = receive_steps[2].ack_pattern;
  // A moment at which the server had not yet answered the last pair: it answers
  // only after it saw the pair, which was presented after this moment.
  auto unanswered = presented;
  uint8_t d = cable_.read_data();
  for (;;) {
    if (d == wanted) return Answer::taken;
    if (d == server_ready) {
      // 0x80 instead of 0x10: either the server gave the byte up before it saw
      // the last pair and polls again, or it took the byte and went back to
      // polling, and this client did not look in time to see the 0x10. The cable
      // holds a new value back while a client that reports its reads (as this one
      // does, and it read the 0x60 just before) has not read the one before, for
      // `reported_data_grace`; so after a taken byte 0x80 cannot show within that
      // time of a moment at which the 0x10 was not yet there. Seen that soon, the
      // byte was given up and starts anew; seen later, it counts as taken, since
      // sending it again could deliver it twice.
      const auto since = std::chrono::steady_clock::now() - unanswered;
      return since < cable::reported_data_grace ? Answer::given_up : Answer::taken;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Answer::silent;
    // Look in short slices, so that the last moment at which the lines still
    // showed the previous acknowledge is known closely.
    const auto slice = std::min<std::chrono::nanoseconds>(deadline - now, last_acknowledge_slice);
    if (const auto changed = cable_.wait_data_change(d, slice)) {
      d = *changed;
    } else if (d == previous) {
      // Every look in the slice, the first one after `now` included, still saw
      // the previous acknowledge.
      unanswered = now;
    }
  }
}

std::optional<uint8_t> ClientLink::receive_until(Deadline deadline, bool stop_on_ready) {
  if (stop_on_ready && server_polls()) return std::nullopt;
  const uint8_t before = cable_.read_data();
  set_lines(true, false, false);
  bool polling = false;
  const auto low = wait_for(
      [&](uint8_t d) {
        if (d & nibble_flag) return true;
        // Any other change while no nibble came: the server went back to polling.
        if (d != before) {
          polling = true;
          return true;
        }
        return false;
      },
      deadline);
  if (!low || polling) {
    set_lines(false, false, false);
    // A server going back to polling may have seen the raised clock first.
    fell_unanswered_ = cable_.data_writes();
    if (!low && !stop_on_ready) throw ServerSilent();
    return std::nullopt;
  }
  // The server writes the high nibble only after the clock falls: it is the
  // write after the one now counted.
  const uint32_t low_write = cable_.data_writes();
  set_lines(false, false, false);
  const auto high = wait_for([](uint8_t d) { return (d & nibble_flag) == 0; }, deadline);
  if (!high) throw ServerSilent();
  high_nibble_write_ = low_write + 1;
  return static_cast<uint8_t>((*high & 0xF0) | (*low >> 4));
}

uint8_t ClientLink::receive_byte() {
  const auto b = receive_until(std::chrono::steady_clock::now() + timeout_, false);
  // receive_until throws when the server is silent: nothing back means it went
  // back to polling instead of sending.
  if (!b) throw RequestDropped();
  return *b;
}

std::optional<uint8_t> ClientLink::receive_if_any(std::chrono::nanoseconds wait) {
  // A server that is about to send waits for the clock without touching its
  // lines; one that goes back to polling writes 0x80 at once. Look first, so that
  // a raised clock does not start a request byte of its own.
  if (server_polls()) return std::nullopt;
  const auto grace = std::chrono::milliseconds(5);
  if (cable_.wait_data_write(cable_.data_writes(), grace < wait ? grace : wait))
    return std::nullopt;  // only the ready pattern is written here
  return receive_until(std::chrono::steady_clock::now() + wait, true);
}

}  // namespace orbix::vc
