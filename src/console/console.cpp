// The operator console: a plain frame and panel in the screen buffer, and its presentation on a terminal.
#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/messages.h"
#include "core/server.h"

namespace orbix {

namespace {

constexpr int panel_first_row = 16;
constexpr int panel_last_row = 21;
constexpr int client_line_column = 6;

std::string panel_title(const Server& s) {
  switch (s.display_page) {
    case 1: return message(s, 36);
    case 2: return message(s, 99);
    case 3: return message(s, 101);
    case 4: return message(s, 103);
    case 5: return "Client Types";
    case 6: return "Mounted Volumes";
    case 7: return "Semaphores";
    default: return "";
  }
}

// "Port  n:     " as the client lines begin.
std::string port_label(int port) { return "Port  " + std::to_string(port) + ":     "; }

std::string right_aligned(const std::string& text, size_t width) {
  if (text.size() >= width) return text.substr(text.size() - width);
  return std::string(width - text.size(), ' ') + text;
}

// PC colour (blue, green, red bits) to the ANSI colour order (red, green, blue).
int ansi_colour(int pc) {
  static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return map[pc & 7];
}

}  // namespace

void draw_console_frame(Server& s) {
  if (s.background) return;
  TextScreen& t = s.screen;
  screen_set_colour(t, 7, 0);
  screen_clear(t);
  const std::string title = "ORBIX " + s.version;
  screen_set_colour(t, 14, 0);
  screen_write(t, 1, 40 - static_cast<int>(title.size()) / 2, title);
  screen_set_colour(t, 1, 0);
  screen_write(t, 2, 1, std::string(screen_columns, '\xcd'));
  screen_set_colour(t, 11, 0);
  screen_write(t, 4, 3, "\xb5 " + message(s, 32) + " \xc6");
  screen_write(t, 10, 3, "\xb5 " + message(s, 33) + " \xc6");
  screen_write(t, 10, 42, "\xb5 " + message(s, 35) + " \xc6");
  screen_set_colour(t, 1, 0);
  screen_write(t, 24, 1, std::string(screen_columns, '\xc4'));
  screen_set_colour(t, 7, 0);
  const std::string& help = message(s, 31);
  screen_write(t, 25, 1, std::string(40 - help.size() / 2, ' ') + help);
}

void draw_page(Server& s) {
  if (s.background) return;
  TextScreen& t = s.screen;
  screen_set_colour(t, 7, 0);
  for (int row = panel_first_row; row <= panel_last_row; ++row)
    screen_write(t, row, 3, std::string(75, ' '));
  screen_set_colour(t, 11, 0);
  screen_write(t, panel_first_row, 3, "\xb5 " + panel_title(s) + " \xc6");
}

void draw_port_line(Server& s) {
  if (s.background) return;
  if (s.display_page != 1 && s.display_page != 5) return;
  const int port = s.current_port;
  if (port < 1 || port > max_ports) return;
  TextScreen& t = s.screen;
  screen_set_colour(t, 7, 0);
  screen_write(t, panel_first_row + port, client_line_column, port_label(port));
  screen_set_colour(t, 15, 0);
  const std::string text = s.display_page == 1 ? s.clients[port].status_message
                                               : client_machine(s).machine_name;
  screen_write(t, panel_first_row + port, client_line_column + 13, right_aligned(text, 55));
}

void mount_selection_screen(Server& s) {
  // The mount list is not kept yet: the screen has nothing to offer.
  draw_console_frame(s);
  draw_page(s);
}

void present_console(Server& s) {
  if (!s.terminal_console || s.screen.changes == s.presented_changes) return;
  const bool first = s.presented_changes == UINT64_MAX;
  s.presented_changes = s.screen.changes;
  std::string out = first ? "\x1b[2J" : "";
  int attribute = -1;
  for (int row = 1; row <= screen_rows; ++row) {
    const auto begin = s.screen.cells.begin() + (row - 1) * screen_columns;
    const auto shown = s.presented_cells.begin() + (row - 1) * screen_columns;
    if (!first && std::equal(begin, begin + screen_columns, shown)) continue;
    std::copy(begin, begin + screen_columns, shown);
    out += "\x1b[" + std::to_string(row) + ";1H";
    for (int column = 1; column <= screen_columns; ++column) {
      const Cell& c = s.screen.at(row, column);
      if (c.attribute != attribute) {
        attribute = c.attribute;
        const int fg = attribute & 15, bg = (attribute >> 4) & 7;
        out += "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + ansi_colour(fg)) + ";" +
               std::to_string(40 + ansi_colour(bg)) + "m";
      }
      out += cp437_to_utf8(std::string(1, static_cast<char>(c.character)));
    }
  }
  if (out.empty()) return;
  out += "\x1b[0m\x1b[" + std::to_string(s.screen.cursor_row) + ";" +
         std::to_string(s.screen.cursor_column) + "H";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void console_needs_full_redraw(Server& s) { s.presented_changes = UINT64_MAX; }

void release_console(Server& s) {
  if (!s.terminal_console) return;
  s.terminal_console = false;
  std::fputs("\x1b[0m\x1b[2J\x1b[H", stdout);
  std::fflush(stdout);
}

}  // namespace orbix
