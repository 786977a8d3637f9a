// The C64's 40 x 25 text screen as readable text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "c64/c64_machine.h"

namespace orbix::c64 {

inline constexpr int screen_columns = 40;
inline constexpr int screen_rows = 25;

// A screen code as a readable character: letters, digits and punctuation as
// ASCII (in the upper-case set letters are capitals; in the lower-case set codes
// 1..26 are small letters), reversed characters (the cursor) as their normal
// form, graphic characters as "."; the pound sign as "\", the arrows as "^" and "_".
char text_of_screen_code(uint8_t code, bool lower_case);

// The 25 rows of the screen the VIC shows, each without trailing blanks.
std::vector<std::string> screen_lines(const C64& m);
// The rows joined by new lines (a new line after each).
std::string screen_text(const C64& m);
// How many rows show `text` (letters compared without regard to case), and
// whether any does.
int rows_showing(const C64& m, const std::string& text);
inline bool screen_shows(const C64& m, const std::string& text) { return rows_showing(m, text) > 0; }

}  // namespace orbix::c64
