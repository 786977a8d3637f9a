// The client's 40 x 25 text screen as the PETSCII output the server printed draws it.
#include "vclient/client_screen.h"

namespace orbix::vc {

namespace {

char shown(uint8_t b) {
  if (b >= 0x20 && b <= 0x5F) return static_cast<char>(b);
  switch (b) {
    case 194: case 221: return '|';
    case 195: case 192: return '-';
    case 171: case 173: case 174: case 176: case 179: case 189: return '+';
    case 166: return ':';
    default: return '#';
  }
}

}  // namespace

void ClientScreen::clear() {
  for (auto& r : rows) r.assign(screen_width, ' ');
  row = column = 0;
}

void ClientScreen::new_line() {
  column = 0;
  if (++row < screen_height) return;
  for (int r = 1; r < screen_height; ++r) rows[static_cast<size_t>(r - 1)] = rows[static_cast<size_t>(r)];
  rows[screen_height - 1].assign(screen_width, ' ');
  row = screen_height - 1;
}

void ClientScreen::put(uint8_t b) {
  std::string& line = rows[static_cast<size_t>(row)];
  switch (b) {
    case 13: case 141: new_line(); return;
    case 147: clear(); return;
    case 19: row = column = 0; return;
    case 17: if (row < screen_height - 1) ++row; return;
    case 145: if (row > 0) --row; return;
    case 29:
      if (++column == screen_width) new_line();
      return;
    case 157:
      if (column > 0) --column;
      else if (row > 0) --row, column = screen_width - 1;
      return;
    case 20:  // DEL: the character before the cursor goes, the rest of the line moves left
      if (column == 0) return;
      line.erase(static_cast<size_t>(--column), 1);
      line.push_back(' ');
      return;
    case 148:  // INS
      line.insert(static_cast<size_t>(column), 1, ' ');
      line.pop_back();
      return;
    default: break;
  }
  if (b < 0x20 || (b >= 0x80 && b < 0xA0)) return;  // colours, reverse, character sets
  line[static_cast<size_t>(column)] = shown(b);
  if (++column == screen_width) new_line();
}

std::string ClientScreen::text() const {
  std::string out;
  for (const auto& r : rows) {
    const auto end = r.find_last_not_of(' ');
    out += (end == std::string::npos ? std::string() : r.substr(0, end + 1)) + "\n";
  }
  return out;
}

}  // namespace orbix::vc
