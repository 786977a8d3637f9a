// The name parser: suffixes and flags, drive and partition prefixes, the path walk.
#include "drive/file_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "storage/storage_fixture.h"

namespace orbix {
namespace {

using testing_support::StorageTest;
namespace fs = std::filesystem;

std::set<int> filter_of(const RequestValues& r) {
  std::set<int> on;
  for (int i = 0; i < 16; ++i)
    if (r.type_filter[static_cast<size_t>(i)]) on.insert(i);
  return on;
}

const std::set<int> default_filter = {1, 2, 3, 4, 6, 7};
std::set<int> all_types() {
  std::set<int> all;
  for (int i = 0; i < 16; ++i) all.insert(i);
  return all;
}

struct ParseCase {
  std::string input;
  std::string name;
  std::string type;
  int type_flags;
  std::set<int> filter;
  int record_length = 0;
  bool replace = false;
  bool directory = false;
  bool path = false;
  int secondary_address = 5;  // 5 = left as the request had it
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << "'" << c.input << "'"; }

class ParseFileName : public StorageTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseFileName, SplitsNameTypeAndFlags) {
  const ParseCase& c = GetParam();
  RequestValues& r = server().request;
  r.request_name = c.input;
  r.secondary_address = 5;
  parse_file_name(server());
  EXPECT_EQ(r.request_name, c.name);
  EXPECT_EQ(r.request_type, c.type);
  EXPECT_EQ(r.type_flags, c.type_flags);
  EXPECT_EQ(filter_of(r), c.filter);
  EXPECT_EQ(r.record_length, c.record_length);
  EXPECT_EQ(r.replace_flag, c.replace);
  EXPECT_EQ(r.directory_flag, c.directory);
  EXPECT_EQ(r.path_flag, c.path);
  EXPECT_EQ(r.secondary_address, c.secondary_address);
}

INSTANTIATE_TEST_SUITE_P(
    Suffixes, ParseFileName,
    ::testing::Values(
        ParseCase{"GAME", "GAME", "*", 0, default_filter},
        ParseCase{"GAME,P", "GAME", "PRG", 0x82, {2}},
        ParseCase{"game,p", "game", "PRG", 0x82, {2}},
        ParseCase{"GAME,*", "GAME", "PRG", 0x82, all_types()},
        ParseCase{"DATA,L,(", "DATA", "REL", 0x84, default_filter, 40},
        ParseCase{"LOG,S", "LOG", "SEQ", 0x81, {1}},
        ParseCase{"U,U", "U", "USR", 0x83, {3}},
        ParseCase{"SUB,D", "SUB", "DIR", 0x86, {6}},
        ParseCase{"DISK,V", "DISK", "VOL", 0x87, {7}},
        ParseCase{"TEXT.TXT,PC", "TEXT.TXT", "IBM", 0x85, {5}},
        // Several suffixes: one pass removes them in its own order.
        ParseCase{"GAME,S,P", "GAME", "SEQ", 0x81, {1, 2}},
        ParseCase{"GAME,P,R", "GAME", "PRG", 0x82, default_filter, 0, false, false, false, 0},
        ParseCase{"FILE,W", "FILE", "*", 0, default_filter, 0, false, false, false, 1},
        ParseCase{"@0:NAME,S,W", "NAME", "SEQ", 0x81, default_filter, 0, true, false, false, 1},
        ParseCase{"$", "", "*", 0, default_filter, 0, false, true},
        ParseCase{"$,S", "", "SEQ", 0x81, {1}, 0, false, true},
        ParseCase{"$*,P", "*", "PRG", 0x82, {2}, 0, false, true},
        ParseCase{"ANY,PATH", "DIR", "*", 0, default_filter, 0, false, false, true},
        ParseCase{":NAME", "NAME", "*", 0, default_filter},
        // A left arrow inside a name is part of the name.
        ParseCase{"MY_GAME", "MY_GAME", "*", 0, default_filter}));

TEST_F(StorageTest, RecordTransferNamesAreLeftAlone) {
  RequestValues& r = server().request;
  const std::string name = std::string("VMR;") + "_/" + ";" + "\\:" + ";" + "_";
  r.request_name = name;
  parse_file_name(server());
  EXPECT_EQ(r.request_name, name);
  EXPECT_EQ(dos->current_directory(), "\\");
}

class PrefixTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    make_directory("GAMES/SUB");
    make_directory("TOOLS/UTIL");
    other_root = scratch / "D";
    fs::create_directories(other_root / "STUFF");
    dos = make_host_dos({{2, root}, {3, other_root}});
    server().platform.dos = dos.get();
  }
  // Runs the parser on a name and gives back what is left of it.
  std::string parse(const std::string& name) {
    server().request.request_name = name;
    server().request.client_error = 0;
    parse_file_name(server());
    return server().request.request_name;
  }
  void link(int n, const std::string& name, const std::string& target) {
    server().partition_links.links[static_cast<size_t>(n)] = PartitionLink{name, target};
  }
  std::string status() { return current_client(server()).status_message; }
  fs::path other_root;
};

TEST_F(PrefixTest, WalksIntoExistingDirectoriesAndStopsAtTheFirstMissingOne) {
  struct Case {
    const char* start;
    const char* name;
    const char* directory;
    const char* rest;
  };
  for (const Case& c : {Case{"\\", "TOOLS/UTIL/X", "\\TOOLS\\UTIL", "X"},
                        Case{"\\", "TOOLS/NOPE/X", "\\TOOLS", "NOPE/X"},
                        Case{"\\", "tools\\util\\X", "\\TOOLS\\UTIL", "X"},
                        Case{"\\TOOLS\\UTIL", "../X", "\\TOOLS", "X"},
                        Case{"\\TOOLS\\UTIL", "_/_/X", "\\", "X"},
                        Case{"\\TOOLS\\UTIL", "_", "\\TOOLS", ""},
                        Case{"\\TOOLS", "/GAMES/SUB/X", "\\GAMES\\SUB", "X"},
                        Case{"\\TOOLS", "./UTIL/X", "\\TOOLS\\UTIL", "X"},
                        Case{"\\", "../../X", "\\", "X"},
                        Case{"\\GAMES", "X", "\\GAMES", "X"}}) {
    ASSERT_TRUE(dos->change_directory(c.start));
    EXPECT_EQ(parse(c.name), c.rest) << c.name;
    EXPECT_EQ(dos->current_directory(), c.directory) << c.name;
    EXPECT_EQ(server().request.client_error, 0) << c.name;
  }
}

// "0:" names drive 0 of the unit: the current drive, whichever PC drive that is.
TEST_F(PrefixTest, DriveZeroIsTheCurrentDrive) {
  ASSERT_TRUE(dos->change_directory("\\GAMES"));
  const std::string before = status();
  EXPECT_EQ(parse("0:NAME"), "NAME");
  EXPECT_EQ(status(), before);
  EXPECT_EQ(server().request.client_error, 0);
  EXPECT_FALSE(server().request.prefix_drive_not_ready);
  EXPECT_EQ(dos->current_drive(), 2);
  EXPECT_EQ(dos->current_directory(), "\\GAMES");
  EXPECT_EQ(parse("4:X"), "X");  // on D:
  EXPECT_EQ(parse("@0:Y"), "Y");
  EXPECT_EQ(dos->current_drive(), 3);
  // A prefix naming a drive that is not there is still refused.
  EXPECT_EQ(parse("1:NAME"), "NAME");
  EXPECT_EQ(status(), "74, DRIVE NOT READY,00,00");
  EXPECT_TRUE(server().request.prefix_drive_not_ready);
}

TEST_F(PrefixTest, DrivePrefixesRememberTheDirectoryOfEachDrive) {
  ASSERT_TRUE(dos->change_directory("\\GAMES"));
  EXPECT_EQ(parse("4:X"), "X");  // drive 4 is D:
  EXPECT_EQ(dos->current_drive(), 3);
  EXPECT_EQ(dos->current_directory(), "\\");
  EXPECT_EQ(parse("STUFF/Y"), "Y");
  EXPECT_EQ(parse("3:Z"), "Z");  // back on C: in the directory used there
  EXPECT_EQ(dos->current_drive(), 2);
  EXPECT_EQ(dos->current_directory(), "\\GAMES");
  EXPECT_EQ(parse("4:W"), "W");
  EXPECT_EQ(dos->current_directory(), "\\STUFF");
  // A sub-path after the drive is walked from the remembered directory.
  EXPECT_EQ(parse("3/SUB:V"), "V");
  EXPECT_EQ(dos->current_drive(), 2);
  EXPECT_EQ(dos->current_directory(), "\\GAMES\\SUB");
  EXPECT_EQ(parse("3//TOOLS/UTIL:U"), "U");
  EXPECT_EQ(dos->current_directory(), "\\TOOLS\\UTIL");
  EXPECT_EQ(server().request.client_error, 0);
}

TEST_F(PrefixTest, PartitionLinks) {
  link(1, "GAMES", "C:\\GAMES");
  link(2, "DATA", "D:\\STUFF");
  link(3, "GONE", "C:\\GONE");
  link(4, "FLOPPY", "A:\\");
  link(5, "ROOT", "C:");
  ASSERT_TRUE(dos->change_directory("\\TOOLS"));

  EXPECT_EQ(parse("GAMES:PACMAN"), "PACMAN");
  EXPECT_EQ(dos->current_directory(), "\\GAMES");
  EXPECT_EQ(current_client(server()).partition_name, "GAMES");

  EXPECT_EQ(parse("GAMES/SUB:X"), "X");
  EXPECT_EQ(dos->current_directory(), "\\GAMES\\SUB");

  EXPECT_EQ(parse("DATA:Y"), "Y");
  EXPECT_EQ(dos->current_drive(), 3);
  EXPECT_EQ(dos->current_directory(), "\\STUFF");

  EXPECT_EQ(parse("ROOT:R"), "R");
  EXPECT_EQ(dos->current_drive(), 2);
  EXPECT_EQ(dos->current_directory(), "\\");
  EXPECT_EQ(server().request.client_error, 0);

  // Links are matched by exact name: "games" is no link, so it reads as drive 0.
  ASSERT_TRUE(dos->change_directory("\\TOOLS"));
  EXPECT_EQ(parse("games:Q"), "Q");
  EXPECT_EQ(server().request.client_error, 0);
  EXPECT_EQ(dos->current_directory(), "\\TOOLS");
}

TEST_F(PrefixTest, LinksThatCannotBeReachedRefuseWithDriveNotReady) {
  link(1, "GONE", "C:\\GONE");
  link(2, "FLOPPY", "A:\\");
  for (const char* name : {"GONE:X", "FLOPPY:X"}) {
    ASSERT_TRUE(dos->change_directory("\\TOOLS"));
    current_client(server()).status_message.clear();
    EXPECT_EQ(parse(name), "X") << name;
    EXPECT_EQ(server().request.client_error, 9) << name;
    EXPECT_EQ(status(), "74, DRIVE NOT READY,00,00") << name;
    EXPECT_EQ(dos->current_drive(), 2) << name;
    EXPECT_EQ(dos->current_directory(), "\\TOOLS") << name;
  }
}

TEST_F(PrefixTest, DirectoryNames) {
  ASSERT_TRUE(dos->change_directory("\\TOOLS"));
  write_file("TOOLS/FILE.TXT", "x");
  struct Case {
    const char* name;
    bool is_directory;
  };
  for (const Case& c : {Case{"\\", true}, Case{"/", true}, Case{".", false}, Case{"..", true}, Case{"_", true},
                        Case{"\x1f", true}, Case{"UTIL", true}, Case{"util", true}, Case{"NOPE", false},
                        Case{"FILE.TXT", false}, Case{"", false}, Case{"_/GAMES", true}, Case{"../GAMES/SUB", true},
                        Case{"/GAMES", true}}) {
    EXPECT_EQ(is_directory_name(server(), c.name), c.is_directory) << c.name;
  }
}

TEST_F(PrefixTest, DriveTest) {
  EXPECT_TRUE(drive_ready(server(), 2));
  EXPECT_TRUE(drive_ready(server(), 3));
  EXPECT_EQ(status(), "");
  for (int drive : {-1, 0, 1, 25, 26}) {
    current_client(server()).status_message.clear();
    EXPECT_FALSE(drive_ready(server(), drive)) << drive;
    EXPECT_EQ(status(), "74, DRIVE NOT READY,00,00") << drive;
  }
}

}  // namespace
}  // namespace orbix
