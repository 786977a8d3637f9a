// Writing into D64 (35 and 40 tracks), D71 and D81 images, each result read back by cbmconvert and cc1541 and its BAM checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "image_tools.h"
#include "storage/image_writer.h"

namespace orbix {
namespace {

using namespace image_tools;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int expected_fresh_free(ImageKind kind) {
  switch (kind) {
    case ImageKind::d64: return 664;
    case ImageKind::d64_40: return 749;
    case ImageKind::d71: return 1328;
    default: return 3160;
  }
}

// cc1541 counts the blocks free of a 40-track disk on its first 35 tracks only.
int listed_free(const DiskImage& image) {
  int free = blocks_free(image);
  if (image.kind == ImageKind::d64_40)
    for (int t = 36; t <= 40; ++t) free -= track_bitmap_free(image, t);
  return free;
}

int blocks_for(size_t bytes) { return std::max<int>(1, static_cast<int>((bytes + 253) / 254)); }

class ImageWriter : public ::testing::TestWithParam<ImageKind> {
 protected:
  ImageKind kind = GetParam();
  DiskImage image = formatted(kind);
  ToolDirectory tools;

  // cbmconvert reads no 40-track image; for those the files are read by the
  // writer's own reader and the directory by cc1541.
  bool converter_reads() const { return kind != ImageKind::d64_40; }

  // Every closed file of the image as the tools see it, compared with `files`
  // (name to type and bytes), the free count, and the BAM check.
  struct Expected {
    std::string name;
    std::string type;
    Bytes bytes;
    bool locked = false;
  };
  void expect_files(const std::vector<Expected>& files) {
    expect_sound_bam(image);
    int tool_free = -1;
    const auto listed = tools.list(image, tool_free);
    EXPECT_EQ(tool_free, listed_free(image));
    ASSERT_EQ(listed.size(), files.size());
    int used = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(listed[i].name, lower(files[i].name));
      EXPECT_EQ(listed[i].type, files[i].type);
      EXPECT_EQ(listed[i].locked, files[i].locked) << files[i].name;
      if (files[i].type != "rel") {
        EXPECT_EQ(listed[i].blocks, blocks_for(files[i].bytes.size())) << files[i].name;
      }
      used += listed[i].blocks;
    }
    EXPECT_EQ(blocks_free(image), expected_fresh_free(kind) - used);
    if (converter_reads()) {
      std::string messages;
      const auto extracted = tools.extract(image, &messages);
      // cbmconvert checks side sectors the 1541's way only; a 1581's relative
      // file begins with its super side sector, which it takes for an error.
      if (kind == ImageKind::d81)
        for (size_t at; (at = messages.find("error in side sector data")) != std::string::npos;)
          messages.erase(at, 5);
      EXPECT_EQ(messages.find("error"), std::string::npos) << messages;
      ASSERT_EQ(extracted.size(), files.size()) << messages;
      for (const Expected& f : files) {
        const std::string suffix = f.type == "rel" ? ".l" : "." + f.type;
        auto it = std::find_if(extracted.begin(), extracted.end(), [&](const auto& e) {
          return e.first.rfind(lower(f.name) + suffix, 0) == 0;
        });
        ASSERT_NE(it, extracted.end()) << f.name;
        EXPECT_EQ(it->second, f.bytes) << f.name;
      }
    } else {
      for (const Expected& f : files) {
        const auto e = find_image_file(image, f.name);
        ASSERT_TRUE(e) << f.name;
        EXPECT_EQ(read_image_file(image, *e), f.bytes) << f.name;
      }
    }
  }
};

TEST_P(ImageWriter, FreshFormatIsEmptyWithTheDrivesFreeCount) {
  EXPECT_EQ(blocks_free(image), expected_fresh_free(kind));
  EXPECT_EQ(image_disk_name(image), "TEST DISK");
  EXPECT_EQ(image_disk_id(image), "AB");
  expect_files({});
}

TEST_P(ImageWriter, FilesOfEverySizeAndTypeReadBackByteForByte) {
  struct Case {
    const char* name;
    uint8_t type;
    size_t size;
  };
  // Sizes around the 254-byte block: empty, one byte, a full block, one over,
  // and a 100-block program.
  const Case cases[] = {{"EMPTY", cbm_seq, 0},    {"ONE", cbm_prg, 1},       {"FULL", cbm_prg, 254},
                        {"OVER", cbm_usr, 255},   {"TWO FULL", cbm_seq, 508}, {"BIG", cbm_prg, 100 * 254 - 7}};
  const char* type_names[] = {"del", "seq", "prg", "usr"};
  std::vector<Expected> expected;
  unsigned seed = 1;
  for (const Case& c : cases) {
    const Bytes data = pattern_bytes(c.size, seed++);
    ASSERT_EQ(write_image_file(image, c.name, c.type, data, false).code, ImageCode::ok) << c.name;
    expected.push_back({c.name, type_names[c.type], data});
  }
  expect_files(expected);
}

TEST_P(ImageWriter, BlocksFollowTheDrivesInterleave) {
  const Bytes data = pattern_bytes(3 * 254, 7);
  ASSERT_EQ(write_image_file(image, "STEP", cbm_prg, data, false).code, ImageCode::ok);
  const auto e = find_image_file(image, "STEP");
  ASSERT_TRUE(e);
  const int directory = image_geometry(kind).directory_track;
  const int step = image_geometry(kind).file_interleave;
  EXPECT_EQ(e->first, (BlockAddress{directory - 1, 0}));
  const uint8_t* first = image_sector(image, e->first.track, e->first.sector);
  EXPECT_EQ(first[0], directory - 1);
  EXPECT_EQ(first[1], step);
  const uint8_t* second = image_sector(image, first[0], first[1]);
  EXPECT_EQ(second[1], 2 * step);
}

TEST_P(ImageWriter, DirectoryGrowsOverNewSectorsWithItsInterleave) {
  std::vector<Expected> expected;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "FILE" + std::to_string(i);
    const Bytes data = pattern_bytes(10, static_cast<unsigned>(i));
    ASSERT_EQ(write_image_file(image, name, cbm_prg, data, false).code, ImageCode::ok) << name;
    expected.push_back({name, "prg", data});
  }
  const auto entries = image_entries(image);
  const int first = image_geometry(kind).first_directory_sector;
  const int step = image_geometry(kind).directory_interleave;
  EXPECT_EQ(entries[0].place.sector, first);
  EXPECT_EQ(entries[8].place.sector, first + step);
  EXPECT_EQ(entries[16].place.sector, first + 2 * step);
  expect_files(expected);
}

TEST_P(ImageWriter, ReplaceTakesTheOldEntryAndFreesTheOldChain) {
  const Bytes old_data = pattern_bytes(2000, 1), new_data = pattern_bytes(300, 2), other = pattern_bytes(40, 3);
  ASSERT_EQ(write_image_file(image, "SCORES", cbm_prg, old_data, false).code, ImageCode::ok);
  ASSERT_EQ(write_image_file(image, "OTHER", cbm_seq, other, false).code, ImageCode::ok);
  const DiskImage before = image;
  EXPECT_EQ(write_image_file(image, "SCORES", cbm_prg, new_data, false).code, ImageCode::file_exists);
  EXPECT_EQ(image.bytes, before.bytes);
  ASSERT_EQ(write_image_file(image, "SCORES", cbm_prg, new_data, true).code, ImageCode::ok);
  EXPECT_EQ(image_entries(image).front().name, "SCORES");  // in its old place
  // A replace of a name not on the disk writes a new file.
  ASSERT_EQ(write_image_file(image, "NEW", cbm_prg, other, true).code, ImageCode::ok);
  expect_files({{"SCORES", "prg", new_data}, {"OTHER", "seq", other}, {"NEW", "prg", other}});
}

TEST_P(ImageWriter, AppendGrowsTheLastBlockThenTheChain) {
  const Bytes part1 = pattern_bytes(250, 1), part2 = pattern_bytes(600, 2);
  ASSERT_EQ(write_image_file(image, "LOG", cbm_seq, part1, false).code, ImageCode::ok);
  ASSERT_EQ(append_image_file(image, "LOG", part2).code, ImageCode::ok);
  EXPECT_EQ(append_image_file(image, "NONE", part2).code, ImageCode::file_not_found);
  Bytes both = part1;
  both.insert(both.end(), part2.begin(), part2.end());
  expect_files({{"LOG", "seq", both}});
}

TEST_P(ImageWriter, ScratchFreesMatchingUnlockedFiles) {
  const Bytes a = pattern_bytes(1000, 1), b = pattern_bytes(600, 2), c = pattern_bytes(300, 3);
  for (const auto& [name, data] : std::vector<std::pair<std::string, Bytes>>{
           {"GAME1", a}, {"GAME2", b}, {"KEEP", c}, {"GAMEL", c}}) {
    ASSERT_EQ(write_image_file(image, name, cbm_prg, data, false).code, ImageCode::ok);
  }
  ASSERT_EQ(lock_image_files(image, "GAMEL", true).code, ImageCode::ok);
  const ImageResult r = scratch_image_files(image, "GAME?,NOTHING*");
  EXPECT_EQ(r.code, ImageCode::files_scratched);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(scratch_image_files(image, "ABSENT").count, 0);
  expect_files({{"KEEP", "prg", c}, {"GAMEL", "prg", c, true}});
  // The freed entries and blocks are taken again.
  ASSERT_EQ(write_image_file(image, "AGAIN", cbm_prg, a, false).code, ImageCode::ok);
  EXPECT_EQ(image_entries(image).front().name, "AGAIN");
  expect_files({{"AGAIN", "prg", a}, {"KEEP", "prg", c}, {"GAMEL", "prg", c, true}});
}

TEST_P(ImageWriter, RenameLockAndTheirRefusals) {
  const Bytes a = pattern_bytes(100, 1), b = pattern_bytes(200, 2);
  ASSERT_EQ(write_image_file(image, "A", cbm_prg, a, false).code, ImageCode::ok);
  ASSERT_EQ(write_image_file(image, "B", cbm_seq, b, false).code, ImageCode::ok);
  const DiskImage before = image;
  struct Case {
    const char* new_name;
    const char* old_name;
    ImageCode code;
  };
  const Case refused[] = {{"B", "A", ImageCode::file_exists},
                          {"C", "MISSING", ImageCode::file_not_found},
                          {"C*", "A", ImageCode::syntax_error},
                          {"", "A", ImageCode::syntax_error},
                          {"SEVENTEEN CHARS!!", "A", ImageCode::syntax_error}};
  for (const Case& c : refused) {
    EXPECT_EQ(rename_image_file(image, c.new_name, c.old_name).code, c.code) << c.new_name;
    EXPECT_EQ(image.bytes, before.bytes) << c.new_name;
  }
  ASSERT_EQ(rename_image_file(image, "RENAMED", "A").code, ImageCode::ok);
  ASSERT_EQ(lock_image_files(image, "B", true).code, ImageCode::ok);
  EXPECT_EQ(lock_image_files(image, "MISSING", true).code, ImageCode::file_not_found);
  // A locked file is neither scratched nor replaced.
  EXPECT_EQ(scratch_image_files(image, "B").count, 0);
  EXPECT_EQ(write_image_file(image, "B", cbm_seq, a, true).code, ImageCode::file_exists);
  expect_files({{"RENAMED", "prg", a}, {"B", "seq", b, true}});
  ASSERT_EQ(lock_image_files(image, "B", false).code, ImageCode::ok);
  expect_files({{"RENAMED", "prg", a}, {"B", "seq", b}});
}

TEST_P(ImageWriter, CopyJoinsItsSources) {
  const Bytes a = pattern_bytes(700, 1), b = pattern_bytes(31, 2);
  ASSERT_EQ(write_image_file(image, "PART1", cbm_seq, a, false).code, ImageCode::ok);
  ASSERT_EQ(write_image_file(image, "PART2", cbm_prg, b, false).code, ImageCode::ok);
  ASSERT_EQ(copy_image_files(image, "WHOLE", {"PART1", "PART2"}).code, ImageCode::ok);
  ASSERT_EQ(copy_image_files(image, "TWIN", {"PART2"}).code, ImageCode::ok);
  EXPECT_EQ(copy_image_files(image, "WHOLE", {"PART1"}).code, ImageCode::file_exists);
  EXPECT_EQ(copy_image_files(image, "X", {"PART1", "MISSING"}).code, ImageCode::file_not_found);
  Bytes whole = a;
  whole.insert(whole.end(), b.begin(), b.end());
  expect_files({{"PART1", "seq", a}, {"PART2", "prg", b}, {"WHOLE", "seq", whole}, {"TWIN", "prg", b}});
}

TEST_P(ImageWriter, RelativeFileWithSideSectors) {
  // 130 blocks of 50-byte records: two side sectors (and a super side sector on a 1581).
  const bool super = kind == ImageKind::d81;
  const int record = 50;
  const Bytes records = pattern_bytes(static_cast<size_t>(record) * 660, 5);
  ASSERT_EQ(write_relative_file(image, "RECORDS", record, records, false).code, ImageCode::ok);
  const auto e = find_image_file(image, "RECORDS");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->record_length, record);
  EXPECT_EQ(e->blocks, blocks_for(records.size()) + 2 + super);
  EXPECT_EQ(write_relative_file(image, "ODD", record, pattern_bytes(75, 1), false).code, ImageCode::syntax_error);
  std::vector<Expected> expected = {{"RECORDS", "rel", records}};
  // 800 blocks need seven side sectors: more than one group holds, which only a 1581 has.
  const Bytes big = pattern_bytes(254 * 800, 6);
  const DiskImage before = image;
  const ImageResult r = write_relative_file(image, "BIG", 254, big, false);
  if (kind == ImageKind::d81) {
    ASSERT_EQ(r.code, ImageCode::ok);
    EXPECT_EQ(find_image_file(image, "BIG")->blocks, 800 + 7 + 1);
    expected.push_back({"BIG", "rel", big});
  } else {
    EXPECT_EQ(r.code, kind == ImageKind::d71 ? ImageCode::file_too_large : ImageCode::disk_full);
    EXPECT_EQ(image.bytes, before.bytes);
  }
  expect_files(expected);
}

TEST_P(ImageWriter, RelativeRecordsAreWrittenAndTheFileGrows) {
  const int length = 100;
  ASSERT_EQ(write_relative_file(image, "DATA", length, pattern_bytes(3 * length, 1), false).code, ImageCode::ok);
  Bytes expected = pattern_bytes(3 * length, 1);
  const Bytes two = {'N', 'E', 'W'};
  ASSERT_EQ(write_relative_record(image, "DATA", 2, two).code, ImageCode::ok);
  std::fill_n(expected.begin() + length, length, 0);
  std::copy(two.begin(), two.end(), expected.begin() + length);
  auto add_empty = [&] {
    expected.push_back(0xFF);
    expected.insert(expected.end(), length - 1, 0);
  };
  // Record 4 ends in block 2 (bytes 301..400 of 508): record 5 fits there too
  // and is added empty.
  ASSERT_EQ(write_relative_record(image, "DATA", 4, two).code, ImageCode::ok);
  expected.insert(expected.end(), two.begin(), two.end());
  expected.insert(expected.end(), length - two.size(), 0);
  add_empty();
  // Record 7 ends in block 3 (601..700 of 762): 6 empty, nothing more fits.
  const Bytes seven(length, 0x37);
  ASSERT_EQ(write_relative_record(image, "DATA", 7, seven).code, ImageCode::ok);
  add_empty();
  expected.insert(expected.end(), seven.begin(), seven.end());
  // A locked file's records are written too; the lock stays.
  ASSERT_EQ(lock_image_files(image, "DATA", true).code, ImageCode::ok);
  const Bytes one = {'L'};
  ASSERT_EQ(write_relative_record(image, "DATA", 1, one).code, ImageCode::ok);
  std::fill_n(expected.begin(), length, 0);
  expected[0] = 'L';
  const DiskImage before = image;
  EXPECT_EQ(write_relative_record(image, "DATA", 1, Bytes(length + 1, 1)).code, ImageCode::record_overflow);
  EXPECT_EQ(write_relative_record(image, "MISSING", 1, two).code, ImageCode::file_not_found);
  EXPECT_EQ(image.bytes, before.bytes);
  ASSERT_EQ(write_image_file(image, "PLAIN", cbm_seq, two, false).code, ImageCode::ok);
  EXPECT_EQ(write_relative_record(image, "PLAIN", 1, two).code, ImageCode::file_type_mismatch);
  expect_files({{"DATA", "rel", expected, true}, {"PLAIN", "seq", two}});
}

TEST_P(ImageWriter, FullDiskAndFullDirectoryChangeNothing) {
  // One file takes all but 3 blocks; a 4-block file does not fit, a 3-block one does.
  const size_t most = static_cast<size_t>(expected_fresh_free(kind) - 3) * 254;
  ASSERT_EQ(write_image_file(image, "HUGE", cbm_prg, pattern_bytes(most, 1), false).code, ImageCode::ok);
  DiskImage before = image;
  EXPECT_EQ(write_image_file(image, "FOUR", cbm_prg, pattern_bytes(4 * 254, 2), false).code, ImageCode::disk_full);
  EXPECT_EQ(image.bytes, before.bytes);
  EXPECT_EQ(append_image_file(image, "HUGE", pattern_bytes(4 * 254, 2)).code, ImageCode::disk_full);
  EXPECT_EQ(image.bytes, before.bytes);
  EXPECT_EQ(copy_image_files(image, "COPY", {"HUGE"}).code, ImageCode::disk_full);
  EXPECT_EQ(image.bytes, before.bytes);
  // A replace frees the old file first, so a file as big as the old one fits.
  EXPECT_EQ(write_image_file(image, "HUGE", cbm_prg, pattern_bytes(most, 3), true).code, ImageCode::ok);
  ASSERT_EQ(write_image_file(image, "THREE", cbm_prg, pattern_bytes(3 * 254, 2), false).code, ImageCode::ok);
  EXPECT_EQ(blocks_free(image), 0);
  expect_sound_bam(image);

  // The directory: its track's sectors hold 8 entries each.
  image = formatted(kind);
  int written = 0;
  ImageResult r;
  while ((r = write_image_file(image, "F" + std::to_string(written), cbm_seq, pattern_bytes(1, 1), false)).ok())
    ++written;
  EXPECT_EQ(r.code, ImageCode::disk_full);
  const int directory_sectors = track_sectors(kind, image_geometry(kind).directory_track) -
                                image_geometry(kind).first_directory_sector;
  EXPECT_EQ(written, 8 * directory_sectors);
  expect_sound_bam(image);
}

TEST_P(ImageWriter, FormatWithAndWithoutId) {
  ASSERT_EQ(write_image_file(image, "OLD", cbm_prg, pattern_bytes(5000, 1), false).code, ImageCode::ok);
  const auto old = find_image_file(image, "OLD");
  ASSERT_TRUE(old);
  ASSERT_EQ(format_image(image, "NEW NAME", std::nullopt).code, ImageCode::ok);
  EXPECT_EQ(image_disk_name(image), "NEW NAME");
  EXPECT_EQ(image_disk_id(image), "AB");
  // A short new leaves the old data in its sectors; a full one clears them.
  EXPECT_NE(image_sector(image, old->first.track, old->first.sector)[2], 0);
  expect_files({});
  ASSERT_EQ(format_image(image, "OTHER", std::string_view("XY")).code, ImageCode::ok);
  EXPECT_EQ(image_disk_id(image), "XY");
  EXPECT_EQ(image_sector(image, old->first.track, old->first.sector)[2], 0);
  expect_files({});
}

TEST_P(ImageWriter, ValidateRebuildsTheBamAndDropsUnclosedEntries) {
  const Bytes a = pattern_bytes(3000, 1), b = pattern_bytes(900, 2), records = pattern_bytes(20 * 40, 3);
  ASSERT_EQ(write_image_file(image, "KEEP", cbm_prg, a, false).code, ImageCode::ok);
  ASSERT_EQ(write_image_file(image, "SPLAT", cbm_seq, b, false).code, ImageCode::ok);
  ASSERT_EQ(write_relative_file(image, "REL", 20, records, false).code, ImageCode::ok);
  // An unclosed file (a write that never closed), a lost block, a chain block marked free.
  const auto splat = find_image_file(image, "SPLAT");
  const auto keep = find_image_file(image, "KEEP");
  image_sector(image, splat->place.track, splat->place.sector)[entry_size * splat->place.index + entry::type] = cbm_seq;
  set_block_free(image, 1, 5, false);
  set_block_free(image, keep->first.track, keep->first.sector, true);
  EXPECT_FALSE(check_image_bam(image).empty());
  ASSERT_EQ(validate_image(image).code, ImageCode::ok);
  expect_files({{"KEEP", "prg", a}, {"REL", "rel", records}});
  EXPECT_EQ(image_entries(image).size(), 2u);
}

// Blocks outside the plain chains: a GEOS VLIR file's index sector, records and
// info block, a GEOS disk's border block, a 1581 partition's run of sectors.
TEST_P(ImageWriter, ValidateAndScratchKnowBlocksOutsidePlainChains) {
  auto take = [&](int track, int sector, uint8_t link_track, uint8_t link_sector) {
    set_block_free(image, track, sector, false);
    uint8_t* p = image_sector(image, track, sector);
    p[0] = link_track;
    p[1] = link_sector;
  };
  // Two record chains written as files whose entries then go.
  ASSERT_EQ(write_image_file(image, "R1", cbm_seq, pattern_bytes(600, 1), false).code, ImageCode::ok);
  ASSERT_EQ(write_image_file(image, "R2", cbm_seq, pattern_bytes(100, 2), false).code, ImageCode::ok);
  const auto r1 = find_image_file(image, "R1"), r2 = find_image_file(image, "R2");
  for (const auto& r : {r1, r2})
    image_sector(image, r->place.track, r->place.sector)[entry_size * r->place.index + entry::type] = 0;
  take(1, 0, 0, 0xFF);  // the index sector: record 0 empty, records 1 and 2, then the end
  uint8_t* index = image_sector(image, 1, 0);
  index[2] = 0;
  index[3] = 0xFF;
  index[4] = static_cast<uint8_t>(r1->first.track);
  index[5] = static_cast<uint8_t>(r1->first.sector);
  index[6] = static_cast<uint8_t>(r2->first.track);
  index[7] = static_cast<uint8_t>(r2->first.sector);
  take(1, 1, 0, 0xFF);  // the info block
  take(1, 2, 0, 0);     // the border block
  const ImageGeometry& g = image_geometry(kind);
  uint8_t* header = image_sector(image, g.directory_track, g.header_sector);
  header[header_1541::geos_border] = 1;
  header[header_1541::geos_border + 1] = 2;
  std::copy_n("GEOS format V1.0", 16, header + header_1541::geos_signature);
  ASSERT_EQ(write_image_file(image, "VLIR", cbm_usr, pattern_bytes(1, 3), false).code, ImageCode::ok);
  const auto vlir = find_image_file(image, "VLIR");
  set_block_free(image, vlir->first.track, vlir->first.sector, true);  // its own one-block chain goes
  uint8_t* e = image_sector(image, vlir->place.track, vlir->place.sector) + entry_size * vlir->place.index;
  e[entry::first_track] = 1;
  e[entry::first_sector] = 0;
  e[entry::side_track] = 1;
  e[entry::side_sector] = 1;
  e[entry::geos_structure] = geos_vlir;
  e[entry::geos_type] = 6;
  e[entry::blocks] = 6;
  if (kind == ImageKind::d81) {  // tracks 60 and 61 as a partition
    ASSERT_EQ(write_image_file(image, "PART", cbm_prg, pattern_bytes(1, 4), false).code, ImageCode::ok);
    const auto part = find_image_file(image, "PART");
    set_block_free(image, part->first.track, part->first.sector, true);
    uint8_t* pe = image_sector(image, part->place.track, part->place.sector) + entry_size * part->place.index;
    pe[entry::type] = type_closed | cbm_partition;
    pe[entry::first_track] = 60;
    pe[entry::first_sector] = 0;
    pe[entry::blocks] = 80;
    for (int t = 60; t <= 61; ++t)
      for (int s = 0; s < 40; ++s) set_block_free(image, t, s, false);
  }
  expect_sound_bam(image);
  const int free_before = blocks_free(image);
  ASSERT_EQ(validate_image(image).code, ImageCode::ok);
  EXPECT_EQ(blocks_free(image), free_before);
  expect_sound_bam(image);
  EXPECT_EQ(scratch_image_files(image, "*").count, kind == ImageKind::d81 ? 2 : 1);
  EXPECT_EQ(blocks_free(image), expected_fresh_free(kind) - 1);  // the border block stays
  expect_sound_bam(image);
}

TEST_P(ImageWriter, ValidateStopsAtABrokenChainAndChangesNothing) {
  ASSERT_EQ(write_image_file(image, "BROKEN", cbm_prg, pattern_bytes(1000, 1), false).code, ImageCode::ok);
  const auto e = find_image_file(image, "BROKEN");
  uint8_t* first = image_sector(image, e->first.track, e->first.sector);
  struct Case {
    uint8_t track, sector;
    ImageCode code;
  };
  const Case cases[] = {{99, 0, ImageCode::illegal_track_sector},
                        {static_cast<uint8_t>(e->first.track), 40, ImageCode::illegal_track_sector},
                        {static_cast<uint8_t>(e->first.track), static_cast<uint8_t>(e->first.sector),
                         ImageCode::read_error}};  // a loop
  for (const Case& c : cases) {
    first[0] = c.track;
    first[1] = c.sector;
    const DiskImage before = image;
    const ImageResult r = validate_image(image);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(image.bytes, before.bytes);
    EXPECT_FALSE(read_image_file(image, *e));
  }
}

TEST_P(ImageWriter, BrokenDirectoryChainStopsValidateAndGrowth) {
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(write_image_file(image, "F" + std::to_string(i), cbm_prg, pattern_bytes(300, i), false).code,
              ImageCode::ok);
  // The full first directory sector's link leads off the directory track.
  const ImageGeometry& g = image_geometry(kind);
  image_sector(image, g.directory_track, g.first_directory_sector)[0] = 1;
  EXPECT_FALSE(check_image_bam(image).empty());
  const DiskImage before = image;
  EXPECT_EQ(validate_image(image).code, ImageCode::directory_error);
  EXPECT_EQ(write_image_file(image, "NINTH", cbm_prg, pattern_bytes(10, 1), false).code, ImageCode::directory_error);
  EXPECT_EQ(image.bytes, before.bytes);
}

TEST_P(ImageWriter, ScratchOfACrossLinkedFileKeepsTheOthersBlocks) {
  const Bytes a = pattern_bytes(1000, 1);
  ASSERT_EQ(write_image_file(image, "A", cbm_prg, a, false).code, ImageCode::ok);
  ASSERT_EQ(write_image_file(image, "B", cbm_prg, pattern_bytes(600, 2), false).code, ImageCode::ok);
  // B's first block now leads into A's second one.
  const auto ea = find_image_file(image, "A"), eb = find_image_file(image, "B");
  const uint8_t* a_first = image_sector(image, ea->first.track, ea->first.sector);
  uint8_t* b_first = image_sector(image, eb->first.track, eb->first.sector);
  b_first[0] = a_first[0];
  b_first[1] = a_first[1];
  ASSERT_EQ(scratch_image_files(image, "B").count, 1);
  std::vector<BlockAddress> held;
  ImageResult ignored;
  ASSERT_TRUE(file_blocks(image, *ea, held, ignored));
  for (const BlockAddress& block : held) EXPECT_FALSE(block_is_free(image, block.track, block.sector));
  EXPECT_TRUE(block_is_free(image, eb->first.track, eb->first.sector));
  EXPECT_EQ(read_image_file(image, *ea), a);
}

// Damaged images (bytes of the header, the directory and the files changed at
// random): every operation answers, and one that succeeds on an image whose
// BAM was sound leaves it sound.
TEST_P(ImageWriter, DamagedImagesAreAnsweredNeverTrusted) {
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(write_image_file(image, "F" + std::to_string(i), static_cast<uint8_t>(1 + i % 3),
                               pattern_bytes(static_cast<size_t>(300 * i), static_cast<unsigned>(i)), false)
                  .code,
              ImageCode::ok);
  ASSERT_EQ(write_relative_file(image, "R", 30, pattern_bytes(30 * 20, 9), false).code, ImageCode::ok);
  const ImageGeometry& g = image_geometry(kind);
  const size_t directory_track_start =
      static_cast<size_t>(sector_index(kind, g.directory_track, 0)) * image_sector_bytes;
  std::vector<BlockAddress> file_sectors;
  for (const ImageEntry& e : image_entries(image)) {
    ImageResult ignored;
    file_blocks(image, e, file_sectors, ignored);
  }
  const DiskImage pristine = image;
  unsigned x = 12345;
  auto next = [&] { return (x = x * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 150; ++round) {
    image = pristine;
    for (int hits = 0; hits < 1 + round % 8; ++hits) {
      size_t at;
      if (next() % 2) {
        at = directory_track_start + next() % (static_cast<size_t>(g.first_directory_sector + 3) * image_sector_bytes);
      } else {
        const BlockAddress b = file_sectors[next() % file_sectors.size()];
        at = static_cast<size_t>(sector_index(kind, b.track, b.sector)) * image_sector_bytes + next() % 4;
      }
      image.bytes[at] = static_cast<uint8_t>(next());
    }
    const bool sound_before = check_image_bam(image).empty();
    const std::vector<std::function<ImageResult(DiskImage&)>> operations = {
        [](DiskImage& i) { return write_image_file(i, "NEW", cbm_prg, pattern_bytes(2000, 1), false); },
        [](DiskImage& i) { return write_image_file(i, "F1", cbm_prg, pattern_bytes(700, 2), true); },
        [](DiskImage& i) { return append_image_file(i, "F2", pattern_bytes(600, 3)); },
        [](DiskImage& i) { return scratch_image_files(i, "F3,F4*"); },
        [](DiskImage& i) { return rename_image_file(i, "MOVED", "F5"); },
        [](DiskImage& i) { return copy_image_files(i, "JOINED", {"F1", "F2"}); },
        [](DiskImage& i) { return write_relative_record(i, "R", 40, Bytes(5, 1)); },
        [](DiskImage& i) { return validate_image(i); },
    };
    for (const auto& operation : operations) {
      DiskImage work = image;
      const ImageResult r = operation(work);
      if (!r.ok()) {
        EXPECT_EQ(work.bytes, image.bytes) << "round " << round;
      }
      for (const ImageEntry& e : image_entries(work)) (void)read_image_file(work, e);
      if (r.ok() && sound_before) {
        EXPECT_TRUE(check_image_bam(work).empty()) << "round " << round;
      }
    }
    // A validate leaves no chain block free and no block allocated in vain;
    // chains that cross each other it leaves as they are, as the drive does.
    DiskImage validated = image;
    if (validate_image(validated).ok()) {
      for (const std::string& fault : check_image_bam(validated))
        EXPECT_NE(fault.find("chains"), std::string::npos) << fault << " (round " << round << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageWriter,
                         ::testing::Values(ImageKind::d64, ImageKind::d64_40, ImageKind::d71, ImageKind::d81),
                         [](const auto& info) { return std::string(kind_name(info.param)); });

// Images made by cc1541: their BAM reads sound, and files written beside theirs
// leave theirs intact.
TEST(ImageWriterPeer, WritesBesideAnotherToolsFiles) {
  struct Case {
    ImageKind kind;
    const char* options;
  };
  const Case cases[] = {{ImageKind::d64, ""}, {ImageKind::d64_40, "-4 "}, {ImageKind::d71, ""}, {ImageKind::d81, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(kind_name(c.kind));
    ToolDirectory tools;
    const Bytes theirs = pattern_bytes(5000, 9), mine = pattern_bytes(3000, 10);
    write_bytes(tools.path / "theirs.prg", theirs);
    const std::string file = std::string("peer") + extension_of(c.kind);
    ASSERT_EQ(tools.run("cc1541 -q " + std::string(c.options) + "-n peer -i pe -f theirs -w theirs.prg " + file), 0);
    DiskImage image;
    image.kind = c.kind;
    image.bytes = read_bytes(tools.path / file);
    ASSERT_EQ(image_kind_of_size(image.bytes.size()), c.kind);
    // cc1541 leaves a 1571's track 53 free and its second side's counts 0,
    // where the drive keeps the track allocated; a validate puts it right.
    if (c.kind == ImageKind::d71) {
      EXPECT_EQ(validate_image(image).code, ImageCode::ok);
    }
    expect_sound_bam(image);
    ASSERT_EQ(write_image_file(image, "MINE", cbm_prg, mine, false).code, ImageCode::ok);
    expect_sound_bam(image);
    int free_blocks = -1;
    const auto listed = tools.list(image, free_blocks);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(free_blocks, listed_free(image));
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{{"THEIRS", theirs}, {"MINE", mine}}) {
      const auto e = find_image_file(image, name);
      ASSERT_TRUE(e) << name;
      EXPECT_EQ(read_image_file(image, *e), bytes) << name;
    }
    if (c.kind != ImageKind::d64_40) {
      const auto extracted = tools.extract(image);
      EXPECT_EQ(extracted.at("theirs.prg"), theirs);
      EXPECT_EQ(extracted.at("mine.prg"), mine);
    }
  }
}

TEST(ImageWriterNames, PatternsMatchAsTheDriveMatchesThem) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {{"GAME", "GAME", true},   {"GAME", "GAMES", false}, {"GAME*", "GAMES", true},
                        {"*", "ANY", true},       {"G?ME", "GAME", true},   {"G?ME", "GME", false},
                        {"GAME?", "GAME", false}, {"*XYZ", "A", true},      {"", "", true}};
  for (const Case& c : cases) EXPECT_EQ(cbm_name_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace orbix
