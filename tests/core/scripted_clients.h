// Clients on scripted ports: for every poll of a port, silence or one request byte sent in the handshake.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "link/handshake.h"
#include "platform/scripted_ports.h"

namespace orbix::testing_support {

// A poll is the ready pattern followed by a wait for the client's clock; the
// ready pattern alone (left on the lines between polls) is not one, but a
// client that wants to send presents its first pair as soon as it shows.
class ScriptedClients {
 public:
  // What the polls of a port (by data register) find, one entry per poll; a port
  // whose script has run out stays silent.
  std::map<uint16_t, std::deque<std::optional<uint8_t>>> polls;
  // The data register of every poll, in order.
  std::vector<uint16_t> polled;

  explicit ScriptedClients(ScriptedPorts& ports) {
    ports.on_write = [this](uint16_t data_register, uint8_t value) { written(data_register, value); };
    ports.on_read = [this](uint16_t status_register) { return status(status_register); };
    ports.on_wait_clock = [this](uint16_t status_register) { waiting(status_register); };
  }

  void send_on(uint16_t data_register, std::vector<std::optional<uint8_t>> script) {
    auto& q = polls[data_register];
    q.insert(q.end(), script.begin(), script.end());
  }

  // A client that wants to send `byte` now: it presents the first bit pair at
  // once when the port's lines show the ready pattern, else when they next do.
  void present(uint16_t data_register, uint8_t byte) {
    if (last_written_.count(data_register) && last_written_[data_register] == handshake::server_ready)
      sending_[data_register] = Sending{byte, 0};
    else
      presenting_next_[data_register] = byte;
  }

  // A client that has given a byte up and presents `byte` only on a ready
  // pattern written from now on.
  void present_on_next_ready(uint16_t data_register, uint8_t byte) { presenting_next_[data_register] = byte; }

  // The port numbers (1..4 in the default port order) of the polls made.
  std::vector<int> polled_ports() const {
    std::vector<int> out;
    for (uint16_t r : polled)
      for (int p = 0; p < 4; ++p)
        if (default_data_registers[p] == r) out.push_back(p + 1);
    return out;
  }

 private:
  struct Sending {
    uint8_t byte;
    int step;  // 0..3
  };
  std::map<uint16_t, Sending> sending_;
  std::map<uint16_t, uint8_t> last_written_;
  std::map<uint16_t, uint8_t> presenting_next_;  // presented when the ready pattern next shows
  std::map<uint16_t, bool> ready_unpolled_;  // the ready pattern written, no wait for the clock since

  void written(uint16_t data_register, uint8_t value) {
    last_written_[data_register] = value;
    ready_unpolled_[data_register] = value == handshake::server_ready;
    if (value == handshake::server_ready) {
      // A client presenting its first pair goes on presenting it; one that was
      // in the middle of a byte gives it up.
      auto presenting = sending_.find(data_register);
      if (presenting != sending_.end() && presenting->second.step != 0) sending_.erase(presenting);
      auto next = presenting_next_.find(data_register);
      if (next != presenting_next_.end() && !sending_.count(data_register)) {
        sending_[data_register] = Sending{next->second, 0};
        presenting_next_.erase(next);
      }
      return;
    }
    auto it = sending_.find(data_register);
    if (it == sending_.end()) return;
    if (value == handshake::receive_steps[it->second.step].ack_pattern && ++it->second.step == 4)
      sending_.erase(it);
  }

  // The first wait for the clock after the ready pattern: a poll, which the
  // client answers with the next entry of its script (unless it is presenting
  // a byte already).
  void waiting(uint16_t status_register) {
    const uint16_t data_register = static_cast<uint16_t>(status_register - 1);
    if (!ready_unpolled_[data_register]) return;
    ready_unpolled_[data_register] = false;
    polled.push_back(data_register);
    if (sending_.count(data_register)) return;
    auto& q = polls[data_register];
    if (q.empty()) return;
    const auto next = q.front();
    q.pop_front();
    if (next) sending_[data_register] = Sending{*next, 0};
  }

  // The client's lines for the step it is in: clock level, acknowledge = even
  // bit, busy = odd bit (the register shows busy inverted). Silent: clock low.
  uint8_t status(uint16_t status_register) const {
    auto it = sending_.find(static_cast<uint16_t>(status_register - 1));
    if (it == sending_.end()) return 0x80;
    const int step = it->second.step;
    const uint8_t pair = static_cast<uint8_t>(it->second.byte >> (2 * step) & 3);
    uint8_t v = handshake::receive_steps[step].clock_level ? status_clock : 0;
    if (pair & 1) v |= status_ack;
    if (!(pair & 2)) v |= status_busy;
    return v;
  }
};

}  // namespace orbix::testing_support
