// The console's three text areas the loop writes: fixed width, centring, colour, and silence in background.
#include <gtest/gtest.h>

#include "console/console_lines.h"
#include "core/server_fixture.h"

namespace orbix {
namespace {

using testing_support::TestServer;

TEST(ConsoleLines, StatusAndOperationAreThirtyCellsAtColumnSix) {
  TestServer t;
  Server& s = t.s;
  show_status(s, std::string(40, 'S'));
  show_operation(s, "short");
  EXPECT_EQ(screen_row_text(s.screen, 5).substr(0, 37), "     " + std::string(30, 'S') + "  ");
  EXPECT_EQ(screen_row_text(s.screen, 11).substr(5, 31), "short" + std::string(25, ' ') + " ");
  EXPECT_EQ(s.screen.at(5, 6).attribute & 15, 9);
}

TEST(ConsoleLines, ClientLabelIsCentredOnColumnSixtyAfterBlanking) {
  TestServer t;
  Server& s = t.s;
  screen_write(s.screen, 11, 40, std::string(41, '#'));
  show_client_label(s, "- SEARCHING -");  // 13 characters: from column 60 - 6
  const std::string row = screen_row_text(s.screen, 11);
  EXPECT_EQ(row.substr(39, 4), "####") << "columns before 44 are left alone";
  EXPECT_EQ(row.substr(43, 32), std::string(10, ' ') + "- SEARCHING -" + std::string(9, ' '));
  EXPECT_EQ(row.substr(75, 5), "#####") << "32 cells are blanked, no more";
}

TEST(ConsoleLines, NothingIsWrittenInBackground) {
  TestServer t;
  Server& s = t.s;
  s.background = true;
  const auto before = s.screen.cells;
  show_status(s, "x");
  show_operation(s, "y");
  show_client_label(s, "z");
  EXPECT_EQ(s.screen.cells, before);
}

}  // namespace
}  // namespace orbix
