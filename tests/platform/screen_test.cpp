// The text screen buffer and the code page 437 conversion.
#include <gtest/gtest.h>

#include <set>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace orbix {
namespace {

TEST(ScreenTest, WriteCutsOffAtTheEdgesAndMovesTheCursor) {
  TextScreen s;
  screen_set_colour(s, 14, 1);
  const uint64_t before = s.changes;
  screen_write(s, 3, 78, "ABCDE");
  EXPECT_GT(s.changes, before);
  EXPECT_EQ(screen_row_text(s, 3).substr(77), "ABC");
  EXPECT_EQ(s.at(3, 78), (Cell{'A', colour_attribute(14, 1)}));
  EXPECT_EQ(screen_row_text(s, 4), std::string(80, ' '));  // no wrap
  EXPECT_EQ(s.cursor_row, 3);
  screen_write(s, 5, 1, "xy");
  EXPECT_EQ(s.cursor_column, 3);
  // Rows and columns off the screen are ignored, without harm.
  for (int row : {0, 26, -5}) screen_write(s, row, 1, "BAD");
  screen_write(s, 7, -1, "..ok");
  EXPECT_EQ(screen_row_text(s, 7).substr(0, 2), "ok");
  EXPECT_EQ(screen_row_text(s, 0), std::string(80, ' '));
}

TEST(ScreenTest, PrintBreaksLinesWrapsAndScrolls) {
  TextScreen s;
  screen_print(s, "one\r\ntwo\nthree\rfour");
  EXPECT_EQ(screen_row_text(s, 1).substr(0, 4), "one ");
  EXPECT_EQ(screen_row_text(s, 2).substr(0, 4), "two ");
  EXPECT_EQ(screen_row_text(s, 3).substr(0, 6), "three ");
  EXPECT_EQ(screen_row_text(s, 4).substr(0, 5), "four ");
  screen_clear(s);
  screen_print(s, std::string(85, 'w'));
  EXPECT_EQ(screen_row_text(s, 1), std::string(80, 'w'));
  EXPECT_EQ(screen_row_text(s, 2).substr(0, 6), "wwwww ");
  // Printing below the last row scrolls; the new row has the current colour.
  screen_clear(s);
  for (int i = 1; i <= 25; ++i) screen_print(s, "line " + std::to_string(i) + "\r\n");
  screen_set_colour(s, 2, 4);
  screen_print(s, "last");
  EXPECT_EQ(screen_row_text(s, 1).substr(0, 7), "line 2 ");
  EXPECT_EQ(screen_row_text(s, 24).substr(0, 8), "line 25 ");
  EXPECT_EQ(screen_row_text(s, 25).substr(0, 5), "last ");
  EXPECT_EQ(s.at(25, 10).attribute, 0x07);  // blanked when it scrolled in, before the colour change
  EXPECT_EQ(s.at(25, 1).attribute, colour_attribute(2, 4));
}

TEST(ScreenTest, ClearUsesTheCurrentColour) {
  TextScreen s;
  screen_write(s, 10, 10, "text");
  screen_set_colour(s, 15, 1);
  screen_clear(s);
  EXPECT_EQ(s.at(10, 10), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.at(25, 80), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.cursor_row, 1);
  EXPECT_EQ(s.cursor_column, 1);
}

TEST(ScreenTest, SaveAndRestoreTheFourThousandBytes) {
  TextScreen s;
  screen_set_colour(s, 4, 7);
  screen_write(s, 1, 1, "A");
  screen_write(s, 25, 80, "Z");
  const auto saved = screen_save(s);
  EXPECT_EQ(saved[0], 'A');
  EXPECT_EQ(saved[1], 0x74);
  EXPECT_EQ(saved[2], ' ');
  EXPECT_EQ(saved[3], 0x07);
  EXPECT_EQ(saved[3998], 'Z');
  EXPECT_EQ(saved[3999], 0x74);
  EXPECT_EQ(saved[(2 * 80 + 4) * 2], ' ');  // row 3, column 5
  TextScreen other;
  screen_clear(other);
  const uint64_t before = other.changes;
  screen_restore(other, saved);
  EXPECT_EQ(other.cells, s.cells);
  EXPECT_GT(other.changes, before);
}

TEST(Cp437Test, KnownCharacters) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {{0xFE, "■"}, {'A', "A"}, {' ', " "}, {0x00, " "}, {0x01, "☺"}, {0x0D, "♪"},
                        {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"}, {0x9E, "₧"}, {0xB0, "░"}, {0xC9, "╔"},
                        {0xCD, "═"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"},
                        {0xFF, "\xC2\xA0"}};
  for (const auto& c : cases)
    EXPECT_EQ(cp437_to_utf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
  EXPECT_EQ(cp437_to_utf8(" \xfe Loading"), " ■ Loading");
}

TEST(Cp437Test, EveryByteHasItsOwnCharacter) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    const char32_t c = cp437_to_unicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(c).second) << "byte " << b;
    EXPECT_EQ(unicode_to_cp437(c), b) << "byte " << b;
  }
  EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
}

}  // namespace
}  // namespace orbix
