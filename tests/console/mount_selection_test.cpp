// The mount selection screen on the cell model: its keys, the highlighted entry, scrolling, and the mount command it gives.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "console/console.h"
#include "console/console_fixture.h"

namespace orbix {
namespace {

using testing_support::ConsoleServer;

constexpr uint8_t selected_colour = 0x1E;  // yellow on blue
constexpr uint8_t plain_colour = 0x07;

void add_entries(Server& s, int n) {
  for (int i = 1; i <= n; ++i)
    s.settings.mount_list.push_back({"0C:\\D64\\DISK" + std::to_string(i) + ".D64", "Disk number " + std::to_string(i)});
}

Key up() { return extended_key(scan_up); }
Key down() { return extended_key(scan_down); }
Key ch(char c) { return ascii_key(static_cast<uint8_t>(c)); }

TEST(MountSelection, KeysChooseTheEntry) {
  struct Case {
    const char* what;
    int entries;
    std::vector<Key> keys;
    std::optional<std::string> command;
  } cases[] = {
      {"empty list: + makes the selection 0, the command is M alone", 0, {ch('+'), ch('\r')}, "M"},
      {"empty list, taken at once", 0, {ch('M')}, "M"},
      {"empty list, - stops at 1", 0, {ch('+'), ch('-'), ch(' ')}, "M"},
      {"the first entry", 3, {ch('\r')}, "M0C:\\D64\\DISK1.D64"},
      {"down stops at the last entry", 3, {down(), ch('+'), ch('d'), ch('D'), ch('m')}, "M0C:\\D64\\DISK3.D64"},
      {"up stops at the first entry", 3, {ch('-'), up(), ch('u'), ch(' ')}, "M0C:\\D64\\DISK1.D64"},
      {"down and up", 3, {ch('d'), ch('d'), ch('U'), ch('\r')}, "M0C:\\D64\\DISK2.D64"},
      {"other keys are ignored", 3, {ch('x'), extended_key(scan_f1), ch('2'), down(), ch('\r')}, "M0C:\\D64\\DISK2.D64"},
      {"ESC leaves without a mount", 3, {down(), ch('\x1b')}, std::nullopt},
  };
  for (const Case& c : cases) {
    ConsoleServer t;
    add_entries(t.s, c.entries);
    for (const Key& k : c.keys) t.keyboard.keys.push_back(k);
    EXPECT_EQ(choose_mount(t.s), c.command) << c.what;
    EXPECT_TRUE(t.keyboard.keys.empty()) << c.what << ": every key read, no more";
    EXPECT_NE(t.row(1).find("ORBIX V1.82.62N BETA"), std::string::npos) << c.what << ": the frame is back";
    EXPECT_NE(t.row(16).find("DOS Messages"), std::string::npos) << c.what << ": the panel is back";
  }
}

TEST(MountSelection, ScreenShowsTenEntriesAndScrolls) {
  ConsoleServer t;
  add_entries(t.s, 12);
  // Records the list every time the screen waits for a key.
  struct Recorder : Keyboard {
    ConsoleServer& t;
    std::vector<Key> keys;
    std::vector<std::vector<std::string>> lists;
    std::vector<int> highlighted;
    std::string hint;
    explicit Recorder(ConsoleServer& server) : t(server) {}
    std::optional<Key> read_key() override { return std::nullopt; }
    Key wait_key() override {
      if (hint.empty()) hint = t.row(5, 20, 40) + "|" + t.row(6, 18, 43);
      std::vector<std::string> rows;
      int row_of_selection = 0;
      for (int r = 9; r <= 18; ++r) {
        rows.push_back(t.row(r, 10, 60));
        if (t.s.screen.at(r, 10).attribute == selected_colour) row_of_selection = r;
        EXPECT_TRUE(t.s.screen.at(r, 10).attribute == selected_colour || t.s.screen.at(r, 10).attribute == plain_colour);
      }
      lists.push_back(rows);
      highlighted.push_back(row_of_selection);
      const Key k = keys.front();
      keys.erase(keys.begin());
      return k;
    }
  } recorder(t);
  t.s.platform.keyboard = &recorder;
  for (int i = 0; i < 11; ++i) recorder.keys.push_back(down());  // to entry 12
  for (int i = 0; i < 10; ++i) recorder.keys.push_back(up());    // back to entry 2
  recorder.keys.push_back(ch('\x1b'));

  choose_mount(t.s);
  ASSERT_EQ(recorder.lists.size(), 22u);
  auto label = [](int n) {
    std::string l = "Disk number " + std::to_string(n);
    l.resize(60, ' ');
    return l;
  };
  EXPECT_EQ(recorder.hint, "Use cursor keys or + & - to select mount|Then Press RETURN to mount, or ESC to abort");
  EXPECT_EQ(recorder.lists[0][0], label(1));
  EXPECT_EQ(recorder.highlighted[0], 9);
  EXPECT_EQ(recorder.lists[9][9], label(10)) << "entry 10 on the last line, no scrolling yet";
  EXPECT_EQ(recorder.lists[9][0], label(1));
  EXPECT_EQ(recorder.lists[10][0], label(2)) << "entry 11 scrolls the list by one";
  EXPECT_EQ(recorder.highlighted[10], 18);
  EXPECT_EQ(recorder.lists[11][0], label(3));
  EXPECT_EQ(recorder.lists[11][9], label(12));
  EXPECT_EQ(recorder.highlighted[12], 17) << "going up inside the shown lines does not scroll";
  EXPECT_EQ(recorder.lists[20][0], label(3)) << "at entry 3 the list still starts with 3";
  EXPECT_EQ(recorder.lists[21][0], label(2)) << "up to entry 2 scrolls back";
  EXPECT_EQ(recorder.highlighted[21], 9);
}

TEST(MountSelection, AnEmptyListSaysWhereEntriesComeFrom) {
  ConsoleServer t;
  struct Peek : Keyboard {
    ConsoleServer& t;
    std::string first;
    explicit Peek(ConsoleServer& server) : t(server) {}
    std::optional<Key> read_key() override { return std::nullopt; }
    Key wait_key() override {
      first = t.row(9, 10, 60);
      EXPECT_EQ(t.s.screen.at(9, 10).attribute, plain_colour) << "a hint, not an entry to pick";
      return ascii_key(key_escape);
    }
  } peek(t);
  t.s.platform.keyboard = &peek;
  choose_mount(t.s);
  EXPECT_EQ(peek.first.rfind("The mount list is empty: see [MOUNT LIST] in ORBIX.INI", 0), 0u) << peek.first;
}

TEST(MountSelection, PositionsBeyondTheListAreBlank) {
  ConsoleServer t;
  add_entries(t.s, 2);
  t.keyboard.keys.push_back(ch('\x1b'));
  struct Peek : Keyboard {
    ConsoleServer& t;
    std::vector<std::string> rows;
    explicit Peek(ConsoleServer& server) : t(server) {}
    std::optional<Key> read_key() override { return std::nullopt; }
    Key wait_key() override {
      for (int r = 9; r <= 18; ++r) rows.push_back(t.row(r, 10, 60));
      EXPECT_EQ(t.s.screen.at(11, 10).attribute, plain_colour);
      return ascii_key(key_escape);
    }
  } peek(t);
  t.s.platform.keyboard = &peek;
  choose_mount(t.s);
  ASSERT_EQ(peek.rows.size(), 10u);
  EXPECT_EQ(peek.rows[1].substr(0, 13), "Disk number 2");
  for (int i = 2; i < 10; ++i) EXPECT_EQ(peek.rows[i], std::string(60, ' ')) << "line " << i + 1;
}

}  // namespace
}  // namespace orbix
