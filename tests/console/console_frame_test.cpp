// The console frame and its boxes on the cell model: the picture, the colours, and titles too long for their box.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_fixture.h"

namespace orbix {
namespace {

using testing_support::ConsoleServer;

// Characters (cells) of a UTF-8 text.
int cell_count(const std::string& utf8) {
  int n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

constexpr const char* frame_picture =
    "                             ORBIX V1.82.62N BETA                               \n"
    "════════════════════════════════════════════════════════════════════════════════\n"
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒╒═══════════════════════╡ Status ╞╕▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒│                                 │▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒│                                 │▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒╘═════════════════════════════════╛▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒╒════════════╡ Current Operation ╞╕▒▒▒▒╒═════════════════╡ Current User ╞╕▒▒▒▒\n"
    "▒▒│                                 │▒▒▒▒│                                 │▒▒▒▒\n"
    "▒▒│                                 │▒▒▒▒│                                 │▒▒▒▒\n"
    "▒▒╘═════════════════════════════════╛▒▒▒▒╘═════════════════════════════════╛▒▒▒▒\n"
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒╒════════════════════════════════════════════════════════╡ DOS Messages ╞╕▒▒▒▒\n"
    "▒▒│                                                                        │▒▒▒▒\n"
    "▒▒│                                                                        │▒▒▒▒\n"
    "▒▒│                                                                        │▒▒▒▒\n"
    "▒▒│                                                                        │▒▒▒▒\n"
    "▒▒╘════════════════════════════════════════════════════════════════════════╛▒▒▒▒\n"
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "────────────────────────────────────────────────────────────────────────────────\n"
    "    ESC - Quit  ! - DOS Shell  K - Kick  B - Backgrnd  F1-F6 - Choose Display   \n";

TEST(ConsoleFrame, PictureAndColours) {
  ConsoleServer t;
  screen_write(t.s.screen, 5, 6, "left over from before");
  draw_console_frame(t.s);
  EXPECT_EQ(t.picture(), frame_picture);
  struct Spot {
    int row, column, attribute;
    const char* what;
  } spots[] = {
      {1, 30, 0x0E, "title, yellow"},        {2, 1, 0x01, "double rule, blue"},
      {3, 1, 0x07, "pattern, light grey"},   {4, 3, 0x0B, "box edge, light cyan"},
      {4, 27, 0x07, "box title, light grey"}, {5, 38, 0x08, "shadow, dark grey"},
      {8, 5, 0x08, "shadow row"},            {8, 4, 0x07, "pattern left of the shadow row"},
      {24, 80, 0x01, "single rule, blue"},   {25, 5, 0x07, "key help"},
  };
  for (const Spot& p : spots) EXPECT_EQ(t.colour(p.row, p.column), p.attribute) << p.what;
}

TEST(ConsoleFrame, BoxTopEdgeMakesRoomForItsTitle) {
  // Box from column 10, width 20 (columns 10..29); the top edge as the titles leave it.
  struct Case {
    std::string title;
    std::string top;
  } cases[] = {
      {"AB", "╒════════════╡ AB ╞╕"},
      {"TITLE OF FIFTEEN", "╡ TITLE OF FIFTEEN ╞╕"},  // 16 = w - 4: nothing before it
      {"EXACTLY15 CHARS", "╡ EXACTLY15 CHARS ╞╕"},    // w - 5: nothing before it either
      {"FOURTEEN CHARS", "╒╡ FOURTEEN CHARS ╞╕"},
      {"A TITLE FAR TOO LONG FOR THE BOX", "╡ A TITLE FAR TOO LONG FOR THE BOX ╞╕"},
  };
  for (const Case& c : cases) {
    ConsoleServer t;
    draw_box(t.s, 10, 2, 30, 5, c.title, false);
    EXPECT_EQ(t.row(2, 10, cell_count(c.top) + 1), c.top + " ") << c.title;
    EXPECT_EQ(t.row(3, 10, 22), "│                  │  ") << "no shadow";
    EXPECT_EQ(t.row(5, 10, 20), "╘══════════════════╛");
    EXPECT_EQ(t.row(6, 10, 20), std::string(20, ' '));
  }
}

TEST(ConsoleFrame, NothingIsDrawnInBackground) {
  ConsoleServer t;
  t.s.background = true;
  const auto before = t.s.screen.cells;
  draw_console_frame(t.s);
  draw_page(t.s);
  draw_port_line(t.s);
  show_cache_statistics(t.s, 1, 1);
  show_load_speed(t.s);
  draw_box(t.s, 1, 1, 20, 5, "X", true);
  EXPECT_EQ(t.s.screen.cells, before);
}

}  // namespace
}  // namespace orbix
