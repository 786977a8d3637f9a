// Directory search with attribute masks and patterns; directories, dates, free space.
#include <gtest/gtest.h>

#include "dos_fixture.h"

namespace orbix {
namespace {

using testing_support::DosTest;
using testing_support::write_host_file;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST_F(DosTest, MasksSelectFilesOrFilesAndDirectories) {
  ASSERT_TRUE(create("PROG.PRG", std::string(300, 'x')));
  ASSERT_TRUE(dos->make_directory("GAMES"));
  ASSERT_TRUE(create("LOCKED.ORB", "abc"));
  ASSERT_TRUE(dos->set_attributes("LOCKED.ORB", attr_read_only));
  EXPECT_EQ(listing("*.*", search_files), (Names{"PROG.PRG", "LOCKED.ORB"}));
  EXPECT_EQ(listing("*.*", search_files_and_dirs), (Names{"PROG.PRG", "GAMES", "LOCKED.ORB"}));
  EXPECT_EQ(listing("*.*", 0), (Names{"PROG.PRG", "LOCKED.ORB"}));  // normal files always come
  EXPECT_EQ(listing("*.*", attr_volume), Names{});
  // "." and ".." are not returned, also in a subdirectory.
  EXPECT_EQ(listing("GAMES\\*.*", search_files_and_dirs), Names{});

  DosSearch search;
  DosDirEntry entry;
  ASSERT_TRUE(dos->find_first("*.*", search_files_and_dirs, search, entry));
  EXPECT_EQ(entry.name, "PROG.PRG");
  EXPECT_EQ(entry.size, 300u);
  EXPECT_EQ(entry.attributes, 0);
  ASSERT_TRUE(dos->find_next(search, entry));
  EXPECT_EQ(entry.name, "GAMES");
  EXPECT_EQ(entry.attributes, attr_directory);
  EXPECT_EQ(entry.size, 0u);
  ASSERT_TRUE(dos->find_next(search, entry));
  EXPECT_EQ(entry.attributes, attr_read_only);
  EXPECT_EQ(entry.size, 3u);
  EXPECT_FALSE(dos->find_next(search, entry));
  EXPECT_FALSE(dos->find_next(search, entry));
}

TEST_F(DosTest, PatternsAndDirectoriesOfASearch) {
  for (const char* n : {"HELLOWOR.ORB", "GAME.D64", "README", "T18S1E2.ORB", "GAME.ORB"}) ASSERT_TRUE(create(n));
  fs::create_directories(root / "sub");
  write_host_file(root / "sub" / "inner.orb", "");
  struct Case {
    std::string pattern;
    Names expected;
  };
  const std::vector<Case> cases = {
      {"*.ORB", {"GAME.ORB", "HELLOWOR.ORB", "T18S1E2.ORB"}},
      {"*.orb", {"GAME.ORB", "HELLOWOR.ORB", "T18S1E2.ORB"}},
      {"GAME.*", {"GAME.D64", "GAME.ORB"}},
      {"T18S*.ORB", {"T18S1E2.ORB"}},
      {"README", {"README"}},
      {"README.*", {"README"}},
      {"?EADME", {"README"}},
      {"GAM?.D64", {"GAME.D64"}},
      {"GAME?.D64", {"GAME.D64"}},  // a "?" at the end of a part may match nothing
      {"GA?.D64", {}},
      {"NOTHERE", {}},
      {"C:\\SUB\\*.*", {"INNER.ORB"}},
      {"SUB\\*.ORB", {"INNER.ORB"}},
      {"C:*.D64", {"GAME.D64"}},
      {"MISSING\\*.*", {}},
      {"SUB\\", {}},
      {"*\\*.*", {}},
  };
  for (const auto& c : cases) {
    Names got = listing(c.pattern, search_files);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << c.pattern;
  }
}

TEST_F(DosTest, DirectoriesAreMadeChangedAndRemoved) {
  EXPECT_TRUE(dos->make_directory("ORBIX"));
  EXPECT_FALSE(dos->make_directory("orbix"));          // exists already
  EXPECT_FALSE(dos->make_directory("NOPE\\INNER"));    // parent missing
  EXPECT_TRUE(dos->make_directory("ORBIX\\TEMP"));
  EXPECT_TRUE(dos->is_directory("\\ORBIX\\TEMP"));
  EXPECT_FALSE(dos->change_directory("ORBIX\\NONE"));
  ASSERT_TRUE(create("ORBIX\\TEMP\\FILE"));
  EXPECT_FALSE(dos->change_directory("ORBIX\\TEMP\\FILE"));  // not a directory
  EXPECT_FALSE(dos->remove_directory("ORBIX\\TEMP"));  // not empty
  EXPECT_FALSE(dos->remove_directory("ORBIX\\TEMP\\FILE"));
  ASSERT_TRUE(dos->remove_file("ORBIX\\TEMP\\FILE"));
  ASSERT_TRUE(dos->change_directory("ORBIX\\TEMP"));
  EXPECT_FALSE(dos->remove_directory("\\ORBIX\\TEMP"));  // the current directory
  EXPECT_FALSE(dos->remove_directory("\\ORBIX"));
  ASSERT_TRUE(dos->change_directory("\\"));
  EXPECT_FALSE(dos->remove_directory("\\"));
  EXPECT_TRUE(dos->remove_directory("ORBIX\\TEMP"));  // only the hidden order file was left
  EXPECT_FALSE(fs::exists(root / "ORBIX" / "TEMP"));
  // A foreign hidden file keeps a directory.
  write_host_file(root / "ORBIX" / ".keep", "");
  EXPECT_FALSE(dos->remove_directory("ORBIX"));
  EXPECT_FALSE(dos->remove_file("ORBIX"));  // a directory is not a file
}

TEST_F(DosTest, RenameRules) {
  ASSERT_TRUE(create("OLD", "old"));
  ASSERT_TRUE(create("OTHER", "other"));
  ASSERT_TRUE(dos->make_directory("DIR"));
  EXPECT_FALSE(dos->rename_file("NONE", "X"));
  EXPECT_FALSE(dos->rename_file("OLD", "DIR"));        // a directory is not replaced
  EXPECT_FALSE(dos->rename_file("DIR", "OLD"));        // nor replaces a file
  EXPECT_FALSE(dos->rename_file("DIR", "DIR\\INNER"));  // nor moves into itself
  ASSERT_TRUE(dos->set_attributes("OTHER", attr_read_only));
  EXPECT_FALSE(dos->rename_file("OLD", "OTHER"));      // a locked file is not replaced
  ASSERT_TRUE(dos->set_attributes("OTHER", 0));
  EXPECT_TRUE(dos->rename_file("OLD", "OTHER"));
  EXPECT_EQ(dos->file_size("OTHER"), 3);
  EXPECT_FALSE(dos->exists("OLD"));
  EXPECT_TRUE(dos->rename_file("other", "Other"));     // a change of case only
  EXPECT_TRUE(fs::exists(root / "Other"));
  EXPECT_TRUE(dos->rename_file("Other", "DIR\\MOVED"));
  EXPECT_EQ(dos->file_size("DIR\\MOVED"), 3);
}

TEST_F(DosTest, FileDatesAndFreeSpace) {
  ASSERT_TRUE(create("DATED"));
  const DosDate date{1994, 7, 15, 13, 45, 30};
  ASSERT_TRUE(dos->set_file_date("DATED", date));
  const auto got = dos->file_date("DATED");
  ASSERT_TRUE(got);
  EXPECT_EQ(std::tie(got->year, got->month, got->day, got->hour, got->minute, got->second),
            std::tie(date.year, date.month, date.day, date.hour, date.minute, date.second));
  DosSearch search;
  DosDirEntry entry;
  ASSERT_TRUE(dos->find_first("DATED", search_files, search, entry));
  EXPECT_EQ(entry.date.year, 1994);
  EXPECT_EQ(entry.date.minute, 45);
  EXPECT_FALSE(dos->file_date("NONE"));
  EXPECT_FALSE(dos->set_file_date("NONE", date));

  // Other programs write to the same disk meanwhile: compare roughly.
  const int64_t free_bytes = dos->free_space();
  const auto available = static_cast<int64_t>(fs::space(root).available);
  EXPECT_GT(free_bytes, 0);
  EXPECT_LT(std::llabs(free_bytes - available), int64_t{1} << 30);
  EXPECT_GT(dos->free_space(2), 0);
  EXPECT_EQ(dos->free_space(7), -1);
}

}  // namespace
}  // namespace orbix
