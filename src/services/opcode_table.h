// The monitor's opcode table: mnemonic and addressing mode of every opcode, and the addressing-mode layouts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbix {

struct Server;
class Dos;
class TextOut;

// Addressing-mode codes, shared by the table file, the disassembler and the assembler.
enum AddressingMode : int {
  mode_undefined = 0,
  mode_implied = 1,             // nothing
  mode_immediate = 2,           // #$hh
  mode_zero_page = 3,           // $hh
  mode_zero_page_x = 4,         // $hh,X
  mode_zero_page_y = 5,         // $hh,Y
  mode_indexed_indirect = 6,    // ($hh,X)
  mode_indirect_indexed = 7,    // ($hh),Y
  mode_absolute = 8,            // $hhhh
  mode_absolute_x = 9,          // $hhhh,X
  mode_absolute_y = 10,         // $hhhh,Y
  mode_indirect = 11,           // ($hhhh)
  mode_relative = 12,           // $hhhh (target of an 8-bit offset)
  mode_accumulator = 13,        // A
  mode_relative_word = 14,      // $hhhh (target of a 16-bit offset)
  mode_zero_page_z = 15,        // $hh,Z
  mode_indirect_z = 16,         // ($hh),Z
  mode_absolute_z = 17,         // $hhhh,Z
  mode_zero_page_relative = 18, // $hh,$hhhh (zero-page address and target of an 8-bit offset)
  mode_absolute_indexed_indirect = 19,  // ($hhhh,X)
  mode_stack_indirect = 20,     // ($hh,SP),Y
  mode_immediate_word = 21,     // #$hhhh
};
inline constexpr int mode_count = 22;  // codes 0..21

// How one mode is written. `table_form` is the text of the opcode-table file;
// `written_form` is how the disassembler shows it and the operand shape the
// assembler accepts: "b" stands for two hexadecimal digits (one byte), "w" for
// four (a 16-bit value, stored low byte first) and "t" for four digits of a
// branch target (stored as a relative offset).
struct ModeLayout {
  int code;
  std::string_view table_form;
  std::string_view written_form;
  int operand_bytes;
};

// The layout of a mode code (1..21); nullptr for 0 or an unknown code.
const ModeLayout* mode_layout(int mode);

inline constexpr int max_mnemonic_length = 5;

struct OpcodeEntry {
  std::string mnemonic;        // up to 5 characters
  int addressing_mode = mode_undefined;
};

struct OpcodeTable {
  std::array<OpcodeEntry, 256> entries{};
};

inline bool opcode_defined(const OpcodeTable& t, uint8_t opcode) {
  return t.entries[opcode].addressing_mode != mode_undefined;
}

// The table file on the server's drive and the file number it is read under.
inline constexpr std::string_view opcode_table_path = "\\ORBIX\\ORBIX.OPC";
inline constexpr int opcode_table_file_number = 1;
inline constexpr std::string_view opcode_line_error_text = "Help!";

// What became of one line of the table file.
enum class OpcodeLineResult { stored, end_of_table, bad_line };
OpcodeLineResult read_opcode_line(OpcodeTable& table, std::string_view line);

struct OpcodeLoadResult {
  bool ok = true;
  bool file_found = false;
  int lines_stored = 0;
  std::string bad_line;  // the offending line when !ok
};

// Reads the table file: lines up to the end of the file or to the first line
// whose first character lies outside "0".."f". A line with an unknown mode text
// is printed with "Help!" on `text` and the load fails; the caller ends the
// program. A missing file leaves every opcode undefined.
OpcodeLoadResult load_opcode_table(Dos& dos, TextOut& text, OpcodeTable& table,
                                   std::string_view path = opcode_table_path);
// Start-up form over the server's platform and its table; false means the
// start-up must end the program (the lines are already printed).
bool load_opcode_table(Server& s);

}  // namespace orbix
