// The virtual client driven synchronously by the server's register accesses (for wire-level tests).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/scripted_ports.h"
#include "vclient/machine.h"
#include "vclient/server_commands.h"

namespace orbix::vc {

// Plays the client of one port of a ScriptedPorts: decodes every byte the server
// sends (as the resident program does) and supplies the bytes the client sends
// (queued request bytes, then the answers the decoder produces), step by step on
// the server's own reads and writes. A server that wants a byte when none is
// queued sees the clock stop, as with a client that went silent.
class ScriptedPeer {
 public:
  ScriptedPeer(ScriptedPorts& ports, uint16_t data_register, ClientMachine& machine);

  // Bytes the client sends next (a request, or answers a test supplies itself).
  void send(const std::vector<uint8_t>& bytes);
  // The decoder starts a new exchange.
  void expect(Expect e) { decoder.begin(e); }

  ClientMachine& machine;
  CommandDecoder decoder;
  std::vector<uint8_t> received;  // every byte the server sent, in order
  std::vector<uint8_t> taken;     // every byte the server received from the client, in order
  bool decode = true;             // feed received bytes to the decoder
  // After this many received bytes the client stops moving its lines (a client
  // that went silent in mid-exchange).
  size_t stop_after = static_cast<size_t>(-1);

 private:
  uint8_t status() const;
  void on_data(uint8_t value);
  void present_next();

  uint16_t data_register_;
  std::deque<uint8_t> outgoing_;
  bool clock_ = false, ack_ = false, busy_ = false;
  bool mid_send_ = false;
  uint8_t low_nibble_ = 0;
  int step_ = 0;          // bit pair of the outgoing byte the server takes next
  bool stalled_ = false;  // the server took a pair of a byte that was not there
};

}  // namespace orbix::vc
