// The virtual client over scripted registers: the mirror image of the server's handshake, one step per access.
#include "vclient/scripted_peer.h"

#include "link/handshake.h"

namespace orbix::vc {

namespace {

using handshake::nibble_flag;
using handshake::server_ready;
using handshake::receive_steps;

}  // namespace

ScriptedPeer::ScriptedPeer(ScriptedPorts& ports, uint16_t data_register, ClientMachine& m)
    : machine(m), decoder(m), data_register_(data_register) {
  // The client is in an exchange: its clock is up for the server's first step.
  present_next();
  const uint16_t status_register = static_cast<uint16_t>(data_register + 1);
  ports.on_read = [this, status_register](uint16_t reg) -> uint8_t {
    return reg == status_register ? status() : 0x80;
  };
  ports.on_write = [this](uint16_t reg, uint8_t value) {
    if (reg == data_register_) on_data(value);
  };
}

void ScriptedPeer::send(const std::vector<uint8_t>& bytes) {
  const bool was_empty = outgoing_.empty();
  outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
  // Lines that showed "nothing to send" now show the first pair of the new byte.
  if (was_empty && !mid_send_ && step_ == 0 && !stalled_) present_next();
}

uint8_t ScriptedPeer::status() const {
  uint8_t st = 0;
  if (clock_) st |= status_clock;
  if (ack_) st |= status_ack;
  if (!busy_) st |= status_busy;
  return st;
}

// Puts bit pair `step_` of the next outgoing byte on the lines with the step's clock.
void ScriptedPeer::present_next() {
  const uint8_t b = outgoing_.empty() ? 0 : outgoing_.front();
  const int pair = (b >> (2 * step_)) & 3;
  ack_ = (pair & 1) != 0;
  busy_ = (pair & 2) != 0;
  clock_ = receive_steps[step_].clock_level;
}

void ScriptedPeer::on_data(uint8_t value) {
  if (received.size() >= stop_after) return;
  if (mid_send_) {
    // The high nibble of the byte the server sends.
    mid_send_ = false;
    const uint8_t byte = static_cast<uint8_t>((value & 0xF0) | low_nibble_);
    received.push_back(byte);
    if (decode) {
      decoder.feed(byte);
      while (!decoder.to_server.empty()) {
        outgoing_.push_back(decoder.to_server.front());
        decoder.to_server.pop_front();
      }
    }
    step_ = 0;
    present_next();
    return;
  }
  if (value & nibble_flag) {
    low_nibble_ = value >> 4;
    mid_send_ = true;
    clock_ = false;
    return;
  }
  if (value == server_ready) {
    step_ = 0;
    stalled_ = false;
    if (outgoing_.empty())
      clock_ = false;  // nothing to say: the poll runs out
    else
      present_next();
    return;
  }
  if (stalled_) return;
  if (value == receive_steps[step_].ack_pattern) {
    if (outgoing_.empty()) {
      // The server took a pair of a byte the client never sends: the clock stops.
      stalled_ = true;
      return;
    }
    if (++step_ == 4) {
      taken.push_back(outgoing_.front());
      outgoing_.pop_front();
      step_ = 0;
    }
    present_next();
  }
}

}  // namespace orbix::vc
