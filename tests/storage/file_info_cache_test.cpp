// The file-information cache: LRU replacement, forgetting changed files, counters, keys.
#include "storage/file_info_cache.h"

#include <gtest/gtest.h>

#include "storage/orb_container.h"
#include "storage/storage_fixture.h"

namespace orbix {
namespace {

using testing_support::StorageTest;

std::string orb_bytes(const std::string& name, uint8_t type) {
  OrbHeader h;
  h.type_code = type;
  h.name = name;
  OrbHeaderBlock block = build_orb_header(h);
  return std::string(block.begin(), block.end()) + std::string(2, '\0');
}

class CacheTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    for (const char* n : {"A", "B", "C"}) write_file(n, orb_bytes(std::string("NAME ") + n, 0x82));
  }
  const CacheStatistics& stats() { return server().file_info_cache.statistics; }
  bool cached(const std::string& name) {
    std::string key = cache_key(server(), name);
    auto& entries = server().file_info_cache.entries;
    for (size_t i = 1; i < entries.size(); ++i)
      if (entries[i].key == key) return true;
    return false;
  }
};

TEST_F(CacheTest, ReplacesTheLeastRecentlyUsedEntry) {
  Server& sv = server();
  create_file_info_cache(sv, 2);
  get_file_info(sv, "A");
  get_file_info(sv, "B");
  get_file_info(sv, "A");  // A is now more recent than B
  get_file_info(sv, "C");
  EXPECT_TRUE(cached("A"));
  EXPECT_FALSE(cached("B"));
  EXPECT_TRUE(cached("C"));
  EXPECT_EQ(stats().cache_misses, 3u);
  EXPECT_EQ(stats().cache_hits, 1u);
}

TEST_F(CacheTest, HitsReadNoFileAndCountersAddUp) {
  Server& sv = server();
  EXPECT_EQ(commodore_name(sv, "A"), "NAME A");
  EXPECT_EQ(stats().cache_misses, 1u);
  // The file changes behind the server's back: the cached facts stay.
  write_file("A", orb_bytes("CHANGED", 0x81));
  EXPECT_EQ(commodore_name(sv, "A"), "NAME A");
  EXPECT_EQ(file_type_code(sv, "A"), 0x82);
  EXPECT_EQ(stats().cache_hits, 2u);
  EXPECT_EQ(stats().cache_misses, 1u);
  EXPECT_EQ(stats().use_counter, 3u);
  EXPECT_EQ(current_file_info(sv).key, cache_key(sv, "A"));
}

TEST_F(CacheTest, ForgetFileMakesTheNextLookupReadTheNewHeader) {
  Server& sv = server();
  EXPECT_EQ(file_type_code(sv, "B"), 0x82);
  // The server locks and renames the file, then forgets it.
  ASSERT_TRUE(dos->open_file(1, "B", OpenMode::binary));
  toggle_orb_lock(*dos, 1);
  write_orb_name(*dos, 1, "RENAMED");
  dos->close_file(1);
  forget_file(sv, "B");
  EXPECT_FALSE(cached("B"));
  EXPECT_EQ(current_file_info(sv).key, "");  // entry 0 is cleared too
  EXPECT_EQ(file_type_code(sv, "B"), 0xC2);
  EXPECT_EQ(commodore_name(sv, "B"), "RENAMED");
  EXPECT_EQ(stats().cache_misses, 2u);
  forget_file(sv, "");  // does nothing
  EXPECT_TRUE(cached("B"));
}

TEST_F(CacheTest, KeysCarryDriveDirectoryAndName) {
  Server& sv = server();
  EXPECT_EQ(cache_key(sv, "A"), " 2\\A");
  make_directory("GAME");
  make_directory("GAMES");
  ASSERT_TRUE(dos->change_directory("\\GAMES"));
  EXPECT_EQ(cache_key(sv, "X"), " 2\\GAMES\\X");
  // Files that only a separator tells apart get their own entries.
  write_file("GAMES/X", orb_bytes("IN GAMES", 0x82));
  write_file("GAME/SX", orb_bytes("IN GAME", 0x82));
  EXPECT_EQ(commodore_name(sv, "X"), "IN GAMES");
  ASSERT_TRUE(dos->change_directory("\\GAME"));
  EXPECT_EQ(commodore_name(sv, "SX"), "IN GAME");
  // Case does not make a second entry for the same DOS file.
  EXPECT_EQ(cache_key(sv, "sx"), cache_key(sv, "SX"));
}

TEST_F(CacheTest, EmptyAndMissingNamesAreNotCachedAndCreateNothing) {
  Server& sv = server();
  EXPECT_EQ(get_file_info(sv, ""), kind_plain);
  EXPECT_EQ(stats().use_counter, 0u);
  EXPECT_EQ(get_file_info(sv, "NOSUCH"), kind_plain);
  EXPECT_FALSE(dos->exists("NOSUCH"));
  EXPECT_FALSE(cached("NOSUCH"));
  EXPECT_EQ(stats().cache_misses, 0u);
  make_directory("SUB");
  EXPECT_EQ(get_file_info(sv, "SUB"), kind_plain);
  EXPECT_FALSE(cached("SUB"));
}

TEST_F(CacheTest, ReadOnlyFilesAreInspected) {
  Server& sv = server();
  ASSERT_TRUE(dos->set_attributes("C", attr_read_only));
  EXPECT_EQ(commodore_name(sv, "C"), "NAME C");
}

TEST_F(CacheTest, StatisticsHookAndLine) {
  Server& sv = server();
  static int calls;
  calls = 0;
  sv.file_info_cache.statistics_hook = [](Server&) { ++calls; };
  get_file_info(sv, "A");
  get_file_info(sv, "A");
  get_file_info(sv, "A");
  EXPECT_EQ(calls, 3);
  // 2 of 3 is 66.7 %: the share is rounded, not cut.
  EXPECT_EQ(cache_statistics_line(stats()),
            "Cache Hits:              2    Cache Misses:          1    ( 67% hits)");
  EXPECT_EQ(cache_statistics_line(CacheStatistics{0, 1, 2}),
            "Cache Hits:              1    Cache Misses:          2    ( 33% hits)");
  EXPECT_EQ(cache_statistics_line(CacheStatistics{0, 4294967295u, 0}),
            "Cache Hits:     4294967295    Cache Misses:          0    (100% hits)");
}

TEST_F(CacheTest, ForgettingByKeyEnding) {
  Server& sv = server();
  get_file_info(sv, "A");
  get_file_info(sv, "B");
  forget_files_ending_with(sv, "\\A");
  EXPECT_FALSE(cached("A"));
  EXPECT_TRUE(cached("B"));
}

}  // namespace
}  // namespace orbix
