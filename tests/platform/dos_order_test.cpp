// DOS order of directory listings: creation order, reused free places, name order for foreign files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "dos_fixture.h"
#include "platform/dos_order.h"

namespace orbix {
namespace {

using testing_support::DosTest;
using testing_support::write_host_file;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST_F(DosTest, CreatedFilesListInCreationOrderAndReuseFreedPlaces) {
  ASSERT_TRUE(create("A"));
  ASSERT_TRUE(create("B"));
  ASSERT_TRUE(create("C"));
  EXPECT_EQ(listing(), (Names{"A", "B", "C"}));
  ASSERT_TRUE(dos->remove_file("B"));
  ASSERT_TRUE(create("D"));
  EXPECT_EQ(listing(), (Names{"A", "D", "C"}));
  // An "@" save: delete, then create under the same name, keeps the place.
  ASSERT_TRUE(dos->remove_file("A"));
  ASSERT_TRUE(create("A", "new"));
  EXPECT_EQ(listing(), (Names{"A", "D", "C"}));
  // Replacing by a rename over the old file keeps the place too.
  ASSERT_TRUE(create("TEMP"));
  ASSERT_TRUE(dos->rename_file("TEMP", "D"));
  EXPECT_EQ(listing(), (Names{"A", "D", "C"}));
  // A plain rename keeps the entry where it was.
  ASSERT_TRUE(dos->rename_file("D", "Z"));
  EXPECT_EQ(listing(), (Names{"A", "Z", "C"}));
  // Directories take places the same way.
  ASSERT_TRUE(dos->remove_file("A"));
  ASSERT_TRUE(dos->make_directory("SUBDIR"));
  EXPECT_EQ(listing(), (Names{"SUBDIR", "Z", "C"}));
}

TEST_F(DosTest, ManyFilesCreatedInSequenceListInThatOrder) {
  Names created;
  for (int i = 0; i < 60; ++i) {
    // Names whose name order differs from their creation order.
    const std::string name = "F" + std::to_string((i * 37) % 60) + ".ORB";
    ASSERT_TRUE(create(name));
    created.push_back(name);
  }
  EXPECT_EQ(listing(), created);
}

TEST_F(DosTest, FilesFromOutsideListInNameOrderAfterCreatedOnes) {
  write_host_file(root / "zeta", "");
  write_host_file(root / "Alpha", "");
  EXPECT_EQ(listing(), (Names{"ALPHA", "ZETA"}));
  ASSERT_TRUE(create("NEW"));
  // Copied in later: after the ones the directory already listed.
  write_host_file(root / "beta", "");
  write_host_file(root / "AAA", "");
  EXPECT_EQ(listing(), (Names{"ALPHA", "ZETA", "NEW", "AAA", "BETA"}));
  // A file removed from outside leaves a free place.
  fs::remove(root / "zeta");
  ASSERT_TRUE(create("NEXT"));
  EXPECT_EQ(listing(), (Names{"ALPHA", "NEXT", "NEW", "AAA", "BETA"}));
}

TEST_F(DosTest, DamagedOrMissingOrderFileFallsBackToNameOrder) {
  ASSERT_TRUE(create("B"));
  ASSERT_TRUE(create("A"));
  EXPECT_EQ(listing(), (Names{"B", "A"}));
  const std::vector<std::string> damaged = {"", "garbage\nB\n", std::string("ORBIX-ORDER 1\nB\0x\n", 18)};
  for (const auto& bytes : damaged) {
    write_host_file(root / order_file_name, bytes);
    EXPECT_EQ(listing(), (Names{"A", "B"})) << bytes;
  }
  fs::remove(root / order_file_name);
  EXPECT_EQ(listing(), (Names{"A", "B"}));
  // The next creation starts the order again from name order.
  ASSERT_TRUE(create("0"));
  EXPECT_EQ(listing(), (Names{"A", "B", "0"}));
  // A last line cut short by a crash is left out; the lines before it still count.
  write_host_file(root / order_file_name, "ORBIX-ORDER 1\nB\nA");
  EXPECT_EQ(listing(), (Names{"B", "0", "A"}));
  write_host_file(root / order_file_name, "ORBIX-ORDER 1\nB\nA\n\t0\tA");
  EXPECT_EQ(listing(), (Names{"B", "A", "0"}));
  // Stale and repeated names in the slots are skipped.
  write_host_file(root / order_file_name, "ORBIX-ORDER 1\nGONE\n0\nB\n0\nA\n");
  EXPECT_EQ(listing(), (Names{"0", "B", "A"}));
}

// The server keeps what it learnt of a directory between its own creates; what
// another program does there in between is still seen at once.
TEST_F(DosTest, ChangesFromOutsideBetweenCreatesAreSeen) {
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(create("N" + std::to_string(i)));
  write_host_file(root / "outside", "x");
  EXPECT_TRUE(dos->exists("OUTSIDE"));
  ASSERT_TRUE(create("N20"));
  fs::remove(root / "N3");
  write_host_file(root / "later", "y");
  EXPECT_TRUE(dos->exists("LATER"));
  ASSERT_TRUE(create("N21"));  // takes the place N3 left
  // Another program appends to the slot file: the next create reads it again.
  {
    std::ofstream out(root / order_file_name, std::ios::app);
    out << "later\n";
  }
  ASSERT_TRUE(create("N22"));
  Names expected;
  for (int i = 0; i < 23; ++i)
    if (i != 3 && i != 21) expected.push_back("N" + std::to_string(i));
  expected.insert(expected.begin() + 3, "N21");
  expected.insert(expected.begin() + 21, "LATER");
  expected.push_back("OUTSIDE");
  EXPECT_EQ(listing(), expected);
}

std::string read_host_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A removal or rename adds one line to the slot file instead of writing it anew;
// the edits are folded in once they outnumber half the slots, and a server that
// starts afresh reads the same order back.
TEST_F(DosTest, RemovalsAndRenamesAppendOneLineEach) {
  Names expected;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(create("N" + std::to_string(i)));
    expected.push_back("N" + std::to_string(i));
  }
  const std::string before = read_host_file(root / order_file_name);
  ASSERT_TRUE(dos->remove_file("N5"));
  ASSERT_TRUE(dos->rename_file("N7", "SEVEN"));
  const std::string after = read_host_file(root / order_file_name);
  EXPECT_EQ(after, before + "\t5\t\n\t7\tSEVEN\n");
  expected.erase(expected.begin() + 5);
  expected[6] = "SEVEN";
  EXPECT_EQ(listing(), expected);
  ASSERT_TRUE(create("NEW"));  // takes the place N5 left
  expected.insert(expected.begin() + 5, "NEW");
  EXPECT_EQ(listing(), expected);
  dos = make_host_dos({{2, root}});
  EXPECT_EQ(listing(), expected);

  // Many edits: the file is written anew now and then and never grows past
  // about twice its slots.
  for (int i = 100; i < 200; ++i) {
    ASSERT_TRUE(dos->rename_file("N" + std::to_string(i), "R" + std::to_string(i)));
    *std::find(expected.begin(), expected.end(), "N" + std::to_string(i)) = "R" + std::to_string(i);
  }
  EXPECT_EQ(listing(), expected);
  EXPECT_LT(read_host_file(root / order_file_name).size(), 2 * before.size());
  dos = make_host_dos({{2, root}});
  EXPECT_EQ(listing(), expected);
}

// A free slot at the end survives the file being written anew: a name given
// that slot later is still found in the file.
TEST_F(DosTest, AFreeLastSlotKeepsItsNumberWhenTheFileIsWrittenAnew) {
  Names expected;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(create("N" + std::to_string(i)));
    expected.push_back("N" + std::to_string(i));
  }
  ASSERT_TRUE(dos->remove_file("N9"));
  expected.pop_back();
  for (int i = 0; i < 40; ++i) {  // enough edits to have the file written anew
    ASSERT_TRUE(dos->rename_file("N0", "R0"));
    ASSERT_TRUE(dos->rename_file("R0", "N0"));
  }
  ASSERT_TRUE(create("B0"));  // the free last slot
  ASSERT_TRUE(create("A0"));  // a new slot after it
  expected.push_back("B0");
  expected.push_back("A0");
  EXPECT_EQ(listing(), expected);
  // Read from the file itself, not from what the server remembers.
  const std::string text = read_host_file(root / order_file_name);
  fs::remove(root / order_file_name);
  write_host_file(root / order_file_name, text);
  EXPECT_EQ(listing(), expected);
}

// What a crash can leave behind: edits of slots the file does not have and edit
// lines that make no sense are passed over.
TEST_F(DosTest, EditLinesThatNameNoSlotAreSkipped) {
  write_host_file(root / "A", "");
  write_host_file(root / "B", "");
  write_host_file(root / "C", "");
  write_host_file(root / order_file_name, "ORBIX-ORDER 1\nC\nB\n\t9\tA\n\tx\tA\n\t\tA\n\t1\n");
  EXPECT_EQ(listing(), (Names{"C", "B", "A"}));
  write_host_file(root / order_file_name, "ORBIX-ORDER 1\nC\nB\n\t1\tA\n");
  EXPECT_EQ(listing(), (Names{"C", "A", "B"}));
}

// Nothing is appended to a line a crash cut short: the next change writes the
// file anew, so the cut line cannot join the new one.
TEST_F(DosTest, AChangeAfterALineCutShortWritesTheFileAnew) {
  write_host_file(root / "A", "");
  write_host_file(root / "B", "");
  write_host_file(root / order_file_name, "ORBIX-ORDER 1\nA\nB\n\t0\t");
  ASSERT_TRUE(create("C"));
  EXPECT_EQ(listing(), (Names{"A", "B", "C"}));
  EXPECT_EQ(read_host_file(root / order_file_name), "ORBIX-ORDER 1\nA\nB\nC\n");
  write_host_file(root / order_file_name, "ORBIX-ORDER 1\nA\nB\nC\nD");
  ASSERT_TRUE(dos->remove_file("A"));
  EXPECT_EQ(read_host_file(root / order_file_name), "ORBIX-ORDER 1\n\nB\nC\n");
}

// A slot file of many pieces is read whole, edits included, both for a listing
// and for the next change, which takes the slot an edit freed.
TEST_F(DosTest, ALargeSlotFileIsReadAcrossItsPieces) {
  Names reversed;
  std::string text = "ORBIX-ORDER 1\n";
  for (int i = 4999; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%04d", i);
    write_host_file(root / name, "");
    reversed.push_back(name);
    text += std::string(name) + "\n";
  }
  text += "\t0\t\n";  // the first slot freed
  write_host_file(root / order_file_name, text);
  dos = make_host_dos({{2, root}});
  Names expected(reversed.begin() + 1, reversed.end());
  expected.push_back(reversed.front());  // no slot any more: after the slotted names
  EXPECT_EQ(listing(), expected);
  ASSERT_TRUE(create("NEW"));
  expected.insert(expected.begin(), "NEW");
  EXPECT_EQ(listing(), expected);
  dos = make_host_dos({{2, root}});
  EXPECT_EQ(listing(), expected);
}

// A slot file of many slots of which only a few name files still there: the
// names keep their slots' order and a new one takes the first free slot.
TEST_F(DosTest, AFewFilesLeftInManySlotsKeepTheirOrder) {
  std::string text = "ORBIX-ORDER 1\n";
  for (int i = 0; i < 6000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%04d", i);
    text += std::string(name) + "\n";
  }
  write_host_file(root / order_file_name, text);
  for (const char* name : {"N5000", "N0042", "N3000", "FOREIGN"}) write_host_file(root / name, "");
  ASSERT_TRUE(create("NEW"));  // the server now keeps the slots
  const Names expected{"NEW", "N0042", "N3000", "N5000", "FOREIGN"};
  EXPECT_EQ(listing(), expected);
  dos = make_host_dos({{2, root}});
  EXPECT_EQ(listing(), expected);
}

// A name held by two slots keeps the later one when the server frees the first
// and another program makes the file again.
TEST_F(DosTest, ANameHeldTwiceKeepsItsLaterSlot) {
  for (const char* name : {"A", "B", "X"}) write_host_file(root / name, "");
  write_host_file(root / order_file_name, "ORBIX-ORDER 1\nA\nB\nA\nX\n");
  ASSERT_TRUE(dos->remove_file("A"));
  write_host_file(root / "A", "");
  EXPECT_EQ(listing(), (Names{"B", "A", "X"}));
  dos = make_host_dos({{2, root}});
  EXPECT_EQ(listing(), (Names{"B", "A", "X"}));
}

TEST_F(DosTest, OrderIsKeptPerDirectoryAndSurvivesANewDos) {
  ASSERT_TRUE(dos->make_directory("SUB"));
  ASSERT_TRUE(create("SUB\\Y"));
  ASSERT_TRUE(create("SUB\\X"));
  ASSERT_TRUE(create("Q"));
  dos = make_host_dos({{2, root}});
  EXPECT_EQ(listing("SUB\\*.*"), (Names{"Y", "X"}));
  EXPECT_EQ(listing(), (Names{"SUB", "Q"}));
  // Moving a file to another directory frees its place and takes a new one there.
  ASSERT_TRUE(dos->rename_file("SUB\\Y", "Y"));
  EXPECT_EQ(listing(), (Names{"SUB", "Q", "Y"}));
  EXPECT_EQ(listing("SUB\\*.*"), (Names{"X"}));
}

}  // namespace
}  // namespace orbix
