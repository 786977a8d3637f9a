// Loading the monitor's opcode table file and the layouts of the addressing modes.
#include "services/opcode_table.h"

#include <cctype>

#include "config/text_values.h"
#include "core/server.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "services/hex_text.h"

namespace orbix {

namespace {

// Index = mode code. Modes 12 and 14 share their table forms with 3 and 8;
// the loader tells them apart by opcode and mnemonic.
constexpr std::array<ModeLayout, mode_count> mode_layouts{{
    {mode_undefined, "", "", 0},
    {mode_implied, "", "", 0},
    {mode_immediate, "#$nn", "#$b", 1},
    {mode_zero_page, "$nn", "$b", 1},
    {mode_zero_page_x, "$nn,X", "$b,X", 1},
    {mode_zero_page_y, "$nn,Y", "$b,Y", 1},
    {mode_indexed_indirect, "($nn,X)", "($b,X)", 1},
    {mode_indirect_indexed, "($nn),Y", "($b),Y", 1},
    {mode_absolute, "$nnnn", "$w", 2},
    {mode_absolute_x, "$nnnn,X", "$w,X", 2},
    {mode_absolute_y, "$nnnn,Y", "$w,Y", 2},
    {mode_indirect, "($nnnn)", "($w)", 2},
    {mode_relative, "$nn", "$t", 1},
    {mode_accumulator, "A", "A", 0},
    {mode_relative_word, "$nnnn", "$t", 2},
    {mode_zero_page_z, "$nn,Z", "$b,Z", 1},
    {mode_indirect_z, "($nn),Z", "($b),Z", 1},
    {mode_absolute_z, "$nnnn,Z", "$w,Z", 2},
    {mode_zero_page_relative, "$nn,$nn", "$b,$t", 2},
    {mode_absolute_indexed_indirect, "($nnnn,X)", "($w,X)", 2},
    {mode_stack_indirect, "($nn,SP),Y", "($b,SP),Y", 1},
    {mode_immediate_word, "#$nnnn", "#$w", 2},
}};

bool begins_b(std::string_view mnemonic) {
  return !mnemonic.empty() && std::toupper(static_cast<unsigned char>(mnemonic[0])) == 'B';
}

bool is_bit(std::string_view mnemonic) { return upper_case(mnemonic) == "BIT"; }

// The mode of a table-file mode text, 0 when it is none of the forms.
int mode_of_table_form(std::string_view form, uint8_t opcode, std::string_view mnemonic) {
  if (form == "$nn") {
    return ((opcode & 0x0F) == 0 && begins_b(mnemonic)) ? mode_relative : mode_zero_page;
  }
  if (form == "$nnnn") {
    return (begins_b(mnemonic) && !is_bit(mnemonic)) ? mode_relative_word : mode_absolute;
  }
  for (const ModeLayout& m : mode_layouts) {
    if (m.code == mode_undefined || m.code == mode_relative || m.code == mode_relative_word) continue;
    if (m.table_form == form) return m.code;
  }
  return mode_undefined;
}

}  // namespace

const ModeLayout* mode_layout(int mode) {
  if (mode <= mode_undefined || mode >= mode_count) return nullptr;
  return &mode_layouts[static_cast<size_t>(mode)];
}

// A line: two hexadecimal digits of the opcode, the mnemonic from column 6 up to
// the first blank (at most 5 characters), then after that one blank the mode text.
OpcodeLineResult read_opcode_line(OpcodeTable& table, std::string_view line) {
  if (line.empty() || line[0] < '0' || line[0] > 'f') return OpcodeLineResult::end_of_table;
  if (line.size() < 6) return OpcodeLineResult::bad_line;
  const int high = hex_digit_value(line[0]);
  const int low = hex_digit_value(line[1]);
  if (high < 0 || low < 0) return OpcodeLineResult::bad_line;
  const auto opcode = static_cast<uint8_t>(high * 16 + low);

  constexpr size_t mnemonic_column = 5;  // column 6
  const size_t blank = line.find(' ', mnemonic_column);
  std::string_view mnemonic;
  std::string_view form;
  if (blank == std::string_view::npos) {
    mnemonic = line.substr(mnemonic_column);
  } else {
    mnemonic = line.substr(mnemonic_column, blank - mnemonic_column);
    form = line.substr(blank + 1);
  }
  if (mnemonic.empty() || mnemonic.size() > max_mnemonic_length) return OpcodeLineResult::bad_line;

  const int mode = mode_of_table_form(form, opcode, mnemonic);
  if (mode == mode_undefined) return OpcodeLineResult::bad_line;
  table.entries[opcode] = OpcodeEntry{std::string(mnemonic), mode};
  return OpcodeLineResult::stored;
}

OpcodeLoadResult load_opcode_table(Dos& dos, TextOut& text, OpcodeTable& table, std::string_view path) {
  table = OpcodeTable{};
  OpcodeLoadResult result;
  const int file = opcode_table_file_number;
  if (!dos.open_file(file, std::string(path), OpenMode::input)) return result;
  result.file_found = true;
  std::string line;
  while (dos.read_line(file, line)) {
    const OpcodeLineResult r = read_opcode_line(table, line);
    if (r == OpcodeLineResult::end_of_table) break;
    if (r == OpcodeLineResult::bad_line) {
      result.ok = false;
      result.bad_line = line;
      text.print_line(line);
      text.print_line(std::string(opcode_line_error_text));
      break;
    }
    ++result.lines_stored;
  }
  dos.close_file(file);
  return result;
}

bool load_opcode_table(Server& s) {
  if (s.platform.dos == nullptr) {
    s.opcodes = OpcodeTable{};
    return true;
  }
  CapturedText unseen;
  TextOut& text = s.platform.text != nullptr ? *s.platform.text : unseen;
  return load_opcode_table(*s.platform.dos, text, s.opcodes).ok;
}

}  // namespace orbix
