// Encoding one line of assembly text into client memory from the opcode table.
#include "services/assembler.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "config/text_values.h"
#include "core/server.h"
#include "services/hex_text.h"
#include "services/monitor_texts.h"
#include "services/relative_branch.h"

namespace orbix {

namespace {

// Branches further than this from their own address take the 16-bit form.
constexpr int short_branch_reach = 125;

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool begins_with(std::string_view text, char c) { return !text.empty() && text.front() == c; }

// The values of a written form's placeholders when `operand` has exactly that shape.
std::optional<std::vector<unsigned>> match_shape(std::string_view form, std::string_view operand) {
  std::vector<unsigned> values;
  size_t pos = 0;
  for (char c : form) {
    if (c == 'b' || c == 'w' || c == 't') {
      const size_t digits = c == 'b' ? 2 : 4;
      if (operand.size() - pos < digits) return std::nullopt;
      unsigned value = 0;
      for (size_t i = 0; i < digits; ++i) {
        const int d = hex_digit_value(operand[pos + i]);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
      }
      values.push_back(value);
      pos += digits;
    } else {
      if (pos >= operand.size() || operand[pos] != c) return std::nullopt;
      ++pos;
    }
  }
  if (pos != operand.size()) return std::nullopt;
  return values;
}

struct Operand {
  int mode = mode_undefined;
  std::vector<unsigned> values;  // one per placeholder of the written form
};

// The mode an operand's shape asks for (with the mnemonic's say for branches and jumps).
Operand mode_of_operand(std::string_view mnemonic, std::string_view operand, uint16_t address) {
  for (int mode = mode_implied; mode < mode_count; ++mode) {
    if (mode == mode_relative || mode == mode_relative_word) continue;  // shaped like mode 8
    auto values = match_shape(mode_layout(mode)->written_form, operand);
    if (!values) continue;
    Operand result{mode, *values};
    if (mode == mode_absolute && begins_with(mnemonic, 'B') && mnemonic != "BIT") {
      const int distance = address_distance(address, static_cast<uint16_t>(result.values[0]));
      const bool far = distance > short_branch_reach || distance < -short_branch_reach;
      result.mode = (far || mnemonic == "BRA" || mnemonic == "BSR") ? mode_relative_word : mode_relative;
    }
    if (mode == mode_indirect && !begins_with(mnemonic, 'J')) return {};
    return result;
  }
  return {};
}

// Two-digit values, one character between each two: "01 02 A9".
std::optional<std::vector<uint8_t>> data_bytes(std::string_view operand) {
  if (operand.empty() || !std::isalnum(static_cast<unsigned char>(operand.front()))) return std::nullopt;
  if ((operand.size() + 1) % 3 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t pos = 0; pos < operand.size(); pos += 3) {
    const int high = hex_digit_value(operand[pos]);
    const int low = hex_digit_value(operand[pos + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

int find_opcode(const OpcodeTable& table, std::string_view mnemonic, int mode) {
  for (int op = 0; op < 256; ++op) {
    const OpcodeEntry& e = table.entries[static_cast<size_t>(op)];
    if (e.addressing_mode == mode && upper_case(e.mnemonic) == mnemonic) return op;
  }
  return -1;
}

// The bytes of an instruction: opcode, then the operand as its form stores it.
std::optional<std::vector<uint8_t>> encode(int opcode, const Operand& operand, uint16_t address) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(opcode)};
  const std::string_view form = mode_layout(operand.mode)->written_form;
  size_t value_index = 0;
  for (char c : form) {
    if (c != 'b' && c != 'w' && c != 't') continue;
    const unsigned value = operand.values[value_index++];
    if (c == 'b') {
      bytes.push_back(static_cast<uint8_t>(value));
    } else if (c == 'w') {
      bytes.push_back(static_cast<uint8_t>(value & 0xFF));
      bytes.push_back(static_cast<uint8_t>(value >> 8));
    } else {
      const auto offset = branch_offset(operand.mode, address, static_cast<uint16_t>(value));
      if (!offset) return std::nullopt;  // an 8-bit offset cannot reach the target
      bytes.push_back(static_cast<uint8_t>(*offset & 0xFF));
      if (operand.mode == mode_relative_word) bytes.push_back(static_cast<uint8_t>(*offset >> 8));
    }
  }
  return bytes;
}

bool fail(const ClientMemory& client, std::string_view message) {
  if (client.print) client.print("\r" + std::string(message));
  return false;
}

}  // namespace

bool assemble_line(const OpcodeTable& table, MonitorState& m, const ClientMemory& client, std::string_view text) {
  const uint16_t address = m.monitor_address;
  text = trim(text);
  const size_t mnemonic_end = text.find_first_of(" ;");
  const std::string mnemonic = upper_case(text.substr(0, mnemonic_end));
  std::string_view rest = mnemonic_end == std::string_view::npos ? std::string_view{} : text.substr(mnemonic_end);

  if (const size_t semicolon = rest.find(';'); semicolon != std::string_view::npos) {
    const std::string_view name = trim(rest.substr(semicolon + 1));
    if (!name.empty()) set_bookmark(m.bookmarks, address, name);
    rest = rest.substr(0, semicolon);
  }
  const std::string operand = upper_case(trim(rest));

  std::vector<uint8_t> bytes;
  if (mnemonic == data_mnemonic) {
    auto data = data_bytes(operand);
    if (!data) return fail(client, bad_mode_text);
    bytes = std::move(*data);
  } else {
    const Operand op = mode_of_operand(mnemonic, operand, address);
    if (op.mode == mode_undefined) return fail(client, bad_mode_text);
    const int opcode = find_opcode(table, mnemonic, op.mode);
    if (opcode < 0) return fail(client, unavailable_mode_text);
    auto encoded = encode(opcode, op, address);
    if (!encoded) return fail(client, unavailable_mode_text);
    bytes = std::move(*encoded);
  }

  uint16_t next = address;
  for (uint8_t b : bytes) client.poke(next++, b);
  m.monitor_address = next;
  m.continuation = true;
  return true;
}

bool assemble_line(Server& s, const ClientMemory& client, std::string_view text) {
  return assemble_line(s.opcodes, s.monitor, client, text);
}

}  // namespace orbix
