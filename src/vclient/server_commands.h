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
};

// Decodes the server's bytes one at a time. Answers the server asks for (memory
// reads, identification, keys) are appended to `to_server`.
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
  std::vector<uint8_t> unknown;        // bytes that are no command

 private:
  void command_byte(uint8_t byte);
  void finish_command();

  ClientMachine& m_;
  Expect expect_ = Expect::nothing;
  bool done_ = true;
  std::vector<uint8_t> cmd_;           // the command being received
  bool last_was_separator_ = false;
};

}  // namespace orbix::vc
