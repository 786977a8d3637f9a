// The console frame: boxes with titles and shadows, the title line, the background pattern and the key help.
#include <string>

#include "config/messages.h"
#include "console/console.h"
#include "core/server.h"

namespace orbix {

namespace {

constexpr char double_line = '\xcd';    // ═
constexpr char shade = '\xb1';          // ▒
constexpr char single_line = '\xc4';    // ─
constexpr char top_left = '\xd5';       // ╒
constexpr char top_right = '\xb8';      // ╕
constexpr char bottom_left = '\xd4';    // ╘
constexpr char bottom_right = '\xbe';   // ╛
constexpr char side = '\xb3';           // │
constexpr char title_open = '\xb5';     // ╡
constexpr char title_close = '\xc6';    // ╞

constexpr int edge_colour = 11, title_colour = 7, shadow_colour = 8;
constexpr int title_line_colour = 14, rule_colour = 1, pattern_colour = 7, help_colour = 7;
constexpr int msg_key_help = 31, msg_status = 32, msg_operation = 33, msg_user = 35, msg_dos_messages = 36;

// "╒" and 85 "═": the top edge is cut from it.
const std::string& top_edge() {
  static const std::string edge = std::string(1, top_left) + std::string(85, double_line);
  return edge;
}

}  // namespace

void draw_box(Server& s, int left, int top, int right, int bottom, const std::string& title, bool shadow) {
  if (s.background) return;
  TextScreen& t = s.screen;
  const int w = right - left;
  const int edge_length = w - static_cast<int>(title.size()) - 5;
  screen_set_colour(t, edge_colour, 0);
  screen_write(t, top, left, top_edge().substr(0, edge_length > 0 ? static_cast<size_t>(edge_length) : 0));
  const int title_column = t.cursor_column;
  screen_set_colour(t, title_colour, 0);
  screen_write(t, top, title_column, std::string(1, title_open) + " " + title + " " + title_close);
  const int corner_column = title_column + static_cast<int>(title.size()) + 4;
  screen_set_colour(t, edge_colour, 0);
  screen_write(t, top, corner_column, std::string(1, top_right));

  const std::string inner(w > 2 ? static_cast<size_t>(w - 2) : 0, ' ');
  const std::string shadow_pair(2, shade);
  auto shadow_after = [&](int row) {
    if (!shadow) return;
    screen_set_colour(t, shadow_colour, 0);
    screen_write(t, row, left + w, shadow_pair);
  };
  for (int row = top + 1; row <= bottom - 1; ++row) {
    screen_set_colour(t, edge_colour, 0);
    screen_write(t, row, left, side + inner + side);
    shadow_after(row);
  }
  screen_set_colour(t, edge_colour, 0);
  screen_write(t, bottom, left, bottom_left + std::string(inner.size(), double_line) + bottom_right);
  shadow_after(bottom);
  if (shadow) {
    screen_set_colour(t, shadow_colour, 0);
    screen_write(t, bottom + 1, left + 2, std::string(w > 0 ? static_cast<size_t>(w) : 0, shade));
  }
}

void draw_console_frame(Server& s) {
  if (s.background) return;
  TextScreen& t = s.screen;
  screen_set_colour(t, 7, 0);
  screen_clear(t);
  const std::string title = "ORBIX " + s.version;
  screen_set_colour(t, title_line_colour, 0);
  screen_write(t, 1, 40 - static_cast<int>(title.size()) / 2, title);
  screen_set_colour(t, rule_colour, 0);
  screen_write(t, 2, 1, std::string(screen_columns, double_line));
  screen_set_colour(t, pattern_colour, 0);
  for (int row = 3; row <= 23; ++row) screen_write(t, row, 1, std::string(screen_columns, shade));
  screen_set_colour(t, rule_colour, 0);
  screen_write(t, 24, 1, std::string(screen_columns, single_line));
  screen_set_colour(t, help_colour, 0);
  const std::string& help = message(s, msg_key_help);
  const int lead = 40 - static_cast<int>(help.size()) / 2;
  screen_write(t, 25, 1, std::string(lead > 0 ? static_cast<size_t>(lead) : 0, ' ') + help);
  draw_box(s, 3, 4, 38, 7, message(s, msg_status), true);
  draw_box(s, 3, 10, 38, 13, message(s, msg_operation), true);
  draw_box(s, 42, 10, 77, 13, message(s, msg_user), true);
  draw_box(s, 3, 16, 77, 21, message(s, msg_dos_messages), true);
}

}  // namespace orbix
