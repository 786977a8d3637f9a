// Decoding client memory into assembly text from the opcode table.
#include "services/disassembler.h"

#include "core/server.h"
#include "services/hex_text.h"
#include "services/monitor_texts.h"
#include "services/relative_branch.h"

namespace orbix {

std::string written_operand(int mode, uint16_t address, uint8_t first, uint8_t second) {
  const ModeLayout* layout = mode_layout(mode);
  if (layout == nullptr) return {};
  std::string text;
  for (char c : layout->written_form) {
    switch (c) {
      case 'b': text += hex_byte(first); break;
      case 'w': text += hex_word(static_cast<uint16_t>(first | (second << 8))); break;
      case 't': text += hex_word(branch_target(mode, address, first, second)); break;
      default: text += c; break;
    }
  }
  return text;
}

std::string disassemble_instruction(const OpcodeTable& table, MonitorState& m, const ClientMemory& client,
                                    std::string_view colour_text) {
  const uint16_t address = m.monitor_address;
  uint16_t next = address;
  const uint8_t opcode = client.peek(next++);
  std::string text;
  if (opcode_defined(table, opcode)) {
    const OpcodeEntry& e = table.entries[opcode];
    const int length = mode_layout(e.addressing_mode)->operand_bytes;
    uint8_t operand[2] = {0, 0};
    for (int i = 0; i < length; ++i) operand[i] = client.peek(next++);
    text = e.mnemonic + " " + written_operand(e.addressing_mode, address, operand[0], operand[1]);
  } else {
    text = std::string(data_mnemonic) + " " + hex_byte(opcode);
    for (int taken = 1; taken < max_data_run; ++taken) {
      const uint8_t byte = client.peek(next);
      if (opcode_defined(table, byte)) break;
      text += " " + hex_byte(byte);
      ++next;
    }
  }
  m.monitor_address = next;
  // The field holds every instruction text; only a long data run goes past it,
  // so that none of its bytes is hidden.
  if (text.size() < instruction_field_width) text.resize(instruction_field_width, ' ');
  if (const Bookmark* b = find_bookmark(m.bookmarks, address)) {
    text += bookmark_colour;
    text += b->name;
    text += colour_text;
  }
  return text;
}

std::string disassemble_instruction(Server& s, const ClientMemory& client, std::string_view colour_text) {
  return disassemble_instruction(s.opcodes, s.monitor, client, colour_text);
}

}  // namespace orbix
