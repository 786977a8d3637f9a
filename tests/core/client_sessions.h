// Client sessions as request steps, played by the virtual client on port 1 of a server (seeds and stall audits).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/server.h"
#include "link/link.h"
#include "vclient/machine.h"
#include "vclient/scripted_peer.h"

namespace orbix::testing_support {

using SessionBytes = std::vector<uint8_t>;

// One request: its bytes (the first is the request letter) and what the client
// does with the answer.
struct SessionStep {
  SessionBytes bytes;
  vc::Expect expect = vc::Expect::commands;
  int open_file = -1;  // OPEN: the logical file the client's table gets first
  int secondary = 0;
};

struct ClientSession {
  std::string name;
  std::vector<SessionStep> steps;
  std::string keys;  // typed on the client's keyboard (PETSCII)
};

inline SessionStep named_request(char kind, const std::string& name, int secondary, int open_file = -1) {
  SessionBytes b{static_cast<uint8_t>(kind), static_cast<uint8_t>(name.size())};
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(static_cast<uint8_t>(secondary));
  return SessionStep{b, vc::Expect::commands, open_file, secondary};
}
inline SessionStep load_step(const std::string& name, int secondary = 0) { return named_request('L', name, secondary); }
inline SessionStep save_step(const std::string& name) { return named_request('S', name, 1); }
inline SessionStep open_step(int lf, int secondary, const std::string& name) {
  return named_request('O', name, secondary, lf);
}
inline SessionStep channel_step(char kind, int lf) {
  return SessionStep{{static_cast<uint8_t>(kind), static_cast<uint8_t>(lf)}, vc::Expect::nothing};
}
inline SessionStep read_step() { return SessionStep{{'R', '*'}, vc::Expect::stream_answer}; }
inline SessionStep write_step(uint8_t b) { return SessionStep{{'W', b}, vc::Expect::nothing}; }
inline SessionStep extended_step(const SessionBytes& rest, vc::Expect expect) {
  SessionBytes b{'X'};
  b.insert(b.end(), rest.begin(), rest.end());
  return SessionStep{b, expect};
}
// OPEN 15 with a command, the status read (40 bytes at most), CLOSE.
inline std::vector<SessionStep> command_steps(const std::string& c) {
  std::vector<SessionStep> steps{open_step(15, 15, c), channel_step('D', 15)};
  for (int i = 0; i < 40; ++i) steps.push_back(read_step());
  steps.push_back(channel_step('C', 15));
  return steps;
}

// Plays a session against the server, each step polled and served as the
// service loop does, the peer decoding and answering. The client's save range is
// $0801..$0810. False when an exchange stalled.
inline bool play_session(Server& s, vc::ScriptedPeer& peer, const ClientSession& session) {
  vc::ClientMachine& m = peer.machine;
  for (char k : session.keys) m.keys.push_back(static_cast<uint8_t>(k));
  vc::poke_word(m, m.layout.save_start, 0x0801);
  vc::poke_word(m, m.layout.save_end, 0x0810);
  for (const SessionStep& st : session.steps) {
    if (st.open_file >= 0) vc::set_current_file(m, st.open_file, vc::device_disk, st.secondary);
    peer.expect(st.expect);
    peer.send(st.bytes);
    const int first = link_poll_byte(s);
    if (first < 0) return false;
    try {
      serve_request(s, first);
    } catch (const LinkStalled&) {
      return false;
    }
    if (st.bytes[0] == 'C') vc::remove_file_entry(m, st.bytes[1]);
  }
  return true;
}

// Replays what a client sent (the peer decoding nothing) as the service loop
// serves it; false when the client fell silent in mid-exchange.
inline bool replay_client_bytes(Server& s, vc::ScriptedPeer& peer, const SessionBytes& bytes) {
  peer.decode = false;
  peer.send(bytes);
  for (;;) {
    const int first = link_poll_byte(s);
    if (first < 0) return true;
    try {
      serve_request(s, first);
    } catch (const LinkStalled&) {
      return false;
    }
  }
}

}  // namespace orbix::testing_support
