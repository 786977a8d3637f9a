// The client's 40 x 25 screen drawn from PETSCII output: cursor movement, clear, RETURN, DEL, wrapping, scrolling.
#include <gtest/gtest.h>

#include "vclient/client_screen.h"

namespace orbix::vc {
namespace {

std::string row(const ClientScreen& s, int r) {
  std::string line = s.rows[static_cast<size_t>(r)];
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(ClientScreen, CursorMovementClearAndHome) {
  ClientScreen s;
  s.print("\x93" "\x13\x11\x11\x1d\x1d" "AB\x9d\x9d" "C");
  EXPECT_EQ(row(s, 2), "  CB");
  s.print("\x13" "HOME\x0d" "NEXT");
  EXPECT_EQ(row(s, 0), "HOME");
  EXPECT_EQ(row(s, 1), "NEXT");
  s.print("\x93");
  EXPECT_EQ(s.text(), std::string(25, '\n'));
}

TEST(ClientScreen, ColoursAndReverseAreIgnoredAndGraphicsShowAsLines) {
  ClientScreen s;
  s.print("\x05\x12" "R\x92\x9e" "X" "\xb0\xc3\xc3\xae" "\xc2\xa6\xc1");
  EXPECT_EQ(row(s, 0), "RX+--+|:#");
}

TEST(ClientScreen, DeleteTakesBackACharacterAndLongLinesWrapAndScroll) {
  ClientScreen s;
  s.print("1234\x14" "5");
  EXPECT_EQ(row(s, 0), "1235");
  ClientScreen w;
  w.print(std::string(41, 'W'));
  EXPECT_EQ(row(w, 0), std::string(40, 'W'));
  EXPECT_EQ(row(w, 1), "W");
  ClientScreen scroll;
  for (int i = 0; i < 26; ++i) scroll.print(std::string(1, static_cast<char>('A' + i)) + "\r");
  EXPECT_EQ(row(scroll, 0), "C");
  EXPECT_EQ(row(scroll, 23), "Z");
}

}  // namespace
}  // namespace orbix::vc
