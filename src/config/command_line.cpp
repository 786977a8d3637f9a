// The DOS command line's switches: /P, /A, /D (and /C, the cache size read earlier), the usage text.
#include "config/command_line.h"

#include <string>

#include "config/messages.h"
#include "config/text_values.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "platform/screen.h"

namespace orbix {

namespace {

constexpr int msg_invalid_option = 75;
constexpr int msg_switch_percentage = 76;
constexpr int msg_switch_address = 77;
constexpr int msg_switch_directory = 78;
constexpr int msg_refer_to_documentation = 79;

void print_usage(Server& s, const std::string& upper) {
  screen_set_colour(s.screen, 7, 0);
  screen_clear(s.screen);
  print_text_line(s, "ORBIX: " + message(s, msg_invalid_option));
  print_text_line(s, upper);
  print_text_line(s, s.command_line);
  print_text_line(s, " /P  - " + message(s, msg_switch_percentage));
  print_text_line(s, " /A  - " + message(s, msg_switch_address));
  print_text_line(s, " /D  - " + message(s, msg_switch_directory));
  print_text_line(s, " /C  - Set Cache size");
  print_text_line(s, "");
  print_text_line(s, "   " + message(s, msg_refer_to_documentation));
  print_text_line(s, "");
}

}  // namespace

bool read_command_line(Server& s) {
  const std::string upper = upper_case(s.command_line);
  ServerSettings& st = s.settings;
  for (size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] != '/') continue;
    const char letter = i + 1 < upper.size() ? upper[i + 1] : '\0';
    switch (letter) {
      case 'D': st.directory_load = true; break;
      case 'P': st.percentage_display = true; break;
      case 'A': st.address_display = true; break;
      case 'C': break;
      default: print_usage(s, upper); return false;
    }
    ++i;
  }
  return true;
}

}  // namespace orbix
