// File search by Commodore name, the "@" replace target, PC sizes and directory normalising.
#include "storage/file_search.h"

#include <gtest/gtest.h>

#include "storage/file_info_cache.h"
#include "storage/orb_container.h"
#include "storage/storage_fixture.h"

namespace orbix {
namespace {

using testing_support::StorageTest;

std::string orb_bytes(const std::string& name, uint8_t type, size_t data = 4) {
  OrbHeader h;
  h.type_code = type;
  h.load_address = 2049;
  h.length = static_cast<uint32_t>(data);
  h.name = name;
  OrbHeaderBlock block = build_orb_header(h);
  return std::string(block.begin(), block.end()) + "\x01\x08" + std::string(data, 'D');
}

class SearchTest : public StorageTest {
 protected:
  void search(const std::string& name, const std::string& type) {
    server().request.request_name = name;
    server().request.request_type = type;
    resolve_name(server());
  }
  void replace_target(const std::string& name, const std::string& type) {
    server().request.request_name = name;
    server().request.request_type = type;
    find_replace_target(server());
  }
  const RequestValues& r() { return server().request; }
};

TEST_F(SearchTest, FindsTheFirstFileInDosOrderWhoseNameAndTypeMatch) {
  write_file("HELLOWOR.ORB", orb_bytes("HELLO WORLD", 0x81));
  write_file("ZHELLO.ORB", orb_bytes("HELLO WORLD", 0x82));
  write_file("OTHER.ORB", orb_bytes("HELP", 0x82));

  search("HELLO WORLD", "*");
  EXPECT_EQ(r().resolved_name, "HELLOWOR.ORB");
  EXPECT_EQ(r().request_type, "SEQ");
  EXPECT_EQ(r().resolved_type_code, 0x81);

  search("HELLO WORLD", "PRG");
  EXPECT_EQ(r().resolved_name, "ZHELLO.ORB");
  EXPECT_EQ(r().request_type, "PRG");

  search("HELLO*", "PRG");
  EXPECT_EQ(r().resolved_name, "ZHELLO.ORB");

  search("NOPE,HELP", "*");
  EXPECT_EQ(r().resolved_name, "OTHER.ORB");

  search("HELLO WORLD", "USR");
  EXPECT_EQ(r().resolved_name, "");
  search("", "*");
  EXPECT_EQ(r().resolved_name, "");
}

TEST_F(SearchTest, AClosedRelativeFileIsFoundWhateverTypeWasRequested) {
  write_file("RECORDS.ORB", orb_bytes("RECORDS", 0x84));
  search("RECORDS", "SEQ");
  EXPECT_EQ(r().resolved_name, "RECORDS.ORB");
  EXPECT_EQ(r().request_type, "REL");
}

TEST_F(SearchTest, ReadOnlyFilesAreReportedLocked) {
  write_file("PLAIN.ORB", orb_bytes("PLAIN", 0x82));
  write_file("LOCKED.ORB", orb_bytes("LOCKED", 0xC2));
  ASSERT_TRUE(dos->set_attributes("PLAIN.ORB", attr_read_only));
  ASSERT_TRUE(dos->set_attributes("LOCKED.ORB", attr_read_only));
  search("PLAIN", "*");
  EXPECT_EQ(r().resolved_type_code, 0xC2);
  // A file locked in its header and read-only on the PC stays a locked, closed PRG.
  search("LOCKED", "PRG");
  EXPECT_EQ(r().resolved_name, "LOCKED.ORB");
  EXPECT_EQ(r().resolved_type_code, 0xC2);
}

TEST_F(SearchTest, ExactPcNameIsTheFallbackAndReportsItsOwnType) {
  // The last file the scan looks at is a SEQ container; the fallback must not take its type.
  write_file("ZZZ.ORB", orb_bytes("SOMETHING", 0x81));
  write_file("GAME.PRG", std::string("\x01\x08\x00\x00", 4));
  write_file("NOTES.TXT", "text");
  search("GAME.PRG", "*");  // its Commodore name is its PC name: found by the scan
  EXPECT_EQ(r().resolved_name, "GAME.PRG");
  EXPECT_EQ(r().request_type, "PRG");

  search("NOTES.TXT", "PRG");  // the scan rejects the IBM type; the PC name still finds it
  EXPECT_EQ(r().resolved_name, "NOTES.TXT");
  EXPECT_EQ(r().request_type, "IBM");
  EXPECT_EQ(r().resolved_type_code, 0x85);

  // Wildcards never name a PC file, and an empty file counts as absent.
  write_file("EMPTY.DAT", "");
  search("EMPTY.DAT", "PRG");
  EXPECT_EQ(r().resolved_name, "");
  search("N*.TX?", "SEQ");
  EXPECT_EQ(r().resolved_name, "");
}

TEST_F(SearchTest, RepeatedSearchesReadNoHeaders) {
  for (int i = 0; i < 5; ++i) write_file("F" + std::to_string(i) + ".ORB", orb_bytes("F" + std::to_string(i), 0x82));
  search("F4", "*");
  uint32_t misses = server().file_info_cache.statistics.cache_misses;
  search("F4", "*");
  EXPECT_EQ(r().resolved_name, "F4.ORB");
  EXPECT_EQ(server().file_info_cache.statistics.cache_misses, misses);
}

TEST_F(SearchTest, ReplaceTargetReadsHeadersItself) {
  write_file("OLD.ORB", orb_bytes("MYPROG", 0x82));
  get_file_info(server(), "OLD.ORB");
  // Changed after it was cached: the replace search sees the new header.
  write_file("OLD.ORB", orb_bytes("NEWNAME", 0x82));
  replace_target("NEWNAME", "*");
  EXPECT_EQ(r().resolved_name, "OLD.ORB");
  EXPECT_EQ(r().request_type, "PRG");
  EXPECT_EQ(r().resolved_type_code, 0x82);

  // "*" takes only closed PRG and IBM files; a SEQ file needs its type.
  write_file("SEQ.ORB", orb_bytes("DATA", 0x81));
  replace_target("DATA", "*");
  EXPECT_NE(r().resolved_name, "SEQ.ORB");
  replace_target("DATA", "SEQ");
  EXPECT_EQ(r().resolved_name, "SEQ.ORB");
}

TEST_F(SearchTest, ReplaceTargetFallsBackToThePcNameThenToANewName) {
  write_file("README.TXT", "plain text");
  replace_target("README.TXT", "PRG");
  EXPECT_EQ(r().resolved_name, "README.TXT");  // its PC name as Commodore name, type IBM
  EXPECT_EQ(r().request_type, "IBM");
  EXPECT_EQ(r().resolved_type_code, 0x85);

  replace_target("BRAND NEW", "*");
  EXPECT_EQ(r().resolved_name, "BRANDNEW.ORB");
  EXPECT_EQ(r().request_type, "PRG");
  EXPECT_EQ(r().resolved_type_code, 0x82);
  EXPECT_FALSE(dos->is_open(search_file_number));
}

TEST_F(StorageTest, PcFileSize) {
  write_file("A.BIN", "12345");
  write_file("SUB/B.BIN", "123");
  write_file("ZERO.BIN", "");
  make_directory("SUB/DEEPER");
  Server& sv = server();
  EXPECT_EQ(pc_file_size(sv, "A.BIN"), 5);
  EXPECT_EQ(pc_file_size(sv, "ZERO.BIN"), 0);
  EXPECT_EQ(pc_file_size(sv, "MISSING"), 0);
  EXPECT_EQ(pc_file_size(sv, "SUB"), 0);  // directories are no files
  ASSERT_TRUE(dos->change_directory("\\SUB\\DEEPER"));
  EXPECT_EQ(pc_file_size(sv, "\\A.BIN"), 5);
  EXPECT_EQ(pc_file_size(sv, "..\\B.BIN"), 3);
  EXPECT_EQ(pc_file_size(sv, "A.BIN"), 0);
}

TEST(NormalizeDirectory, RemovesParentSteps) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"\\GAMES\\..\\TOOLS", "\\TOOLS"}, Case{"\\..", "\\"}, Case{"\\GAMES\\_", "\\"},
                        Case{"\\GAMES\\\x1f", "\\"}, Case{"\\A\\B\\..\\..", "\\"}, Case{"\\A\\B\\_\\C", "\\A\\C"},
                        Case{"\\A\\..\\..\\B", "\\B"}, Case{"", "\\"}, Case{"\\GAMES", "\\GAMES"},
                        // Names that only begin like a step are directories.
                        Case{"\\A\\_OLD", "\\A\\_OLD"}, Case{"\\A\\..X\\B", "\\A\\..X\\B"}}) {
    EXPECT_EQ(normalize_directory(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace orbix
