// The exact-name index: first match in DOS order, the server's own changes, and changes made behind its back.
#include "storage/directory_index.h"

#include <gtest/gtest.h>

#include "storage/file_info_cache.h"
#include "storage/file_search.h"
#include "storage/orb_container.h"
#include "storage/storage_fixture.h"

namespace orbix {
namespace {

using testing_support::StorageTest;
namespace fs = std::filesystem;

std::string orb_bytes(const std::string& name, uint8_t type) {
  OrbHeader h;
  h.type_code = type;
  h.load_address = 2049;
  h.length = 4;
  h.name = name;
  OrbHeaderBlock block = build_orb_header(h);
  return std::string(block.begin(), block.end()) + "\x01\x08" + "DATA";
}

class IndexTest : public StorageTest {
 protected:
  // The PC name an exact-name search finds ("" for none).
  std::string found(const std::string& name, const std::string& type = "*") {
    server().request.request_name = name;
    server().request.request_type = type;
    resolve_name(server());
    return server().request.resolved_name;
  }
  // A file the server itself writes (created through the DOS layer).
  void server_writes(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(dos->open_file(7, name, OpenMode::output));
    ASSERT_TRUE(dos->write(7, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    dos->close_file(7);
  }
  uint32_t misses() { return server().file_info_cache.statistics.cache_misses; }
};

// The index answers as a search of every file would: the first file in DOS
// order whose name matches and whose type is taken, also for files the server
// created since the index was made in places freed before them.
TEST_F(IndexTest, ExactNamesFollowTheFirstMatchInDosOrder) {
  server_writes("A.ORB", orb_bytes("TWIN", 0x81));
  server_writes("B.ORB", orb_bytes("OTHER", 0x82));
  server_writes("C.ORB", orb_bytes("TWIN", 0x82));
  EXPECT_EQ(found("TWIN"), "A.ORB");
  EXPECT_EQ(server().request.request_type, "SEQ");
  EXPECT_EQ(found("TWIN", "PRG"), "C.ORB");
  EXPECT_EQ(found("TWIN", "USR"), "");
  // B's place is freed and taken by a new TWIN: it now comes before C.
  ASSERT_TRUE(dos->remove_file("B.ORB"));
  server_writes("D.ORB", orb_bytes("TWIN", 0x82));
  EXPECT_EQ(found("TWIN", "PRG"), "D.ORB");
  ASSERT_TRUE(dos->remove_file("A.ORB"));
  EXPECT_EQ(found("TWIN"), "D.ORB");
  // Wildcards and alternatives still search the files in order.
  EXPECT_EQ(found("TW*", "PRG"), "D.ORB");
  EXPECT_EQ(found("NONE,TWIN", "PRG"), "D.ORB");
  // A read-only file is reported locked; the exact PC name still counts.
  ASSERT_TRUE(dos->set_attributes("D.ORB", attr_read_only));
  EXPECT_EQ(found("TWIN", "PRG"), "D.ORB");
  EXPECT_EQ(server().request.resolved_type_code, 0xC2);
  EXPECT_EQ(found("C.ORB"), "C.ORB");
}

// Once the headers are read, the server's own creates, renames and removals
// keep the index: a lookup reads only the files that are new or changed.
TEST_F(IndexTest, TheServersOwnChangesReadNoOtherHeader) {
  for (int n = 0; n < 30; ++n) write_file("F" + std::to_string(n) + ".ORB", orb_bytes("FILE " + std::to_string(n), 0x82));
  EXPECT_EQ(found("FILE 29"), "F29.ORB");
  const uint32_t after_first = misses();
  EXPECT_GE(after_first, 30u);
  server_writes("NEW.ORB", orb_bytes("NEW ONE", 0x82));
  ASSERT_TRUE(dos->rename_file("F3.ORB", "THREE.ORB"));
  ASSERT_TRUE(dos->remove_file("F4.ORB"));
  EXPECT_EQ(found("NEW ONE"), "NEW.ORB");
  EXPECT_EQ(found("FILE 3"), "THREE.ORB");
  EXPECT_EQ(found("FILE 4"), "");
  EXPECT_EQ(misses(), after_first + 2);  // NEW.ORB and THREE.ORB
  // A header the server rewrites in place is read again once it is forgotten.
  server_writes("NEW.ORB", orb_bytes("RENAMED", 0x82));
  forget_file(server(), "NEW.ORB");
  EXPECT_EQ(found("NEW ONE"), "");
  EXPECT_EQ(found("RENAMED"), "NEW.ORB");
  EXPECT_EQ(commodore_name(server(), "NEW.ORB"), "RENAMED");
}

// What another program does to the directory is seen by the next search.
TEST_F(IndexTest, ChangesFromOutsideAreSeenAtOnce) {
  write_file("A.ORB", orb_bytes("FIRST", 0x82));
  EXPECT_EQ(found("FIRST"), "A.ORB");
  write_file("COPIED.ORB", orb_bytes("COPIED IN", 0x82));
  EXPECT_EQ(found("COPIED IN"), "COPIED.ORB");
  fs::remove(root / "A.ORB");
  EXPECT_EQ(found("FIRST"), "");
  // Replaced on the host by a file of another size: its new header counts.
  fs::remove(root / "COPIED.ORB");
  write_file("COPIED.ORB", orb_bytes("COPIED AGAIN", 0x82) + "MORE");
  EXPECT_EQ(found("COPIED IN"), "");
  EXPECT_EQ(found("COPIED AGAIN"), "COPIED.ORB");
  // A name that is a copy's in another case is found by either spelling.
  write_file("lower.orb", orb_bytes("LOWER", 0x82));
  EXPECT_EQ(found("LOWER"), "LOWER.ORB");
  EXPECT_EQ(found("LOWER.ORB"), "LOWER.ORB");
}

// The index keeps a file's facts as its header gives them, the load address
// too (16 bits read signed or not, across the sign and the top of memory).
TEST_F(IndexTest, FactsReadFromTheIndexAreTheHeaders) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"LOW.PRG", std::string("\x00\x00", 2) + "AB"},   // a raw program at 0
      {"HIGH.PRG", std::string("\xFF\xFF", 2) + "AB"},  // at 65535
      {"SIGNED.TXT", std::string("\x00\x80", 2)},       // a plain file's first word, read signed
      {"MINUS.TXT", std::string("\xFF\xFF", 2)},
      {"BASIC.ORB", orb_bytes("BASIC", 0x82)},
  };
  for (const Case& c : cases) write_file(c.name, c.bytes);
  DirectoryIndex* index = current_directory_index(server(), true);
  ASSERT_NE(index, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedFile* file = indexed_file(*index, c.name);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(inspect_indexed_file(server(), *index, *file));
    const FileInfo want =
        classify_file(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.name).info;
    const FileInfo got = indexed_info(*file);
    EXPECT_EQ(got.load_address, want.load_address);
    EXPECT_EQ(got.end_address, want.end_address);
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.type_code, want.type_code);
    EXPECT_EQ(got.kind, want.kind);
  }
}

// Indexes are per directory; the listing's facts come from the same index.
TEST_F(IndexTest, EachDirectoryHasItsOwn) {
  write_file("GAMES/X.ORB", orb_bytes("SAME", 0x82));
  write_file("TOOLS/Y.ORB", orb_bytes("SAME", 0x82));
  ASSERT_TRUE(dos->change_directory("\\GAMES"));
  EXPECT_EQ(found("SAME"), "X.ORB");
  ASSERT_TRUE(dos->change_directory("\\TOOLS"));
  EXPECT_EQ(found("SAME"), "Y.ORB");
  const uint32_t before = misses();
  EXPECT_EQ(commodore_name(server(), "Y.ORB"), "SAME");
  ASSERT_TRUE(dos->change_directory("\\GAMES"));
  EXPECT_EQ(commodore_name(server(), "X.ORB"), "SAME");
  EXPECT_EQ(misses(), before);
}

}  // namespace
}  // namespace orbix
