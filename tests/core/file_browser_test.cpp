// The client file browser on the wire: the menu bar, the FILE menu and the keys that open, keep and close it.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/dispatcher.h"
#include "link/link.h"
#include "vclient/client_screen.h"
#include "vclient/wire_fixture.h"

namespace orbix {
namespace {

using testing_wire::bytes_of;
using testing_wire::concat;
using testing_wire::WireFixture;
using Bytes = std::vector<uint8_t>;

Bytes print(const Bytes& text) { return concat({{0xFD}, text, {0x00}}); }
Bytes cursor_to(int row, int column) {
  Bytes b{19};
  b.insert(b.end(), static_cast<size_t>(row - 1), 17);
  b.insert(b.end(), static_cast<size_t>(column - 1), 29);
  return print(b);
}

// The FILE menu exactly as it is drawn.
Bytes file_menu() {
  auto row = [](uint8_t left, uint8_t fill, uint8_t right) {
    Bytes b{146, left};
    b.insert(b.end(), 7, fill);
    b.push_back(right);
    return print(b);
  };
  return concat({print({5}), cursor_to(2, 1), row(176, 195, 174), cursor_to(3, 1), row(194, ' ', 194),
                 cursor_to(4, 1), row(194, ' ', 194), cursor_to(5, 1), row(194, ' ', 194), cursor_to(6, 1),
                 row(194, ' ', 194), cursor_to(7, 1), row(173, 195, 189), cursor_to(3, 2),
                 print(concat({{18}, bytes_of("R"), {146}, bytes_of("ENAME")})), cursor_to(4, 2),
                 print(concat({{18}, bytes_of("S"), {146}, bytes_of("CRATCH")})), cursor_to(5, 1),
                 print({171, 195, 195, 195, 195, 195, 195, 195, 179}), cursor_to(6, 2),
                 print(concat({{18}, bytes_of("Q"), {146}, bytes_of("UIT")}))});
}

Bytes redraw() {
  Bytes bar = concat({{18}, bytes_of("  "), {158}, bytes_of("F"), {5}, bytes_of("ILE  "), {158}, bytes_of("D"),
                      {5}, bytes_of("IRECTORY"), Bytes(23, ' ')});
  Bytes background{146, 154};
  background.insert(background.end(), 920, 166);
  background.push_back(5);
  return concat({print({5, 19, 9, 142, 8}), print(bar), print(background)});
}

size_t count_of(const Bytes& all, const Bytes& part) {
  size_t n = 0;
  for (auto it = all.begin(); (it = std::search(it, all.end(), part.begin(), part.end())) != all.end(); ++it) ++n;
  return n;
}

struct BrowserFixture : WireFixture {
  // LOADs "BROWSER" with `keys` held on the client one query each ("\0" for none).
  Bytes run(const std::string& keys) {
    machine.keys.assign(keys.begin(), keys.end());
    peer->expect(vc::Expect::commands);
    peer->send(concat({{7}, bytes_of("BROWSER"), {0}}));
    serve_request(s, 'L');
    return sent();
  }
};

TEST(Browser, StartsWithColoursClearScreenAndTheMenuBar) {
  BrowserFixture f;
  const Bytes out = f.run("FQ");
  const Bytes start = concat({{0xFF, 0x01, 0x02, 0x20, 0xD0, 0}, {0xFF, 0x01, 0x02, 0x21, 0xD0, 6},
                              print({5, 147, 9, 142, 8}), redraw()});
  EXPECT_NE(std::search(out.begin(), out.end(), start.begin(), start.end()), out.end());
  EXPECT_EQ(f.machine.memory[53281], 6);
  EXPECT_EQ(f.peer->decoder.reply, 0);
}

struct KeysCase {
  std::string keys;
  size_t menus_opened;
  size_t redraws;  // the first drawing included
};

class BrowserKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(BrowserKeys, OpenKeepAndCloseTheFileMenu) {
  BrowserFixture f;
  const Bytes out = f.run(GetParam().keys);
  EXPECT_EQ(count_of(out, file_menu()), GetParam().menus_opened) << GetParam().keys;
  EXPECT_EQ(count_of(out, redraw()), GetParam().redraws) << GetParam().keys;
  // Q in the open menu clears the screen; the LOAD ends with the end address and the reply.
  const Bytes quit = print({5, 146, 147});
  EXPECT_EQ(count_of(out, quit), 1u);
  EXPECT_EQ(f.peer->decoder.reply, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, BrowserKeys,
                         ::testing::Values(KeysCase{"FQ", 1, 1},
                                           KeysCase{std::string("\0DQF\0RSQ", 8), 1, 1},
                                           KeysCase{"FFFQ", 2, 2}, KeysCase{"FxFQ", 2, 2}));

// What the client's screen shows with the FILE menu open (drawn from the bytes
// the server printed up to the Q that ends it).
TEST(Browser, TheOpenMenuOnTheClientsScreen) {
  BrowserFixture f;
  f.run("FQ");
  const std::string& printed = f.machine.screen;
  const size_t quit = printed.rfind("\x05\x92\x93");
  ASSERT_NE(quit, std::string::npos);
  vc::ClientScreen screen;
  screen.print(printed.substr(printed.find("\x93"), quit - printed.find("\x93")));
  const std::string shaded(40, ':');
  std::string expected = "  FILE  DIRECTORY\n"
                         "+-------+" + shaded.substr(9) + "\n"
                         "|RENAME |" + shaded.substr(9) + "\n"
                         "|SCRATCH|" + shaded.substr(9) + "\n"
                         "+-------+" + shaded.substr(9) + "\n"
                         "|QUIT   |" + shaded.substr(9) + "\n"
                         "+-------+" + shaded.substr(9) + "\n";
  for (int row = 8; row <= 24; ++row) expected += shaded + "\n";
  expected += "\n";
  EXPECT_EQ(screen.text(), expected);
}

TEST(Browser, OperatorKEndsItAtOnceAndTheLoadCompletes) {
  BrowserFixture f;
  f.keyboard.type("K");
  const Bytes out = f.run("");
  EXPECT_EQ(count_of(out, print({5, 146, 147})), 0u);
  EXPECT_EQ(f.peer->decoder.reply, 0);
}

// Left without keys for the input idle limit, the browser ends as by K: the
// client's LOAD gets its end address and final reply, so it returns to READY.
TEST(Browser, AClientWithoutKeysIsEndedAtTheIdleLimitAsByTheOperatorsK) {
  BrowserFixture f;
  f.s.input_idle_seconds = 0.5;  // the typed line comes well within it
  f.run("");
  EXPECT_EQ(f.peer->decoder.reply, 0);
}

}  // namespace
}  // namespace orbix
