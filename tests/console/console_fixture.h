// A server over test doubles with the built-in messages, and the console's rows as the operator reads them.
#pragma once

#include <string>

#include "config/messages.h"
#include "core/server_fixture.h"
#include "platform/screen.h"

namespace orbix::testing_support {

struct ConsoleServer : TestServer {
  ConsoleServer() {
    for (int n = 1; n <= message_count; ++n) s.messages.texts[n] = builtin_message(n);
    for (int p = 1; p <= max_ports; ++p) {
      s.clients[p].user_name = "ANONYMOUS";
      s.clients[p].current_directory = "\\ORBIX";
    }
  }
  // Row r in UTF-8, from column `from` (1-based) for `count` cells.
  std::string row(int r, int from = 1, int count = screen_columns) const {
    return cp437_to_utf8(screen_row_text(s.screen, r).substr(from - 1, count));
  }
  std::string picture() const {
    std::string out;
    for (int r = 1; r <= screen_rows; ++r) out += row(r) + "\n";
    return out;
  }
  int colour(int r, int c) const { return s.screen.at(r, c).attribute; }
};

}  // namespace orbix::testing_support
