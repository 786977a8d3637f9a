// LOAD requests on the wire with the virtual client: directory changes, listing forms, the screen form's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "core/dispatcher.h"
#include "platform/host.h"
#include "storage/directory_listing.h"
#include "storage/orb_container.h"
#include "vclient/wire_fixture.h"

namespace orbix {
namespace {

using testing_wire::bytes_of;
using testing_wire::concat;
using testing_wire::WireFixture;
using Bytes = std::vector<uint8_t>;

struct LoadFixture : WireFixture {
  LoadFixture() {
    s.clients[1].status_message = "00, OK,00,00";
    std::filesystem::create_directories(root / "GAMES");
    std::ofstream(root / "GAMES" / "HELLO.PRG", std::ios::binary) << std::string("\x01\x08" "HELLO", 7);
  }
  void load(const std::string& name, uint8_t secondary = 0) {
    peer->expect(vc::Expect::commands);
    peer->send(concat({{static_cast<uint8_t>(name.size())}, bytes_of(name), {secondary}}));
    serve_request(s, 'L');
    ASSERT_TRUE(peer->decoder.reply.has_value());
  }
  // The BASIC lines in the client's memory from `address`, as "number text".
  std::vector<std::string> basic_lines(uint16_t address = 0x0801) {
    std::vector<std::string> lines;
    while (vc::peek_word(machine, address) != 0 && lines.size() < 100) {
      std::string text;
      for (uint16_t p = address + 4; machine.memory[p] != 0; ++p) text += static_cast<char>(machine.memory[p]);
      lines.push_back(std::to_string(vc::peek_word(machine, address + 2)) + " " + text);
      address = vc::peek_word(machine, address);
    }
    return lines;
  }
  std::string typed_keys() {
    const auto& layout = machine.layout;
    std::string keys;
    for (int i = 1; i <= machine.memory[layout.key_count]; ++i)
      keys += static_cast<char>(machine.memory[layout.key_buffer + i]);
    return keys;
  }
};

TEST(LoadRequests, DirectoryChangeWithoutDirectoryLoadLoadsNothing) {
  LoadFixture f;
  f.load("GAMES");
  EXPECT_EQ(*f.peer->decoder.reply, 0);
  EXPECT_EQ(f.s.clients[1].current_directory, "\\GAMES");
  EXPECT_EQ(f.typed_keys(), "");
  EXPECT_TRUE(f.basic_lines().empty());
}

TEST(LoadRequests, DirectoryChangeWithDirectoryLoadListsTheNewDirectory) {
  LoadFixture f;
  f.s.settings.directory_load = true;
  f.load("GAMES");
  EXPECT_EQ(*f.peer->decoder.reply, 0);
  EXPECT_EQ(f.s.clients[1].current_directory, "\\GAMES");
  EXPECT_EQ(f.typed_keys(), "LIST:\r");
  std::vector<std::string> lines = f.basic_lines();
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "3 \x12\"/GAMES          \"  ORBIX");
  EXPECT_EQ(lines[1], "1    \"HELLO.PRG\":" + std::string(8, ' ') + "PRG");
  EXPECT_EQ(lines[2], "1     BLOCKS LISTED.");
}

TEST(LoadRequests, ScreenFormPrintsLinesAndStopsOnStop) {
  LoadFixture f;
  std::ofstream(f.root / "SECOND.PRG", std::ios::binary) << std::string("\x01\x08" "2", 3);
  f.load("$", 1);
  EXPECT_NE(f.machine.screen.find("\r3 \x12\"/               \"  ORBIX"), std::string::npos) << f.machine.screen;
  EXPECT_NE(f.machine.screen.find("BLOCKS LISTED."), std::string::npos);
  // The program in memory stays: the load ends at the BASIC end pointer.
  EXPECT_TRUE(f.basic_lines().empty());

  LoadFixture stopped;
  std::ofstream(stopped.root / "SECOND.PRG", std::ios::binary) << std::string("\x01\x08" "2", 3);
  stopped.machine.keys.push_back(3);  // STOP held after the first line
  stopped.load("$", 1);
  EXPECT_NE(stopped.machine.screen.find("GAMES"), std::string::npos) << stopped.machine.screen;
  EXPECT_EQ(stopped.machine.screen.find("SECOND.PRG"), std::string::npos) << stopped.machine.screen;
  EXPECT_EQ(stopped.machine.screen.find("BLOCKS LISTED."), std::string::npos);
  // STOP, too, ends the load at the end of the client's BASIC program.
  EXPECT_EQ(vc::peek_word(stopped.machine, stopped.machine.layout.x_return), vc::basic_end(stopped.machine));
  EXPECT_EQ(vc::peek_word(f.machine, f.machine.layout.x_return), vc::basic_end(f.machine));
}

TEST(LoadRequests, PseudoFilesAndNotFound) {
  LoadFixture f;
  f.s.clients[1].status_message = "62, FILE NOT FOUND,00,00";
  f.load("DOS STATUS");
  EXPECT_EQ(*f.peer->decoder.reply, 0);
  EXPECT_EQ(f.basic_lines(), (std::vector<std::string>{"62 , FILE NOT FOUND,00,00"}));
  // The line takes 2049..2075; the end link follows; the load ends after it.
  EXPECT_EQ(vc::peek_word(f.machine, 2076), 0);
  EXPECT_EQ(vc::peek_word(f.machine, 0xC3), 2078) << "the address after the program";

  // With secondary address 1 the status line goes to the C64's program start.
  LoadFixture at_start;
  vc::poke_word(at_start.machine, 43, 0x1001);
  at_start.load("DOS STATUS", 1);
  EXPECT_EQ(at_start.basic_lines(0x0801).size(), 1u);

  LoadFixture missing;
  missing.load("NO SUCH FILE");
  EXPECT_EQ(*missing.peer->decoder.reply, 4);
  EXPECT_EQ(missing.s.clients[1].status_message, "62, FILE NOT FOUND,00,00");
}

// A LOAD that finds its file by the host name (not the Commodore name the
// container holds) loads it and reports success.
TEST(LoadRequests, LoadByHostNameReportsSuccess) {
  LoadFixture f;
  OrbHeader header;
  header.load_address = 0x0801;
  header.length = 3;
  header.name = "GAME";
  const OrbHeaderBlock block = build_orb_header(header);
  std::string bytes(block.begin(), block.end());
  bytes += std::string("\x01\x08" "ABC", 5);
  std::ofstream(f.root / "MYGAME.ORB", std::ios::binary) << bytes;
  f.s.clients[1].status_message = "62, FILE NOT FOUND,00,00";  // left by an earlier request
  f.load("MYGAME.ORB", 1);
  EXPECT_EQ(*f.peer->decoder.reply, 0);
  EXPECT_EQ(f.machine.memory[0x0801], 'A');
  EXPECT_EQ(f.s.clients[1].status_message, "00, OK,00,00");
}

// A drive prefix that names a drive that is not ready fails the LOAD; nothing
// comes from the current drive instead.
TEST(LoadRequests, PrefixOfADriveNotReadyLoadsNothing) {
  for (const std::string name : {"5:HELLO.PRG", "$5:"}) {
    LoadFixture f;
    f.dos = make_host_dos({{2, f.root}, {4, f.root / "MISSING"}});
    f.s.platform.dos = f.dos.get();
    f.dos->change_directory("\\GAMES");
    f.s.clients[1].current_directory = "\\GAMES";
    f.load(name, 1);
    EXPECT_EQ(*f.peer->decoder.reply, 9) << name;
    EXPECT_EQ(f.s.clients[1].status_message, "74, DRIVE NOT READY,00,00") << name;
    EXPECT_EQ(f.machine.memory[0x0801], 0) << name;
    EXPECT_EQ(f.machine.screen.find("BLOCKS"), std::string::npos) << name;
  }
}

// A program-form listing stops before the top of the client's BASIC memory: it
// ends with the count of the entries left out, the blocks-free line and the end
// marker, all below the top. The screen form is not cut.
TEST(LoadRequests, ListingStopsBelowTheClientsMemoryTop) {
  struct Case {
    const char* what;
    uint16_t top;
    bool cut;
  };
  for (const Case& c : {Case{"BASIC memory of a C64", 0xA000, false}, Case{"a low top", 0x0C00, true}}) {
    SCOPED_TRACE(c.what);
    LoadFixture f;
    for (int i = 0; i < 60; ++i)
      std::ofstream(f.root / ("F" + std::to_string(i) + ".PRG"), std::ios::binary) << std::string("\x01\x08" "X", 3);
    vc::poke_word(f.machine, 55, c.top);
    f.load("$");
    const std::vector<std::string> lines = f.basic_lines();
    ASSERT_GE(lines.size(), 4u);
    // The address after the program, and its last zero bytes, lie below the top.
    EXPECT_LE(vc::peek_word(f.machine, f.machine.layout.x_return) + 1, c.top);
    EXPECT_TRUE(lines.back().ends_with("BLOCKS FREE.")) << lines.back();
    const size_t entries = lines.size() - 3 - (c.cut ? 1 : 0);
    // 60 files and the root's two directories.
    if (c.cut) {
      EXPECT_LT(entries, 62u);
      EXPECT_EQ(lines[lines.size() - 2], std::to_string(62 - entries) + "    ENTRIES NOT LISTED.");
      EXPECT_TRUE(lines[lines.size() - 3].ends_with("    BLOCKS LISTED.")) << lines[lines.size() - 3];
    } else {
      EXPECT_EQ(entries, 62u);
    }
    // Nothing is written at or past the top.
    for (uint32_t a = c.top; a < 0x10000; ++a) ASSERT_EQ(f.machine.memory[a], 0) << a;

    LoadFixture screen;
    for (int i = 0; i < 60; ++i)
      std::ofstream(screen.root / ("F" + std::to_string(i) + ".PRG"), std::ios::binary) << std::string("\x01\x08" "X", 3);
    vc::poke_word(screen.machine, 55, c.top);
    screen.load("$", 1);
    EXPECT_NE(screen.machine.screen.find("\"F59.PRG\""), std::string::npos);
    EXPECT_EQ(screen.machine.screen.find("NOT LISTED"), std::string::npos);
  }
}

// A host file named "….PRG" is a Commodore program whatever its load address:
// listed as PRG and loaded to its own address; other plain files stay hidden.
TEST(LoadRequests, ProgramFilesWithTheirOwnLoadAddressAreListedAndLoad) {
  LoadFixture f;
  std::ofstream(f.root / "GAME.PRG", std::ios::binary) << std::string("\x00\xC0" "\xA9\x01\x60", 5);
  std::ofstream(f.root / "NOTES.TXT", std::ios::binary) << std::string("\x00\xC0" "TEXT", 6);
  f.load("$");
  const std::vector<std::string> lines = f.basic_lines();
  const auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("\"GAME.PRG\":")) << ::testing::PrintToString(lines);
  EXPECT_FALSE(has("NOTES.TXT"));
  for (const std::string& line : lines)
    if (line.find("GAME.PRG") != std::string::npos) {
      EXPECT_TRUE(line.ends_with(" PRG")) << line;
    }

  f.load("GAME.PRG", 1);
  EXPECT_EQ(*f.peer->decoder.reply, 0);
  EXPECT_EQ(f.machine.memory[0xC000], 0xA9);
  EXPECT_EQ(f.machine.memory[0xC002], 0x60);
  EXPECT_EQ(vc::peek_word(f.machine, f.machine.layout.x_return), 0xC003);
}

TEST(ScreenListingKeys, StopStepAndWait) {
  struct Case {
    const char* what;
    bool step_before;
    std::deque<uint8_t> keys;
    bool continues, step_after;
    size_t polls;
  };
  const Case cases[] = {
      {"no key while running", false, {0}, true, false, 1},
      {"STOP", false, {3}, false, false, 1},
      {"cursor-down enters step mode", false, {17}, true, true, 1},
      {"P while running", false, {'P'}, true, false, 1},
      {"step mode waits for a printable key", true, {0, 0, 'A'}, true, false, 3},
      {"step mode: RETURN runs on at once", true, {13}, true, false, 1},
      {"step mode: cursor-down steps again", true, {0, 17}, true, true, 2},
      {"step mode: STOP while waiting", true, {0, 3}, false, false, 2},
  };
  for (const Case& c : cases) {
    std::deque<uint8_t> keys = c.keys;
    size_t polls = 0;
    bool step = c.step_before;
    bool continues = screen_listing_continues(step, [&] {
      ++polls;
      uint8_t k = keys.empty() ? 0 : keys.front();
      if (!keys.empty()) keys.pop_front();
      return k;
    });
    EXPECT_EQ(continues, c.continues) << c.what;
    EXPECT_EQ(step, c.step_after) << c.what;
    EXPECT_EQ(polls, c.polls) << c.what;
  }
}

}  // namespace
}  // namespace orbix
