// Directory listings end to end: dir as LIST shows it, filters, and directory changes by LOAD.
#include "e2e/load_save_harness.h"

namespace orbix::e2e {
namespace {

std::string orb_file(const std::string& name, int type, uint32_t length) {
  std::string head(256, '\0');
  head.replace(0, 4, std::string("C64\x01", 4));
  head[4] = static_cast<char>(type);
  head[5] = 0x01;
  head[6] = 0x08;
  for (int i = 0; i < 4; ++i) head[7 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  head.replace(31, name.size(), name);
  head[254] = 0x01;
  head[255] = 0x08;
  return head + std::string(length, 'd');
}

class ListingDir : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    fs::create_directories(root / "GAMES");
    write_file(root / "GAMES" / "B254", program_file(0x0801, std::string(252, 'x')));   // 254 bytes
    write_file(root / "GAMES" / "B255", program_file(0x0801, std::string(253, 'x')));   // 255 bytes
    write_file(root / "GAMES" / "EMPTY.ORB", orb_file("EMPTY", 0x82, 0));
    write_file(root / "GAMES" / "OPEN.ORB", orb_file("OPEN SEQ", 0x01, 600));
    write_file(root / "GAMES" / "RDONLY.ORB", orb_file("READ ONLY", 0x82, 10));
    fs::permissions(root / "GAMES" / "RDONLY.ORB",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::create_directories(root / "GAMES" / "SUB");
    write_file(root / "GAMES" / "SUB" / "INNER.ORB", orb_file("INNER", 0x82, 1));
  }

  std::vector<std::string> dir(std::vector<std::string> args = {}) {
    std::vector<std::string> command = {"dir"};
    command.insert(command.end(), args.begin(), args.end());
    ProcessResult r = vc(command);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return lines_of(r.output);
  }
  int load_error(const std::string& name) {
    return error_of(vc({"load", name}).output);
  }
};

TEST_F(ListingDir, ListsHeaderEntriesAndFooters) {
  start_server();
  ASSERT_EQ(load_error("_"), 0);
  ASSERT_EQ(load_error("GAMES"), 0);  // "DIRECTORY LOAD" off: changes the directory only
  std::vector<std::string> lines = dir();
  ASSERT_EQ(lines.size(), 9u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "3 \"/GAMES          \"  ORBIX");
  // Files put there from outside list in name order.
  EXPECT_EQ(lines[1], entry(1, "B254", " PRG"));
  EXPECT_EQ(lines[2], entry(2, "B255", " PRG"));
  EXPECT_EQ(lines[3], entry(0, "EMPTY", " PRG"));
  EXPECT_EQ(lines[4], entry(3, "OPEN SEQ", "*SEQ"));
  EXPECT_EQ(lines[5], entry(1, "READ ONLY", " PRG<"));
  EXPECT_EQ(lines[6], entry(0, "SUB", " DIR"));
  EXPECT_EQ(lines[7], "7     BLOCKS LISTED.");
  EXPECT_NE(lines[8].find("BLOCKS FREE."), std::string::npos);
}

TEST_F(ListingDir, PatternsAndTypeSuffixesFilter) {
  start_server();
  ASSERT_EQ(load_error("_"), 0);
  ASSERT_EQ(load_error("GAMES"), 0);
  std::vector<std::string> by_pattern = dir({"B*"});
  ASSERT_EQ(by_pattern.size(), 5u) << ::testing::PrintToString(by_pattern);
  EXPECT_EQ(by_pattern[1], entry(1, "B254", " PRG"));
  EXPECT_EQ(by_pattern[2], entry(2, "B255", " PRG"));
  std::vector<std::string> by_type = dir({"*,S"});
  ASSERT_EQ(by_type.size(), 4u) << ::testing::PrintToString(by_type);
  EXPECT_EQ(by_type[1], entry(3, "OPEN SEQ", "*SEQ"));
}

TEST_F(ListingDir, DirectoryChangesByLoad) {
  start_server();
  ASSERT_EQ(load_error("_"), 0);
  EXPECT_EQ(load_error("GAMES"), 0);
  EXPECT_EQ(dir()[0], "3 \"/GAMES          \"  ORBIX");
  EXPECT_EQ(load_error("SUB"), 0);
  std::vector<std::string> inner = dir();
  ASSERT_GE(inner.size(), 2u);
  EXPECT_EQ(inner[0], "3 \"/GAMES/SUB      \"  ORBIX");
  EXPECT_EQ(inner[1], entry(1, "INNER", " PRG"));
  // Up again with the left arrow, and the root with a backslash.
  EXPECT_EQ(load_error("_"), 0);
  EXPECT_EQ(dir()[0], "3 \"/GAMES          \"  ORBIX");
  // The "DIR" pseudo-file tells the directory.
  ProcessResult path = vc({"load", "DIR", "-o", (scratch / "dir.prg").string()});
  std::string program = read_file(scratch / "dir.prg");
  EXPECT_NE(program.find(std::string("\x03\x00\x14:/GAMES", 9)), std::string::npos) << path.output;
}

// A name that is only a path changes into the directory it reaches, as a
// directory name does; it never starts the start-up program (which would go
// to the server directory).
TEST_F(ListingDir, NamesThatAreOnlyAPathChangeDirectory) {
  start_server();
  struct Case {
    const char* name;
    const char* header;
  };
  for (const Case& c : {Case{"\\\\", "/               "}, Case{"GAMES/", "/GAMES          "},
                        Case{"/", "/               "}, Case{"GAMES\\\\SUB\\\\", "/GAMES/SUB      "},
                        Case{"_/", "/GAMES          "}, Case{"/GAMES/SUB/", "/GAMES/SUB      "}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load_error(c.name), 0);
    EXPECT_EQ(dir()[0], std::string("3 \"") + c.header + "\"  ORBIX");
  }
}

// Counts above the largest line number, on the client's screen (a model that
// applies the delete byte as the screen editor does): each stands whole, with
// no digit doubled or lost.
TEST_F(ListingDir, ScreenListingsShowLargeCountsWhole) {
  start_server();
  ASSERT_EQ(load_error("_"), 0);
  fs::create_directories(root / "BIG");
  write_file(root / "BIG" / "HUGE.BIN", program_file(0x0801, ""));
  fs::resize_file(root / "BIG" / "HUGE.BIN", 70000u * 254u);  // sparse: a program of 70000 blocks
  ASSERT_EQ(load_error("BIG"), 0);
  ProcessResult r = vc({"load", "$", "--sa", "1"}, {"--transcript"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> lines = lines_of(r.output);
  auto line_with = [&](const std::string& text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return l;
    return std::string();
  };
  EXPECT_EQ(line_with("HUGE.BIN"), "70000 \"HUGE.BIN\":" + std::string(8, ' ') + " PRG") << r.output;
  EXPECT_EQ(line_with("BLOCKS LISTED."), "70000 BLOCKS LISTED.") << r.output;

  const std::string free_line = line_with("BLOCKS FREE.");
  ASSERT_FALSE(free_line.empty()) << r.output;
  const long long shown = std::stoll(free_line);
  EXPECT_EQ(free_line, std::to_string(shown) + " BLOCKS FREE.");
  const long long host_free = static_cast<long long>(fs::space(root).available / 254);
  EXPECT_LT(std::llabs(shown - host_free), host_free / 100 + 100) << free_line;
}

}  // namespace
}  // namespace orbix::e2e
