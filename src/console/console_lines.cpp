// The three text areas of the console frame (status, current operation, current client) and plain output lines.
#include "console/console_lines.h"

#include <filesystem>
#include <optional>

#include "console/console.h"
#include "core/server.h"
#include "platform/dos.h"

namespace orbix {

namespace {

constexpr int text_area_column = 6;
constexpr int text_area_width = 30;
constexpr int status_row = 5;
constexpr int operation_row = 11;
constexpr int client_label_row = 11;
constexpr int client_label_first_column = 44;
constexpr int client_label_width = 32;
constexpr int client_label_centre = 60;
constexpr int text_colour = 9;

// Colour 9 on the background the screen has now.
void use_text_colour(Server& s) {
  screen_set_colour(s.screen, text_colour, (s.screen.attribute >> 4) & 7);
}

void show_text_area(Server& s, int row, const std::string& text) {
  if (s.background) return;
  std::string cell_text = text.substr(0, text_area_width);
  cell_text.resize(text_area_width, ' ');
  use_text_colour(s);
  screen_write(s.screen, row, text_area_column, cell_text);
  keep_console_current(s);  // progress texts of a long request show as it goes
}

}  // namespace

void show_status(Server& s, const std::string& text) { show_text_area(s, status_row, text); }

void show_operation(Server& s, const std::string& text) { show_text_area(s, operation_row, text); }

void show_client_label(Server& s, const std::string& text) {
  if (s.background) return;
  use_text_colour(s);
  screen_write(s.screen, client_label_row, client_label_first_column,
               std::string(client_label_width, ' '));
  const int column = client_label_centre - static_cast<int>(text.size()) / 2;
  screen_write(s.screen, client_label_row, column < 1 ? 1 : column, text);
}

void print_text_line(Server& s, const std::string& text) {
  if (console_on_terminal(s)) return;  // the line would break into the console's picture
  if (s.platform.text) s.platform.text->print_line(text);
}

std::string with_host_path(Server& s, const std::string& dos_path) {
  Dos* dos = s.platform.dos;
  if (!dos || dos_path.empty()) return dos_path;
  const std::optional<std::filesystem::path> host = dos->host_path(dos->full_path(dos_path));
  if (!host) return dos_path;
  std::string shown = host->lexically_normal().string();
  // A directory keeps its closing separator, as the DOS form shows it.
  if ((dos_path.back() == '\\') != (!shown.empty() && shown.back() == '/')) {
    if (dos_path.back() == '\\') shown += '/';
    else if (shown.size() > 1) shown.pop_back();
  }
  return dos_path + " (" + shown + ")";
}

}  // namespace orbix
