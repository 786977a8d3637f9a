// The client's 40 x 25 text screen as the PETSCII output the server printed draws it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orbix::vc {

inline constexpr int screen_width = 40;
inline constexpr int screen_height = 25;

// Cursor movement, clear and home, RETURN, DEL and INS act as on the client;
// colours, reverse video and character-set switches are ignored. The characters
// show as in the upper-case and graphics set: letters as capitals, the line and
// corner graphics as "|", "-" and "+", the shaded block as ":", other graphics as "#".
struct ClientScreen {
  std::array<std::string, screen_height> rows;
  int row = 0, column = 0;

  ClientScreen() { clear(); }
  void clear();
  void put(uint8_t byte);
  void print(std::string_view petscii) {
    for (char c : petscii) put(static_cast<uint8_t>(c));
  }
  // The rows without trailing blanks, one a line.
  std::string text() const;

 private:
  void new_line();
};

}  // namespace orbix::vc
