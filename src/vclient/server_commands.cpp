// Decoding of the server's commands by the virtual client: print, memory, calls, identification, keys, replies.
#include "vclient/server_commands.h"

#include "link/client_protocol.h"
#include "link/transfer.h"

namespace orbix::vc {

namespace {

// The command and exchange bytes are the server's own (one description of the protocol).
constexpr uint8_t key_return = petscii_return;

}  // namespace

void CommandDecoder::begin(Expect expect) {
  expect_ = expect;
  done_ = expect == Expect::nothing;
  cmd_.clear();
  reply.reset();
  program.clear();
  text.clear();
  stream_data.reset();
  stream_flag.reset();
  unknown.clear();
  last_was_separator_ = false;
  m_.writes.clear();
}

void CommandDecoder::feed(uint8_t byte) {
  if (done_) {
    unknown.push_back(byte);
    return;
  }
  switch (expect_) {
    case Expect::commands: command_byte(byte); return;
    case Expect::text_line:
      if (byte == 0x00)
        done_ = true;
      else
        text.push_back(static_cast<char>(byte));
      return;
    case Expect::stream_answer:
      if (!stream_data) {
        stream_data = byte;
      } else {
        stream_flag = byte;
        done_ = true;
      }
      return;
    case Expect::boot_program:
      cmd_.push_back(byte);
      if (cmd_[0] == program_end) {
        done_ = true;
      } else if (cmd_.size() == 2) {
        if (cmd_[0] == program_byte)
          program.push_back(byte);
        else if (cmd_[0] == program_character)
          m_.screen.push_back(static_cast<char>(byte));
        else
          unknown.insert(unknown.end(), cmd_.begin(), cmd_.end());
        cmd_.clear();
      } else if (cmd_[0] != program_byte && cmd_[0] != program_character) {
        unknown.push_back(byte);
        cmd_.clear();
      }
      return;
    case Expect::nothing: unknown.push_back(byte); return;
  }
}

void CommandDecoder::command_byte(uint8_t byte) {
  if (cmd_.empty()) {
    switch (byte) {
      case 0x00:
      case 0x20:
        last_was_separator_ = true;
        return;
      case cmd_identify:
        to_server.push_back(static_cast<uint8_t>(m_.layout.type_code));
        last_was_separator_ = false;
        return;
      case cmd_print:
      case cmd_memory:
      case cmd_call:
      case cmd_typed_key:
      case cmd_current_key:
      case cmd_reply:
        cmd_.push_back(byte);
        return;
      default:
        unknown.push_back(byte);
        last_was_separator_ = false;
        return;
    }
  }
  cmd_.push_back(byte);
  const uint8_t c = cmd_[0];
  const size_t n = cmd_.size();
  switch (c) {
    case cmd_print:
      if (byte == 0x00) {
        m_.screen.append(cmd_.begin() + 1, cmd_.end() - 1);
        finish_command();
      }
      return;
    case cmd_call:
      if (n == 7) {
        m_.calls.push_back(RoutineCall{static_cast<uint16_t>(cmd_[1] | (cmd_[2] << 8)), cmd_[3], cmd_[4], cmd_[5]});
        finish_command();
      }
      return;
    case cmd_typed_key:
      if (n == 2) {
        // A keyboard script that has run out types RETURN.
        uint8_t key = key_return;
        if (!m_.keys.empty()) {
          key = m_.keys.front();
          m_.keys.pop_front();
        }
        to_server.push_back(key);
        finish_command();
      }
      return;
    case cmd_current_key:
      if (n == 2) {
        // The key held now: the next scripted key (taken), or none.
        uint8_t key = 0;
        if (!m_.keys.empty()) {
          key = m_.keys.front();
          m_.keys.pop_front();
        }
        to_server.push_back(key);
        finish_command();
      }
      return;
    case cmd_reply:
      if (n == 2) {
        reply = byte;
        finish_command();
        done_ = true;
      }
      return;
    case cmd_memory: {
      if (n < 5) return;
      const uint8_t sub = cmd_[1];
      const size_t count = cmd_[2];
      const uint16_t address = static_cast<uint16_t>(cmd_[3] | (cmd_[4] << 8));
      const size_t data = count > 0 ? count - 1 : 0;
      if (sub == mem_write) {
        if (n < 5 + data) return;
        for (size_t i = 0; i < data; ++i) m_.memory[static_cast<uint16_t>(address + i)] = cmd_[5 + i];
        m_.writes.push_back(MemoryWrite{address, data, last_was_separator_});
        finish_command();
      } else if (sub == mem_read) {
        if (n < 6) return;  // the read command ends with one 0x00
        for (size_t i = 0; i < data; ++i) to_server.push_back(m_.memory[static_cast<uint16_t>(address + i)]);
        finish_command();
      } else {
        unknown.insert(unknown.end(), cmd_.begin(), cmd_.end());
        finish_command();
      }
      return;
    }
    default: finish_command(); return;
  }
}

void CommandDecoder::finish_command() {
  cmd_.clear();
  last_was_separator_ = false;
}

}  // namespace orbix::vc
