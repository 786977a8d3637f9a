// The client's side of the server's commands: decodes the bytes the server sends and produces the answers.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "vclient/machine.h"

namespace orbix::vc {

// What the client expects from the server in the exchange that is running.
enum class Expect {
  commands,      // commands up to the final reply 0xFE, code
  boot_program,  // the "X" "I" exchange: 0x01 byte, 0x02 character, 0x04 end
  text_line,     // a text up to 0x00 (the "X" "T" answer)
  stream_answer, // a data byte and a flag byte (the "R" answer)
  nothing,       // no answer at all
  raw,           // any bytes: commands are answered, nothing is refused, no end
};

// Decodes the server's bytes one at a time, strictly: a byte the protocol does
// not allow at its point ends the exchange with `protocol_error` set. Answers
// the server asks for (memory reads, identification, keys) are appended to
// `to_server`.
class CommandDecoder {
 public:
  explicit CommandDecoder(ClientMachine& machine) : m_(machine) {}

  // Starts a new exchange that ends as `expect` says.
  void begin(Expect expect);
  void feed(uint8_t byte);
  bool done() const { return done_; }

  std::deque<uint8_t> to_server;

  // Results of the exchange.
  std::optional<int> reply;            // the code of the final reply
  std::vector<uint8_t> program;        // the resident program's bytes ("X" "I")
  std::string text;                    // the text line ("X" "T")
  std::optional<uint8_t> stream_data, stream_flag;
  // Set when the server sent what the protocol does not allow: what was wrong,
  // with the bytes of the command it happened in.
  std::optional<std::string> protocol_error;

 private:
  void command_byte(uint8_t byte);
  void separator(uint8_t byte);
  bool separators_allowed_before(uint8_t command, uint8_t sub);
  void memory_command(uint8_t byte);
  void finish_command(bool memory = false);
  void fail(const std::string& what);

  ClientMachine& m_;
  Expect expect_ = Expect::nothing;
  bool done_ = true;
  std::vector<uint8_t> cmd_;           // the command being received
  // Single bytes between commands: zeros after a memory command (at most two)
  // or one before a memory write; three blanks before a memory write.
  int zeros_ = 0, blanks_ = 0;
  bool after_memory_ = false;          // the last command was a memory read or write
};

}  // namespace orbix::vc
