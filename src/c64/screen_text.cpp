// Reading the video matrix as text.
#include "c64/screen_text.h"

#include <cctype>

namespace orbix::c64 {

char text_of_screen_code(uint8_t code, bool lower_case) {
  code &= 0x7F;  // reversed: the same character
  if (code == 0x00) return '@';
  if (code <= 0x1A) return static_cast<char>((lower_case ? 'a' : 'A') + code - 1);
  switch (code) {
    case 0x1B: return '[';
    case 0x1C: return '\\';  // pound sign
    case 0x1D: return ']';
    case 0x1E: return '^';  // arrow up
    case 0x1F: return '_';  // arrow left
    case 0x60: return ' ';  // shifted blank
    default: break;
  }
  if (code < 0x40) return static_cast<char>(code);  // blank, digits, punctuation as in ASCII
  if (lower_case && code >= 0x41 && code <= 0x5A) return static_cast<char>('A' + code - 0x41);
  return '.';
}

std::vector<std::string> screen_lines(const C64& m) {
  const uint16_t base = screen_address(m);
  const bool lower = vic_lower_case(m.vic);
  std::vector<std::string> rows;
  for (int r = 0; r < screen_rows; ++r) {
    std::string row;
    for (int c = 0; c < screen_columns; ++c)
      row.push_back(text_of_screen_code(m.ram[static_cast<uint16_t>(base + r * screen_columns + c)], lower));
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

std::string screen_text(const C64& m) {
  std::string text;
  for (const std::string& row : screen_lines(m)) text += row + "\n";
  return text;
}

namespace {

std::string upper_case(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int rows_showing(const C64& m, const std::string& text) {
  const std::string wanted = upper_case(text);
  int rows = 0;
  for (const std::string& row : screen_lines(m))
    if (upper_case(row).find(wanted) != std::string::npos) ++rows;
  return rows;
}

}  // namespace orbix::c64
