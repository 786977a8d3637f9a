// Decoding of the server's commands by the virtual client: print, memory, calls, identification, keys, replies.
#include "vclient/server_commands.h"

#include "link/client_protocol.h"
#include "link/handshake.h"
#include "link/transfer.h"
#include "services/hex_text.h"

namespace orbix::vc {

namespace {

// The command and exchange bytes are the server's own (one description of the protocol).
constexpr uint8_t key_return = petscii_return;
constexpr uint8_t zero_separator = 0x00;
constexpr uint8_t blank_separator = 0x20;
constexpr int blanks_before_a_block = 3;
constexpr int zeros_after_memory = 2;  // the end marker of a program is followed by two

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) text += (text.empty() ? "" : " ") + hex_byte(b);
  return text;
}

bool is_command(uint8_t b) {
  switch (b) {
    case cmd_print:
    case cmd_memory:
    case cmd_call:
    case cmd_identify:
    case cmd_typed_key:
    case cmd_current_key:
    case cmd_reply: return true;
    default: return false;
  }
}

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
  protocol_error.reset();
  zeros_ = blanks_ = 0;
  after_memory_ = false;
  m_.writes.clear();
}

void CommandDecoder::fail(const std::string& what) {
  if (expect_ == Expect::raw) {
    cmd_.clear();
    zeros_ = blanks_ = 0;
    return;
  }
  if (!protocol_error) protocol_error = what;
  done_ = true;
}

void CommandDecoder::feed(uint8_t byte) {
  if (done_) {
    if (!protocol_error) fail("byte " + hex_byte(byte) + " after the end of the exchange");
    return;
  }
  switch (expect_) {
    case Expect::commands:
    case Expect::raw: command_byte(byte); return;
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
      } else if (cmd_[0] != program_byte && cmd_[0] != program_character) {
        fail("byte " + hex_byte(byte) + " where the client program's transfer has a marker");
      } else if (cmd_.size() == 2) {
        if (cmd_[0] == program_byte)
          program.push_back(byte);
        else
          m_.screen.push_back(static_cast<char>(byte));
        cmd_.clear();
      }
      return;
    case Expect::nothing: fail("byte " + hex_byte(byte) + " where the server sends nothing"); return;
  }
}

void CommandDecoder::separator(uint8_t byte) {
  if (byte == zero_separator) {
    if (blanks_ > 0 || ++zeros_ > zeros_after_memory) fail("separator 00 out of place");
  } else if (zeros_ > 0 || ++blanks_ > blanks_before_a_block) {
    fail("separator 20 out of place");
  }
}

// Separators before a command: zeros after a memory command, or one zero or
// three blanks right before a memory write (a load block).
bool CommandDecoder::separators_allowed_before(uint8_t command, uint8_t sub) {
  const bool memory_write = command == cmd_memory && sub == mem_write;
  if (blanks_ > 0) return blanks_ == blanks_before_a_block && memory_write;
  if (zeros_ > 0) return after_memory_ || (zeros_ == 1 && memory_write);
  return true;
}

void CommandDecoder::command_byte(uint8_t byte) {
  if (cmd_.empty()) {
    if (byte == zero_separator || byte == blank_separator) {
      separator(byte);
      return;
    }
    if (!is_command(byte)) {
      fail("byte " + hex_byte(byte) + " where a command begins");
      return;
    }
    // A memory command is judged at its sub-command byte.
    if (byte != cmd_memory && !separators_allowed_before(byte, 0)) {
      fail("separators before command " + hex_byte(byte));
      return;
    }
    if (byte == cmd_identify) {
      to_server.push_back(static_cast<uint8_t>(m_.layout.type_code));
      finish_command();
      return;
    }
    cmd_.push_back(byte);
    return;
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
        if (byte != 0x00) return fail("call without its closing 00: " + hex_bytes(cmd_));
        m_.calls.push_back(RoutineCall{static_cast<uint16_t>(cmd_[1] | (cmd_[2] << 8)), cmd_[3], cmd_[4], cmd_[5]});
        finish_command();
      }
      return;
    case cmd_typed_key:
    case cmd_current_key: {
      if (byte != key_query) return fail("key query without 08: " + hex_bytes(cmd_));
      // The keyboard script answers both: the typed key (RETURN when it has run
      // out) and the key held now (none when it has run out; STOP is 3).
      uint8_t key = c == cmd_typed_key ? key_return : 0;
      if (!m_.keys.empty()) {
        key = m_.keys.front();
        m_.keys.pop_front();
      }
      to_server.push_back(key);
      finish_command();
      return;
    }
    case cmd_reply:
      reply = byte;
      finish_command();
      if (expect_ != Expect::raw) done_ = true;
      return;
    case cmd_memory: memory_command(byte); return;
    default: finish_command(); return;
  }
}

void CommandDecoder::memory_command(uint8_t byte) {
  const size_t n = cmd_.size();
  if (n == 2) {
    if (byte != mem_write && byte != mem_read) return fail("unknown memory command: " + hex_bytes(cmd_));
    if (!separators_allowed_before(cmd_memory, byte)) return fail("separators before " + hex_bytes(cmd_));
    return;
  }
  if (n == 3 && byte == 0) return fail("memory command with count 00: " + hex_bytes(cmd_));
  if (n < 5) return;
  const uint8_t sub = cmd_[1];
  const size_t data = static_cast<size_t>(cmd_[2]) - 1;
  const uint16_t address = static_cast<uint16_t>(cmd_[3] | (cmd_[4] << 8));
  if (sub == mem_write) {
    if (n < 5 + data) return;
    for (size_t i = 0; i < data; ++i) m_.memory[static_cast<uint16_t>(address + i)] = cmd_[5 + i];
    m_.writes.push_back(MemoryWrite{address, data, zeros_ > 0 || blanks_ > 0});
    finish_command(true);
  } else {
    if (n < 6) return;
    // The server may put its ready pattern (0x80) on the lines right after the
    // closing 00 (the monitor's text dump does), before this client has read the
    // 00's high nibble; the client program reads that byte without looking at it.
    if (byte != 0x00 && byte != handshake::server_ready)
      return fail("memory read without its closing 00: " + hex_bytes(cmd_));
    for (size_t i = 0; i < data; ++i) to_server.push_back(m_.memory[static_cast<uint16_t>(address + i)]);
    finish_command(true);
  }
}

void CommandDecoder::finish_command(bool memory) {
  cmd_.clear();
  zeros_ = blanks_ = 0;
  after_memory_ = memory;
}

}  // namespace orbix::vc
