// The 80 x 25 text screen buffer: colours, writes, printing with scrolling, save and restore.
#include <algorithm>

#include "platform/screen.h"

namespace orbix {

namespace {

bool on_screen(int row, int column) {
  return row >= 1 && row <= screen_rows && column >= 1 && column <= screen_columns;
}

void scroll_up(TextScreen& s) {
  std::copy(s.cells.begin() + screen_columns, s.cells.end(), s.cells.begin());
  std::fill(s.cells.end() - screen_columns, s.cells.end(), Cell{' ', s.attribute});
}

void next_line(TextScreen& s) {
  s.cursor_column = 1;
  if (s.cursor_row >= screen_rows) {
    s.cursor_row = screen_rows;
    scroll_up(s);
  } else {
    ++s.cursor_row;
  }
}

}  // namespace

void screen_set_colour(TextScreen& s, int foreground, int background) {
  s.attribute = colour_attribute(foreground, background);
}

void screen_clear(TextScreen& s) {
  s.cells.fill(Cell{' ', s.attribute});
  s.cursor_row = 1;
  s.cursor_column = 1;
  ++s.changes;
}

void screen_write(TextScreen& s, int row, int column, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = column + static_cast<int>(i);
    if (on_screen(row, c)) s.at(row, c) = Cell{static_cast<uint8_t>(text[i]), s.attribute};
  }
  s.cursor_row = std::clamp(row, 1, screen_rows);
  s.cursor_column = std::clamp(column + static_cast<int>(text.size()), 1, screen_columns + 1);
  ++s.changes;
}

void screen_print(TextScreen& s, std::string_view text) {
  s.cursor_row = std::clamp(s.cursor_row, 1, screen_rows);
  s.cursor_column = std::clamp(s.cursor_column, 1, screen_columns + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      next_line(s);
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF is one line end
      continue;
    }
    if (s.cursor_column > screen_columns) next_line(s);
    s.at(s.cursor_row, s.cursor_column) = Cell{static_cast<uint8_t>(ch), s.attribute};
    ++s.cursor_column;
  }
  ++s.changes;
}

std::string screen_row_text(const TextScreen& s, int row) {
  std::string out;
  if (row < 1 || row > screen_rows) return std::string(screen_columns, ' ');
  for (int c = 1; c <= screen_columns; ++c) out += static_cast<char>(s.at(row, c).character);
  return out;
}

std::array<uint8_t, 4000> screen_save(const TextScreen& s) {
  std::array<uint8_t, 4000> bytes{};
  for (size_t i = 0; i < s.cells.size(); ++i) {
    bytes[2 * i] = s.cells[i].character;
    bytes[2 * i + 1] = s.cells[i].attribute;
  }
  return bytes;
}

void screen_restore(TextScreen& s, const std::array<uint8_t, 4000>& bytes) {
  for (size_t i = 0; i < s.cells.size(); ++i) s.cells[i] = Cell{bytes[2 * i], bytes[2 * i + 1]};
  ++s.changes;
}

}  // namespace orbix
