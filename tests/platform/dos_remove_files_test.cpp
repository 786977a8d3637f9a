// Removing many files of one directory at once: what goes, what stays, and the DOS order of the rest.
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

}  // namespace
}  // namespace orbix
