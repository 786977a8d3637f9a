// Showing the console's 80 x 25 cells on a real terminal with curses: colours, PC characters, only changed cells.
#include "console/terminal_renderer.h"

#define NCURSES_WIDECHAR 1
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <sys/ioctl.h>

#include <array>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/cp437.h"
#include "platform/terminal.h"

namespace orbix {

struct TerminalRenderer {
  SCREEN* screen = nullptr;
  std::FILE* out = nullptr;
  int out_fd = -1;
  ColourMode colours = ColourMode::none;
  bool utf8 = false;
  bool left = false;          // the display was left (shell, end); the next paint comes back
  bool repaint = true;        // the terminal must be drawn in full
  bool too_small = false;
  int origin_row = 0, origin_column = 0;
  std::array<Cell, screen_columns * screen_rows> latest{};  // the cells to show
  std::array<Cell, screen_columns * screen_rows> shown{};   // the cells the terminal shows
};

namespace {

TerminalRenderer* active = nullptr;  // one terminal per process

// A terminal capability's text without its padding ("$<5>"), which only slow
// terminals needed.
std::string without_padding(const char* capability) {
  std::string out;
  for (const char* p = capability; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      while (*p && *p != '>') ++p;
      if (!*p) break;
      continue;
    }
    out += *p;
  }
  return out;
}

// PC colour (blue, green, red bits) to the curses colour numbers (red, green, blue).
short curses_colour(int pc) {
  static const short base[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return static_cast<short>(base[pc & 7] + (pc & 8));
}

// Colour pair numbers: pair 0 is the terminal's own white on black, so it
// changes places with the pair of light grey on black.
short pair_number(int foreground, int background, int colours_per_background) {
  const int n = background * colours_per_background + foreground;
  const int grey_on_black = 7;
  if (n == grey_on_black) return 0;
  if (n == 0) return static_cast<short>(grey_on_black);
  return static_cast<short>(n);
}

void set_up_colours(TerminalRenderer& r) {
  if (!has_colors() || start_color() != OK) return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  if (COLORS >= 16 && COLOR_PAIRS >= 16 * 8) {
    r.colours = ColourMode::sixteen;
    for (int b = 0; b < 8; ++b)
      for (int f = 0; f < 16; ++f)
        if (const short p = pair_number(f, b, 16)) init_pair(p, curses_colour(f), curses_colour(b));
  } else if (COLOR_PAIRS >= 8 * 8) {
    r.colours = ColourMode::eight;
    for (int b = 0; b < 8; ++b)
      for (int f = 0; f < 8; ++f)
        if (const short p = pair_number(f, b, 8)) init_pair(p, curses_colour(f), curses_colour(b));
  }
}

struct Look {
  attr_t attributes = A_NORMAL;
  short pair = 0;
};

Look look_of(const TerminalRenderer& r, uint8_t attribute) {
  const int f = attribute & 15, b = (attribute >> 4) & 7;
  Look look;
  switch (r.colours) {
    case ColourMode::sixteen: look.pair = pair_number(f, b, 16); break;
    case ColourMode::eight:
      if (f == 8) {  // dark grey: dim light grey
        look.pair = pair_number(7, b, 8);
        look.attributes = A_DIM;
      } else {
        look.pair = pair_number(f & 7, b, 8);
        if (f & 8) look.attributes = A_BOLD;
      }
      break;
    case ColourMode::none:
      if (b != 0) look.attributes |= A_REVERSE;
      if (f == 8) look.attributes |= A_DIM;
      else if (f & 8) look.attributes |= A_BOLD;
      break;
  }
  return look;
}

// A stand-in of plain ASCII for a PC character on a terminal without UTF-8.
wchar_t ascii_stand_in(uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return c;
  if (c == 0xB3 || c == 0xBA) return '|';
  if (c == 0xC4 || c == 0xCD) return c == 0xC4 ? '-' : '=';
  if (c >= 0xB0 && c <= 0xB2) return '#';
  if (c >= 0xB4 && c <= 0xDA) return '+';
  if (c == 0xFE) return '*';
  return c < 0x20 ? ' ' : '?';
}

void draw_cell(TerminalRenderer& r, int index, const Cell& cell) {
  wchar_t text[2] = {r.utf8 ? static_cast<wchar_t>(cp437_to_unicode(cell.character)) : ascii_stand_in(cell.character),
                     L'\0'};
  const Look look = look_of(r, cell.attribute);
  cchar_t c;
  setcchar(&c, text, look.attributes, look.pair, nullptr);
  mvadd_wch(r.origin_row + index / screen_columns, r.origin_column + index % screen_columns, &c);
}

void follow_terminal_size(TerminalRenderer& r) {
  if (terminal_take_resize()) {
    winsize size{};
    if (::ioctl(r.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resize_term(size.ws_row, size.ws_col);
    r.repaint = true;
  }
  int rows = 0, columns = 0;
  getmaxyx(stdscr, rows, columns);
  r.too_small = rows < screen_rows || columns < screen_columns;
  r.origin_row = r.too_small ? 0 : (rows - screen_rows) / 2;
  r.origin_column = r.too_small ? 0 : (columns - screen_columns) / 2;
}

void show_size_notice(int rows, int columns) {
  const std::string lines[] = {
      "The console needs a terminal of 80 x 25 characters;",
      "this one has " + std::to_string(columns) + " x " + std::to_string(rows) + ".",
      "Please make it larger: the console comes back then.",
  };
  erase();
  for (int i = 0; i < 3 && i < rows; ++i) mvaddnstr(i, 0, lines[i].c_str(), columns);
}

void paint(TerminalRenderer& r) {
  set_term(r.screen);
  if (r.left) {
    r.left = false;
    r.repaint = true;
  }
  follow_terminal_size(r);
  if (r.repaint) {
    clearok(curscr, TRUE);
    erase();
  }
  if (r.too_small) {
    // The notice once per size; the console is drawn in full when the
    // terminal has grown (a resize asks for that).
    if (!r.repaint) return;
    int rows = 0, columns = 0;
    getmaxyx(stdscr, rows, columns);
    show_size_notice(rows, columns);
    r.repaint = false;
    refresh();
    return;
  }
  bool changed = r.repaint;
  for (int i = 0; i < screen_columns * screen_rows; ++i) {
    if (!r.repaint && r.latest[i] == r.shown[i]) continue;
    draw_cell(r, i, r.latest[i]);
    r.shown[i] = r.latest[i];
    changed = true;
  }
  r.repaint = false;
  if (changed) refresh();
}

// A keyboard waiting for a key: the display follows a resize meanwhile.
void repaint_while_waiting() {
  if (active && !active->left && terminal_resize_pending()) paint(*active);
}

// A shell takes the terminal: the display is left; the next render draws it
// anew.
void renderer_terminal_hook(bool suspend) {
  if (active && suspend) renderer_leave(*active);
}

}  // namespace

void TerminalRendererCloser::operator()(TerminalRenderer* r) const {
  if (!r) return;
  if (active == r) {
    active = nullptr;
    remove_terminal_hook(renderer_terminal_hook);
    set_terminal_wait_hook(nullptr);
  }
  renderer_leave(*r);
  delscreen(r->screen);
  delete r;
}

TerminalRendererHandle open_terminal_renderer(std::FILE* out, std::FILE* in) {
  if (active) return nullptr;
  std::setlocale(LC_CTYPE, "");
  terminal_watch_resize();  // before curses, which then leaves the signal to us
  SCREEN* screen = newterm(nullptr, out, in);
  if (!screen) return nullptr;
  TerminalRendererHandle r(new TerminalRenderer);
  r->screen = screen;
  r->out = out;
  r->out_fd = fileno(out);
  r->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  set_term(screen);
  noecho();
  nonl();
  curs_set(0);
  leaveok(stdscr, TRUE);
  set_up_colours(*r);
  active = r.get();
  add_terminal_hook(renderer_terminal_hook);
  set_terminal_wait_hook(repaint_while_waiting);
  return r;
}

void render_screen(TerminalRenderer& r, const TextScreen& screen) {
  r.latest = screen.cells;
  paint(r);
}

bool renderer_wants_paint(const TerminalRenderer& r) { return r.left || r.repaint || terminal_resize_pending(); }

void renderer_redraw_all(TerminalRenderer& r) { r.repaint = true; }

void renderer_leave(TerminalRenderer& r, bool clear) {
  if (!r.left) {
    set_term(r.screen);
    endwin();
    r.left = true;
  }
  if (!clear) return;
  const char* sequence = tigetstr("clear");
  if (sequence && sequence != reinterpret_cast<char*>(-1)) std::fputs(without_padding(sequence).c_str(), r.out);
  std::fflush(r.out);
}

bool renderer_left(const TerminalRenderer& r) { return r.left; }

ColourMode renderer_colour_mode(const TerminalRenderer& r) { return r.colours; }

}  // namespace orbix
