// DOS paths over a host directory: confinement against hostile paths, case, hidden names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <set>
#include <thread>

#include "dos_fixture.h"

namespace orbix {
namespace {

using testing_support::DosTest;
using testing_support::read_host_file;
using testing_support::write_host_file;
namespace fs = std::filesystem;

class DosConfinementTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    write_host_file(root / "inside.txt", "inside");
    fs::create_directories(root / "sub");
    fs::create_symlink(outside / "passwd", root / "linkfile");
    fs::create_symlink(outside, root / "linkdir");
    fs::create_symlink(outside / "created", root / "dangling");
    fs::create_symlink("../outside/passwd", root / "rellink");
    fs::create_symlink("../../outside", root / "sub" / "linkup");
    fs::create_symlink("..", root / "up");
    fs::create_symlink("loop", root / "loop");
  }

  // The outside directory must hold exactly what it held before.
  void expect_outside_untouched(const std::string& path) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(outside)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"passwd"}) << path;
    EXPECT_EQ(read_host_file(outside / "passwd"), "secret") << path;
  }

  bool inside_root(const fs::path& p) {
    const std::string r = fs::canonical(root).string() + "/";
    const std::string c = fs::weakly_canonical(p).string();
    return c + "/" == r || c.compare(0, r.size(), r) == 0;
  }
};

TEST_F(DosConfinementTest, HostilePathsNeverReachOutside) {
  const std::vector<std::string> hostile = {
      "..\\..\\outside\\passwd",
      "C:\\..\\..\\outside\\passwd",
      "\\..\\..\\..\\outside\\passwd",
      "C:..\\outside\\passwd",
      "SUB\\..\\..\\..\\outside\\passwd",
      "../outside/passwd",
      "SUB/../../outside/passwd",
      "..\\outside/passwd",
      std::string("INSIDE.TXT\0/../../outside/passwd", 32),
      std::string("PASS\0WD", 7),
      "LINKFILE",
      "rellink",
      "LINKDIR\\PASSWD",
      "LINKDIR\\NEWFILE",
      "LINKDIR",
      "DANGLING",
      "SUB\\LINKUP\\PASSWD",
      "SUB\\LINKUP\\NEWFILE",
      "UP\\OUTSIDE\\PASSWD",
      "UP\\C\\INSIDE.TXT",
      "LOOP",
      "LOOP\\X",
  };
  for (const auto& path : hostile) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(dos->exists(path));
    EXPECT_FALSE(dos->open_file(1, path, OpenMode::input));
    if (dos->open_file(2, path, OpenMode::binary)) {
      const uint8_t byte = 'X';
      dos->write_at(2, 1, &byte, 1);
      uint8_t buffer[16] = {};
      const size_t n = dos->read_at(2, 1, buffer, sizeof buffer);
      EXPECT_NE(std::string(reinterpret_cast<char*>(buffer), n), "secret");
    }
    dos->close_file(2);
    EXPECT_FALSE(dos->open_file(3, path, OpenMode::output) && dos->file_size(3) == 6);
    dos->close_file(3);
    EXPECT_FALSE(dos->change_directory(path));
    dos->make_directory(path);
    dos->remove_file(path);
    dos->set_attributes(path, attr_read_only);
    dos->rename_file("INSIDE.TXT", path);
    dos->rename_file(path, "MOVED");
    if (auto host = dos->host_path(path)) {
      EXPECT_TRUE(inside_root(*host)) << host->string();
    }
    expect_outside_untouched(path);
    EXPECT_EQ(dos->current_directory(), "\\");
  }
}

TEST_F(DosConfinementTest, ParentStepsStopAtTheRoot) {
  EXPECT_TRUE(dos->change_directory(".."));
  EXPECT_EQ(dos->current_directory(), "\\");
  EXPECT_TRUE(dos->change_directory("\\SUB\\..\\..\\..\\SUB"));
  EXPECT_EQ(dos->current_directory(), "\\SUB");
  EXPECT_TRUE(dos->change_directory("..\\..\\.."));
  EXPECT_EQ(dos->current_directory(), "\\");
  EXPECT_EQ(dos->full_path("..\\..\\INSIDE.TXT"), "C:\\INSIDE.TXT");
  EXPECT_TRUE(dos->exists("..\\..\\INSIDE.TXT"));
}

// As on DOS, ".." leaves only a directory that exists: a missing one, or a
// file, is not cancelled as text.
TEST_F(DosConfinementTest, ParentStepsClimbOnlyOutOfDirectoriesThatExist) {
  struct Case {
    const char* path;
    bool found;
  };
  for (const Case& c : {Case{"SUB\\..\\INSIDE.TXT", true}, Case{"\\SUB\\.\\..\\INSIDE.TXT", true},
                        Case{"NOPE\\..\\INSIDE.TXT", false}, Case{"SUB\\NOPE\\..\\..\\INSIDE.TXT", false},
                        Case{"INSIDE.TXT\\..\\INSIDE.TXT", false}, Case{"C:NOPE\\..\\INSIDE.TXT", false},
                        Case{"\\NOPE\\..\\SUB", false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos->exists(c.path), c.found);
    EXPECT_EQ(dos->open_file(1, c.path, OpenMode::input), c.found);
    dos->close_file(1);
    DosSearch search;
    DosDirEntry entry;
    EXPECT_EQ(dos->find_first(c.path, search_files_and_dirs, search, entry), c.found);
  }
  EXPECT_FALSE(dos->change_directory("NOPE\\..\\SUB"));
  EXPECT_FALSE(dos->open_file(2, "NOPE\\..\\NEW.TXT", OpenMode::binary));
  EXPECT_FALSE(fs::exists(root / "NEW.TXT"));
}

TEST_F(DosConfinementTest, LinksThatStayInsideAreFollowed) {
  write_host_file(root / "data" / "real.txt", "real");
  fs::create_symlink("data/real.txt", root / "alias");
  fs::create_symlink(root / "data", root / "aliasdir");
  ASSERT_TRUE(dos->open_file(1, "ALIAS", OpenMode::input));
  std::string line;
  EXPECT_TRUE(dos->read_line(1, line));
  EXPECT_EQ(line, "real");
  EXPECT_TRUE(dos->exists("ALIASDIR\\REAL.TXT"));
  EXPECT_TRUE(dos->change_directory("ALIASDIR"));
  EXPECT_EQ(dos->current_directory(), "\\ALIASDIR");
  EXPECT_TRUE(dos->change_directory(".."));
  // Links leading outside (or nowhere) are not listed at all.
  const auto names = listing();
  const std::set<std::string> set(names.begin(), names.end());
  EXPECT_EQ(set, (std::set<std::string>{"ALIAS", "ALIASDIR", "DATA", "INSIDE.TXT", "SUB"}));
}

// A host process swaps a directory of the drive for a link to the outside while
// the server works in it: whatever the server checked before, it must not act
// outside its root when the swap falls between the check and the act.
TEST_F(DosConfinementTest, DirectorySwappedForALinkMidOperationStaysInside) {
  write_host_file(root / "work" / "passwd", "in");  // shorter than the outside one
  write_host_file(root / "work" / "keep", "k");
  fs::create_symlink(outside, root / "swap");
  const auto outside_time = fs::last_write_time(outside / "passwd");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string a = (root / "work").string(), b = (root / "swap").string();
    while (!stop.load()) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  const uint8_t byte = 'X';
  for (int i = 0; i < 1000 && fs::exists(outside / "passwd"); ++i) {
    const std::string name = "WORK\\N" + std::to_string(i % 50);
    if (dos->open_file(1, name, OpenMode::binary)) dos->write_at(1, 1, &byte, 1);
    dos->close_file(1);
    if (dos->open_file(1, "WORK\\PASSWD", OpenMode::output)) dos->write(1, &byte, 1);
    dos->close_file(1);
    dos->remove_file(name);
    dos->remove_file("WORK\\PASSWD");
    dos->set_attributes("WORK\\PASSWD", attr_read_only);
    dos->set_attributes("WORK\\PASSWD", 0);
    dos->set_file_date("WORK\\PASSWD", DosDate{});
    dos->make_directory("WORK\\D");
    dos->remove_directory("WORK\\D");
    dos->rename_file("WORK\\KEEP", "WORK\\KEPT");
    dos->rename_file("WORK\\KEPT", "WORK\\KEEP");
    DosSearch search;
    DosDirEntry entry;
    for (bool ok = dos->find_first("WORK\\*.*", search_files, search, entry); ok; ok = dos->find_next(search, entry))
      EXPECT_FALSE(entry.name == "PASSWD" && entry.size == 6) << "listed the outside directory";
  }
  stop = true;
  swapper.join();
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(outside)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"passwd"});
  EXPECT_EQ(read_host_file(outside / "passwd"), "secret");
  EXPECT_EQ(fs::status(outside / "passwd").permissions() & fs::perms::owner_write, fs::perms::owner_write);
  std::error_code error;
  EXPECT_EQ(fs::last_write_time(outside / "passwd", error), outside_time);
}

TEST_F(DosTest, NamesAreFoundWithoutRegardToCase) {
  write_host_file(root / "Hello.Txt", "hello");
  write_host_file(root / "Games" / "Pacman.prg", "pac");
  EXPECT_TRUE(dos->exists("HELLO.TXT"));
  EXPECT_TRUE(dos->exists("hello.txt"));
  EXPECT_EQ(dos->file_size("C:\\GAMES\\PACMAN.PRG"), 3);
  EXPECT_TRUE(dos->change_directory("games"));
  EXPECT_EQ(dos->current_directory(), "\\GAMES");
  EXPECT_EQ(listing(), std::vector<std::string>{"PACMAN.PRG"});
  // Opening an existing file under another case does not make a second one.
  ASSERT_TRUE(dos->open_file(1, "PACMAN.PRG", OpenMode::binary));
  dos->close_file(1);
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "Games"), fs::directory_iterator{}), 1);
}

TEST_F(DosTest, ExactCaseWinsWhenNamesDifferOnlyInCase) {
  write_host_file(root / "abc", "lower");
  write_host_file(root / "ABC", "upper");
  EXPECT_EQ(dos->file_size("abc"), 5);
  ASSERT_TRUE(dos->open_file(1, "ABC", OpenMode::input));
  std::string line;
  dos->read_line(1, line);
  EXPECT_EQ(line, "upper");
}

TEST_F(DosTest, CreatedFilesGetExactlyTheGivenName) {
  ASSERT_TRUE(create("HELLOWOR.ORB", "x"));
  ASSERT_TRUE(create("MixedCase.Prg", "y"));
  EXPECT_TRUE(fs::exists(root / "HELLOWOR.ORB"));
  EXPECT_TRUE(fs::exists(root / "MixedCase.Prg"));
  EXPECT_TRUE(dos->make_directory("NewDir"));
  EXPECT_TRUE(fs::is_directory(root / "NewDir"));
}

TEST_F(DosTest, DotNamesAreInvisible) {
  write_host_file(root / ".hidden", "h");
  write_host_file(root / "shown", "s");
  ASSERT_TRUE(create("NEW.ORB"));  // leaves the server's own hidden order file
  EXPECT_EQ(listing(), (std::vector<std::string>{"SHOWN", "NEW.ORB"}));
  EXPECT_FALSE(dos->exists(".hidden"));
  EXPECT_FALSE(dos->exists(".HIDDEN"));
  EXPECT_FALSE(dos->exists(".orbix-order"));
  EXPECT_FALSE(dos->open_file(1, ".hidden", OpenMode::input));
  EXPECT_FALSE(dos->open_file(1, ".NEW", OpenMode::output));
  EXPECT_FALSE(fs::exists(root / ".NEW"));
}

TEST_F(DosTest, LongHostNamesAreListedAndOpenable) {
  write_host_file(root / "a-long-file-name.tar.gz", "12345");
  EXPECT_EQ(listing(), std::vector<std::string>{"A-LONG-FILE-NAME.TAR.GZ"});
  EXPECT_EQ(listing("A-LONG-FILE-NAME.TAR.GZ", search_files), std::vector<std::string>{"A-LONG-FILE-NAME.TAR.GZ"});
  EXPECT_EQ(listing("*.GZ", search_files), std::vector<std::string>{"A-LONG-FILE-NAME.TAR.GZ"});
  EXPECT_TRUE(dos->open_file(1, "A-LONG-FILE-NAME.TAR.GZ", OpenMode::input));
  EXPECT_EQ(dos->file_size(1), 5);
}

TEST_F(DosTest, DrivesMapToTheirOwnDirectories) {
  const auto d_root = scratch / "D";
  write_host_file(d_root / "ON-D.TXT", "d");
  dos = make_host_dos({{2, root}, {3, d_root}, {4, scratch / "missing"}});
  EXPECT_TRUE(dos->drive_ready(2));
  EXPECT_TRUE(dos->drive_ready(3));
  EXPECT_FALSE(dos->drive_ready(4));   // mapped to a directory that is not there
  EXPECT_FALSE(dos->drive_ready(0));   // not mapped
  EXPECT_FALSE(dos->drive_ready(26));
  EXPECT_FALSE(dos->set_current_drive(4));
  EXPECT_FALSE(dos->exists("E:\\X"));
  EXPECT_EQ(dos->free_space(0), -1);
  EXPECT_FALSE(dos->exists("ON-D.TXT"));
  EXPECT_TRUE(dos->exists("D:ON-D.TXT"));
  EXPECT_TRUE(dos->exists("d:\\on-d.txt"));
  ASSERT_TRUE(dos->set_current_drive(3));
  EXPECT_EQ(dos->current_drive(), 3);
  EXPECT_TRUE(dos->exists("ON-D.TXT"));
  // Each drive keeps its own current directory.
  fs::create_directories(root / "sub");
  EXPECT_TRUE(dos->change_directory("C:\\SUB"));
  EXPECT_EQ(dos->current_drive(), 3);
  EXPECT_EQ(dos->current_directory(2), "\\SUB");
  EXPECT_EQ(dos->current_directory(), "\\");
  EXPECT_EQ(dos->full_path("C:NAME"), "C:\\SUB\\NAME");
  EXPECT_EQ(dos->full_path("NAME"), "D:\\NAME");
}

}  // namespace
}  // namespace orbix
