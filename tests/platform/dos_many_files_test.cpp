// Writing and removing many files of one directory at once: what is touched, what is spared, and the DOS order.
#include <gtest/gtest.h>

#include "dos_fixture.h"

namespace orbix {
namespace {

using testing_support::DosTest;
using testing_support::read_host_file;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST_F(DosTest, RemoveFilesTakesWhatOneRemoveWouldAndKeepsTheOrderOfTheRest) {
  for (const char* name : {"A", "B", "C", "D", "E"}) ASSERT_TRUE(create(name));
  ASSERT_TRUE(dos->make_directory("SUB"));
  ASSERT_TRUE(create("LOCKED"));
  ASSERT_TRUE(dos->set_attributes("LOCKED", attr_read_only));
  fs::create_symlink(outside / "passwd", root / "OUT");

  // Names in any case; a directory, a read-only file, a missing name and a link
  // leading outside the drive stay, as they would for remove_file.
  const Names removed = dos->remove_files("C:\\", {"b", "D", "SUB", "LOCKED", "NONE", "OUT", "E"});
  EXPECT_EQ(removed, (Names{"b", "D", "E"}));
  EXPECT_EQ(listing(), (Names{"A", "C", "SUB", "LOCKED"}));
  EXPECT_TRUE(fs::is_symlink(root / "OUT"));
  EXPECT_EQ(read_host_file(outside / "passwd"), "secret");

  // The freed places are taken again, in order.
  for (const char* name : {"X", "Y", "Z"}) ASSERT_TRUE(create(name));
  EXPECT_EQ(listing(), (Names{"A", "X", "C", "Y", "Z", "SUB", "LOCKED"}));

  // A directory that is not there removes nothing.
  EXPECT_TRUE(dos->remove_files("C:\\NOPE\\", {"A"}).empty());
  EXPECT_TRUE(fs::exists(root / "A"));
}

TEST_F(DosTest, WriteFilesWritesWhatOneOpenWouldInPlaceAndInOrder) {
  auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  ASSERT_TRUE(create("OLD", std::string(5000, 'o')));
  ASSERT_TRUE(create("LOCKED", "keep"));
  ASSERT_TRUE(dos->set_attributes("LOCKED", attr_read_only));
  ASSERT_TRUE(dos->make_directory("SUB"));
  fs::create_symlink(outside / "passwd", root / "OUT");

  const std::vector<WholeFile> files = {
      {"NEW2", bytes("two")}, {"old", bytes("short")}, {"NEW1", bytes("one")},
      {"LOCKED", bytes("x")}, {"SUB", bytes("x")},     {"OUT", bytes("x")}, {"NEW3", {}}};
  EXPECT_EQ(dos->write_files(5, "C:\\", files), (std::vector<bool>{true, true, true, false, false, false, true}));
  // An older file keeps its place and its host name, and holds the new bytes only.
  EXPECT_EQ(read_host_file(root / "OLD"), "short");
  EXPECT_FALSE(fs::exists(root / "old"));
  EXPECT_EQ(read_host_file(root / "NEW2"), "two");
  EXPECT_EQ(read_host_file(root / "NEW3"), "");
  EXPECT_EQ(read_host_file(root / "LOCKED"), "keep");
  EXPECT_EQ(read_host_file(outside / "passwd"), "secret");
  // New files take their places in the order given.
  EXPECT_EQ(listing(), (Names{"OLD", "LOCKED", "SUB", "NEW2", "NEW1", "NEW3"}));
  // Freed places are taken first, in the order given, then new ones at the end.
  ASSERT_TRUE(dos->remove_file("NEW2"));
  ASSERT_TRUE(dos->remove_file("OLD"));
  EXPECT_EQ(dos->write_files(5, "C:\\", {{"B", bytes("b")}, {"C", bytes("c")}, {"D", bytes("d")}}),
            (std::vector<bool>{true, true, true}));
  EXPECT_EQ(listing(), (Names{"B", "LOCKED", "SUB", "C", "NEW1", "NEW3", "D"}));
  // In a directory the server never wrote, the files found there keep listing
  // first, in name order, then the new ones in the order given.
  testing_support::write_host_file(root / "HOST" / "Z", "z");
  testing_support::write_host_file(root / "HOST" / "Y", "y");
  EXPECT_EQ(dos->write_files(5, "C:\\HOST\\", {{"B", bytes("b")}, {"A", bytes("a")}}), (std::vector<bool>{true, true}));
  EXPECT_EQ(listing("HOST\\*.*"), (Names{"Y", "Z", "B", "A"}));
  // Nothing is written in a directory that is not there.
  EXPECT_EQ(dos->write_files(5, "C:\\NOPE\\", {{"A", bytes("a")}}), (std::vector<bool>{false}));
}

}  // namespace
}  // namespace orbix
