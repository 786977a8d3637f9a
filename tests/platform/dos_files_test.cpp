// Numbered files of the DOS layer: modes, 1-based positions, lines, the open-file table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "dos_fixture.h"

namespace orbix {
namespace {

using testing_support::DosTest;
using testing_support::read_host_file;
using testing_support::write_host_file;
namespace fs = std::filesystem;

std::string read_all_at(Dos& dos, int number, uint64_t position, size_t count) {
  std::string out(count, '\0');
  out.resize(dos.read_at(number, position, reinterpret_cast<uint8_t*>(out.data()), count));
  return out;
}

bool write_text_at(Dos& dos, int number, uint64_t position, const std::string& text) {
  return dos.write_at(number, position, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST_F(DosTest, BinaryOpenCreatesAndUsesOneBasedPositions) {
  ASSERT_TRUE(dos->open_file(1, "DATA.BIN", OpenMode::binary));
  EXPECT_TRUE(fs::exists(root / "DATA.BIN"));
  EXPECT_EQ(dos->file_size(1), 0);
  EXPECT_TRUE(write_text_at(*dos, 1, 1, "HELLO"));
  EXPECT_TRUE(write_text_at(*dos, 1, 2, "A"));     // position 2 is the second byte
  EXPECT_FALSE(write_text_at(*dos, 1, 0, "Z"));    // there is no position 0
  EXPECT_EQ(read_all_at(*dos, 1, 1, 5), "HALLO");
  EXPECT_EQ(read_all_at(*dos, 1, 4, 10), "LO");   // short at the end
  EXPECT_EQ(read_all_at(*dos, 1, 6, 1), "");
  EXPECT_TRUE(dos->at_end(1));
  // Sequential access goes on from the last positioned access.
  EXPECT_EQ(read_all_at(*dos, 1, 2, 1), "A");
  uint8_t c = 0;
  ASSERT_EQ(dos->read(1, &c, 1), 1u);
  EXPECT_EQ(c, 'L');
  // Writing past the end extends the file with zero bytes.
  EXPECT_TRUE(write_text_at(*dos, 1, 8, "!"));
  EXPECT_EQ(dos->file_size(1), 8);
  dos->close_file(1);
  EXPECT_EQ(read_host_file(root / "DATA.BIN"), std::string("HALLO\0\0!", 8));
}

TEST_F(DosTest, ReadsSeeWritesMadeThroughAnotherNumber) {
  write_host_file(root / "SHARED", std::string(10000, 'a'));
  ASSERT_TRUE(dos->open_file(1, "SHARED", OpenMode::binary));
  ASSERT_TRUE(dos->open_file(2, "SHARED", OpenMode::binary));
  EXPECT_EQ(read_all_at(*dos, 1, 5000, 1), "a");  // fills the read-ahead
  ASSERT_TRUE(write_text_at(*dos, 2, 5001, "b"));
  EXPECT_EQ(read_all_at(*dos, 1, 5000, 3), "aba");
  EXPECT_EQ(read_all_at(*dos, 1, 1, 10000), std::string(5000, 'a') + "b" + std::string(4999, 'a'));
}

TEST_F(DosTest, ModesInputOutputAppend) {
  EXPECT_FALSE(dos->open_file(1, "MISSING", OpenMode::input));
  EXPECT_FALSE(dos->is_open(1));
  EXPECT_EQ(dos->open_path(1), "");
  ASSERT_TRUE(create("LOG", "first\r\n"));
  ASSERT_TRUE(dos->open_file(1, "LOG", OpenMode::append));
  const std::string more = "second\n";
  EXPECT_TRUE(dos->write(1, reinterpret_cast<const uint8_t*>(more.data()), more.size()));
  uint8_t c;
  EXPECT_EQ(dos->read(1, &c, 1), 0u);  // append is write-only
  dos->close_file(1);
  EXPECT_EQ(read_host_file(root / "LOG"), "first\r\nsecond\n");
  ASSERT_TRUE(dos->open_file(1, "LOG", OpenMode::input));
  EXPECT_FALSE(dos->write(1, &c, 1));  // input is read-only
  dos->close_file(1);
  ASSERT_TRUE(dos->open_file(1, "LOG", OpenMode::output));  // truncates
  dos->close_file(1);
  EXPECT_EQ(read_host_file(root / "LOG"), "");
  // A number outside 1..110 is refused.
  EXPECT_FALSE(dos->open_file(0, "LOG", OpenMode::binary));
  EXPECT_FALSE(dos->open_file(111, "LOG", OpenMode::binary));
  EXPECT_TRUE(dos->open_file(110, "LOG", OpenMode::binary));
}

TEST_F(DosTest, ReadLineTakesEveryLineEnd) {
  write_host_file(root / "TEXT", "one\r\ntwo\nthree\rfour\r\rsix");
  ASSERT_TRUE(dos->open_file(1, "TEXT", OpenMode::input));
  std::vector<std::string> lines;
  std::string line;
  while (dos->read_line(1, line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "six"}));
  EXPECT_TRUE(dos->at_end(1));
  write_host_file(root / "EMPTY", "");
  ASSERT_TRUE(dos->open_file(2, "EMPTY", OpenMode::input));
  EXPECT_FALSE(dos->read_line(2, line));
}

TEST_F(DosTest, RelativeNamesAreMadeAbsoluteAndRecorded) {
  fs::create_directories(root / "orbix" / "temp");
  ASSERT_TRUE(dos->change_directory("\\ORBIX\\TEMP"));
  ASSERT_TRUE(dos->open_file(5, "SEQDIR1.TMP", OpenMode::output));
  EXPECT_EQ(dos->open_path(5), "C:\\ORBIX\\TEMP\\SEQDIR1.TMP");
  EXPECT_TRUE(fs::exists(root / "orbix" / "temp" / "SEQDIR1.TMP"));
  // "C:NAME" is relative to drive C:'s current directory.
  ASSERT_TRUE(dos->open_file(6, "C:OTHER", OpenMode::binary));
  EXPECT_EQ(dos->open_path(6), "C:\\ORBIX\\TEMP\\OTHER");
  // A name from the root stays on the root.
  ASSERT_TRUE(dos->open_file(7, "\\TOP", OpenMode::binary));
  EXPECT_EQ(dos->open_path(7), "C:\\TOP");
  EXPECT_TRUE(fs::exists(root / "TOP"));
  EXPECT_EQ(dos->full_path("..\\X"), "C:\\ORBIX\\X");
  // Opening again closes the number first; closing forgets the path.
  ASSERT_TRUE(dos->open_file(5, "\\TOP", OpenMode::binary));
  EXPECT_EQ(dos->open_path(5), "C:\\TOP");
  dos->close_file(5);
  EXPECT_EQ(dos->open_path(5), "");
}

TEST_F(DosTest, CloseAllKeepsPathsAndReopenAllRestoresThem) {
  fs::create_directories(root / "sub");
  ASSERT_TRUE(dos->open_file(1, "FIRST", OpenMode::binary));
  ASSERT_TRUE(write_text_at(*dos, 1, 1, "abc"));
  ASSERT_TRUE(dos->change_directory("SUB"));
  ASSERT_TRUE(dos->open_file(75, "VM.DAT", OpenMode::output));
  ASSERT_TRUE(write_text_at(*dos, 75, 1, "xyz"));
  dos->close_all();
  EXPECT_FALSE(dos->is_open(1));
  EXPECT_FALSE(dos->is_open(75));
  EXPECT_EQ(dos->open_path(1), "C:\\FIRST");
  EXPECT_EQ(dos->open_path(75), "C:\\SUB\\VM.DAT");
  EXPECT_EQ(read_host_file(root / "FIRST"), "abc");
  // The current directory has moved on; the recorded full paths still hold.
  ASSERT_TRUE(dos->change_directory("\\"));
  dos->reopen_all();
  ASSERT_TRUE(dos->is_open(1));
  ASSERT_TRUE(dos->is_open(75));
  EXPECT_EQ(read_all_at(*dos, 1, 1, 3), "abc");
  EXPECT_EQ(read_all_at(*dos, 75, 1, 3), "xyz");  // binary: readable, not truncated
  EXPECT_FALSE(dos->is_open(2));
  dos->forget_all();
  EXPECT_FALSE(dos->is_open(1));
  EXPECT_EQ(dos->open_path(1), "");
  dos->reopen_all();
  EXPECT_FALSE(dos->is_open(1));
}

TEST_F(DosTest, ReadOnlyFilesOpenForReadingOnly) {
  ASSERT_TRUE(create("LOCKED", "data"));
  ASSERT_TRUE(dos->set_attributes("LOCKED", attr_read_only));
  EXPECT_EQ(dos->get_attributes("LOCKED"), attr_read_only);
  EXPECT_EQ(fs::status(root / "LOCKED").permissions() & fs::perms::owner_write, fs::perms::none);
  ASSERT_TRUE(dos->open_file(1, "LOCKED", OpenMode::binary));
  EXPECT_EQ(read_all_at(*dos, 1, 1, 4), "data");
  EXPECT_FALSE(write_text_at(*dos, 1, 1, "X"));
  EXPECT_FALSE(dos->open_file(2, "LOCKED", OpenMode::output));
  EXPECT_FALSE(dos->open_file(2, "LOCKED", OpenMode::append));
  EXPECT_FALSE(dos->remove_file("LOCKED"));
  EXPECT_EQ(read_host_file(root / "LOCKED"), "data");
  ASSERT_TRUE(dos->set_attributes("LOCKED", 0));
  EXPECT_EQ(dos->get_attributes("LOCKED"), 0);
  EXPECT_TRUE(dos->remove_file("LOCKED"));
}

TEST_F(DosTest, OnlyRegularFilesOpen) {
  fs::create_directories(root / "DIR");
  ASSERT_EQ(::mkfifo((root / "FIFO").c_str(), 0666), 0);
  // A named pipe must neither open nor hang the server.
  for (auto mode : {OpenMode::binary, OpenMode::input, OpenMode::output, OpenMode::append}) {
    EXPECT_FALSE(dos->open_file(1, "FIFO", mode));
    EXPECT_FALSE(dos->open_file(1, "DIR", mode));
  }
  EXPECT_FALSE(dos->exists("FIFO"));
  EXPECT_EQ(dos->file_size("DIR"), -1);
  EXPECT_EQ(dos->file_size("NONE"), -1);
}

// Work files: hidden from every search and name, put over their target only
// beside it, never over a read-only file.
TEST_F(DosTest, WorkFilesAreHiddenAndPlacedBesideTheirTarget) {
  fs::create_directories(root / "SUB");
  ASSERT_TRUE(dos->change_directory("SUB"));
  write_host_file(root / "SUB" / "OLD.PRG", "OLD");
  ASSERT_TRUE(dos->open_work_file(1, ".work-1"));
  EXPECT_TRUE(write_text_at(*dos, 1, 1, "NEW"));
  EXPECT_TRUE(dos->flush_file(1));
  dos->close_file(1);
  EXPECT_EQ(listing(), std::vector<std::string>{"OLD.PRG"});
  EXPECT_FALSE(dos->exists(".work-1"));
  EXPECT_FALSE(dos->open_file(2, ".work-1", OpenMode::input));
  EXPECT_FALSE(dos->open_work_file(2, "VISIBLE"));   // only hidden names
  EXPECT_FALSE(dos->open_work_file(2, ".a\\b"));    // in the directory itself
  EXPECT_FALSE(dos->place_work_file(".work-1", "\\ELSEWHERE.PRG"));
  EXPECT_TRUE(dos->place_work_file(".work-1", "OLD.PRG"));
  EXPECT_EQ(read_host_file(root / "SUB" / "OLD.PRG"), "NEW");

  ASSERT_TRUE(dos->open_work_file(1, ".work-2"));
  dos->close_file(1);
  fs::permissions(root / "SUB" / "OLD.PRG", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_FALSE(dos->place_work_file(".work-2", "OLD.PRG"));
  EXPECT_TRUE(dos->remove_work_file(".work-2"));
  EXPECT_FALSE(fs::exists(root / "SUB" / ".work-2"));

  // In a directory given by its path, whatever the current one is; still only
  // beside the target, and never outside the drive.
  fs::create_directories(root / "OTHER");
  ASSERT_TRUE(dos->open_work_file(1, ".work-3", "C:\\OTHER"));
  EXPECT_TRUE(write_text_at(*dos, 1, 1, "THERE"));
  dos->close_file(1);
  EXPECT_FALSE(dos->place_work_file(".work-3", "C:\\SUB\\THERE.PRG", "C:\\OTHER"));
  EXPECT_TRUE(dos->place_work_file(".work-3", "C:\\OTHER\\THERE.PRG", "C:\\OTHER"));
  EXPECT_EQ(read_host_file(root / "OTHER" / "THERE.PRG"), "THERE");
  if (dos->open_work_file(1, ".work-4", "C:\\..\\..")) dos->close_file(1);  // ".." stops at the root
  EXPECT_FALSE(fs::exists(root.parent_path() / ".work-4"));
}

// The armed fault: every write and flush fails as on a full disk while the
// trigger file exists.
TEST(DosFault, ArmedWritesFailWithDiskFull) {
  const fs::path scratch = testing_support::make_scratch_directory();
  fs::create_directories(scratch / "C");
  ::setenv("ORBIX_WRITE_FAULT", (scratch / "full").c_str(), 1);
  auto dos = make_host_dos({{2, scratch / "C"}});
  ::unsetenv("ORBIX_WRITE_FAULT");
  ASSERT_TRUE(dos->open_file(1, "F.BIN", OpenMode::binary));
  EXPECT_TRUE(write_text_at(*dos, 1, 1, "AB"));
  EXPECT_EQ(dos->last_error(), 0);
  write_host_file(scratch / "full", "");
  EXPECT_FALSE(write_text_at(*dos, 1, 3, "CD"));
  EXPECT_EQ(dos->last_error(), ENOSPC);
  EXPECT_FALSE(dos->flush_file(1));
  fs::remove(scratch / "full");
  EXPECT_TRUE(write_text_at(*dos, 1, 3, "CD"));
  EXPECT_TRUE(dos->flush_file(1));
  dos->close_file(1);
  EXPECT_EQ(read_host_file(scratch / "C" / "F.BIN"), "ABCD");
  dos.reset();
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace orbix
