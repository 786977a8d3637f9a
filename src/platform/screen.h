// The 80 x 25 text screen as a cell buffer (code page 437 characters and attributes).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbix {

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;  // background * 16 + foreground
  bool operator==(const Cell&) const = default;
};

// Rows and columns are 1-based as on the console. Writing past the right edge or
// the bottom is cut off.
struct TextScreen {
  std::array<Cell, screen_columns * screen_rows> cells{};
  int cursor_row = 1, cursor_column = 1;
  uint8_t attribute = 0x07;  // colour of the next write
  uint64_t changes = 0;      // bumped on every change, so a presenter knows when to redraw

  Cell& at(int row, int column) { return cells[(row - 1) * screen_columns + (column - 1)]; }
  const Cell& at(int row, int column) const { return cells[(row - 1) * screen_columns + (column - 1)]; }
};

// Foreground and background colour (0..15, 0..7) as one attribute.
inline constexpr uint8_t colour_attribute(int foreground, int background) {
  return static_cast<uint8_t>((background & 7) * 16 + (foreground & 15));
}

void screen_set_colour(TextScreen& s, int foreground, int background);
void screen_clear(TextScreen& s);  // blanks in the current colour, cursor to 1,1
// Writes text (code page 437 bytes) at a position in the current colour; the
// cursor ends after it.
void screen_write(TextScreen& s, int row, int column, std::string_view text);
// Writes at the cursor, with CR/LF moving to the next line and scrolling at the bottom.
void screen_print(TextScreen& s, std::string_view text);
// Text of one row (80 characters).
std::string screen_row_text(const TextScreen& s, int row);
// The 4000 bytes (character, attribute per cell) of a screen save.
std::array<uint8_t, 4000> screen_save(const TextScreen& s);
void screen_restore(TextScreen& s, const std::array<uint8_t, 4000>& bytes);

// Code page 437 to UTF-8.
std::string cp437_to_utf8(std::string_view text);

}  // namespace orbix
