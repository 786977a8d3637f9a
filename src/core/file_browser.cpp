// The client file browser: a menu bar and a FILE menu drawn on the client's screen, driven by its keys.
#include <string>

#include "config/text_values.h"
#include "console/console.h"
#include "core/monitor.h"
#include "core/request_handlers.h"
#include "core/server.h"
#include "link/client_protocol.h"
#include "link/link.h"

namespace orbix {

namespace {

// PETSCII bytes of the client's screen.
constexpr char white = 5, lock_case = 8, unlock_case = 9, cursor_down = 17, reverse_on = 18, home = 19,
               cursor_right = 29;
constexpr char upper_case_set = static_cast<char>(142), reverse_off = static_cast<char>(146),
               clear_screen = static_cast<char>(147), light_blue = static_cast<char>(154),
               yellow = static_cast<char>(158), shaded = static_cast<char>(166),
               junction_right = static_cast<char>(171), corner_bottom_left = static_cast<char>(173),
               corner_top_right = static_cast<char>(174), corner_top_left = static_cast<char>(176),
               junction_left = static_cast<char>(179), corner_bottom_right = static_cast<char>(189),
               vertical = static_cast<char>(194), horizontal = static_cast<char>(195);

constexpr int32_t border_colour = 53280, background_colour = 53281;
constexpr int background_cells = 920;  // rows 2..24 of 40 columns

const std::string kick = "\\KICK";

std::string bytes(std::initializer_list<char> list) { return std::string(list); }

void open_file_menu(Server& s) {
  client_print(s, bytes({white}));
  client_draw_box(s, 1, 2, 9, 7, ' ', false);
  client_cursor_to(s, 3, 2);
  client_print(s, bytes({reverse_on}) + "R" + reverse_off + "ENAME");
  client_cursor_to(s, 4, 2);
  client_print(s, bytes({reverse_on}) + "S" + reverse_off + "CRATCH");
  client_cursor_to(s, 5, 1);
  client_print(s, junction_right + std::string(7, horizontal) + junction_left);
  client_cursor_to(s, 6, 2);
  client_print(s, bytes({reverse_on}) + "Q" + reverse_off + "UIT");
}

bool no_key(const std::string& key) { return key.empty() || key == std::string(1, '\0'); }

}  // namespace

void client_cursor_to(Server& s, int row, int column) {
  client_print(s, home + std::string(static_cast<size_t>(row - 1), cursor_down) +
                      std::string(static_cast<size_t>(column - 1), cursor_right));
}

void client_draw_box(Server& s, int left, int top, int right, int bottom, char fill, bool reverse) {
  const char r = reverse ? reverse_on : reverse_off;
  const size_t w = static_cast<size_t>(right - left - 1);
  client_cursor_to(s, top, left);
  client_print(s, r + (corner_top_left + std::string(w, horizontal)) + corner_top_right);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    client_cursor_to(s, row, left);
    client_print(s, r + (vertical + std::string(w, fill)) + vertical);
  }
  client_cursor_to(s, bottom, left);
  client_print(s, r + (corner_bottom_left + std::string(w, horizontal)) + corner_bottom_right);
}

void browser_screen(Server& s, const std::string& mode) {
  const std::string m = upper_case(mode);
  if (m == "INIT") {
    client_poke(s, border_colour, 0);
    client_poke(s, background_colour, 6);
    client_print(s, bytes({white, clear_screen, unlock_case, upper_case_set, lock_case}));
  } else if (m == "REDRAW") {
    client_print(s, bytes({white, home, unlock_case, upper_case_set, lock_case}));
    client_print(s, bytes({reverse_on}) + "  " + yellow + "F" + white + "ILE  " + yellow + "D" + white +
                        "IRECTORY" + std::string(23, ' '));
    client_print(s, bytes({reverse_off, light_blue}) + std::string(background_cells, shaded) + white);
  }
}

// A client that holds no key for the input idle limit ends the browser as the
// operator's K does: the LOAD gets its final reply and the client its READY.
std::string browser_read_key(Server& s, const KeyPrompt& prompt) {
  keep_console_current(s);  // the browser holds the server: the console goes on
  const std::optional<uint8_t> key = client_key_unless_idle(s, prompt);
  if (!key || operator_kicked(s)) return kick;
  return std::string(1, static_cast<char>(*key));
}

void run_browser(Server& s) {
  browser_screen(s, "INIT");
  browser_screen(s, "REDRAW");
  int browser_mode = 1;
  // The browser asks for keys without a pause; a client that holds none for the
  // input idle limit ends the browser, a server told to stop the request.
  KeyPrompt prompt = begin_key_prompt(s);
  for (;;) {
    const std::string key = browser_read_key(s, prompt);
    if (key == kick) return;
    if (!no_key(key)) prompt = begin_key_prompt(s);
    if (browser_mode == 1) {
      if (key == "F") {
        open_file_menu(s);
        browser_mode = 2;
      }
    } else if (key == "Q") {
      client_print(s, bytes({white, reverse_off, clear_screen}));
      return;
    } else if (key != "R" && key != "S" && !no_key(key)) {
      browser_screen(s, "REDRAW");
      browser_mode = 1;
    }
  }
}

}  // namespace orbix
