// Disk images: sector positions, volumes converted from cc1541 images, damaged chains, and the DEBUG MODE lines.
#include <gtest/gtest.h>

#include "storage/disk_image.h"
#include "storage/disk_mount.h"
#include "storage/image_fixture.h"
#include "storage/orb_container.h"

namespace orbix {
namespace {

using image_testing::Bytes;
using image_testing::DiskEntry;
using image_testing::DiskFile;
using image_testing::ImageFixture;
using image_testing::program_bytes;
using image_testing::read_bytes;
using image_testing::read_directory;
using image_testing::write_bytes;
namespace fs = std::filesystem;

struct PositionCase {
  int model, track, sector;
  int32_t position;
};

TEST(SectorPosition, EveryModelAndItsLimits) {
  const PositionCase cases[] = {
      {1541, 1, 0, 1},          {1541, 18, 0, 91393},       {1541, 35, 16, 174593},
      {1541, 18, 19, -1},       {1541, 36, 0, -1},          {1541, 17, 20, 1 + 256 * 356},
      {1541, 25, 18, -1},       {1541, 31, 17, -1},         {1541, 0, 0, -1},
      {1541, 1, -1, -1},        {1, 18, 0, 91393},          {1571, 36, 0, 174849},
      {1571, 53, 0, 266241},    {1571, 53, 19, -1},         {1571, 71, 0, -1},
      {2, 36, 0, 174849},       {1581, 40, 3, 1 + 256 * 1563}, {1581, 80, 39, 1 + 256 * 3199},
      {1581, 1, 40, -1},        {1581, 81, 0, -1},          {3, 40, 3, 1 + 256 * 1563},
      {4, 1, 1, 257},           {4, 128, 255, 1 + 256 * 32767}, {4, 129, 0, -1},
      {0, 200, 7, 1 + 256 * 7}, {0, 256, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sector_position(c.model, c.track, c.sector), c.position)
        << "model " << c.model << " track " << c.track << " sector " << c.sector;
}

// A 1541 disk of 60 files (8 directory sectors' worth and more), among them a
// locked file, an unclosed file and files of one sector and of several.
std::vector<DiskFile> many_files() {
  std::vector<DiskFile> files;
  for (int i = 0; i < 60; ++i) {
    DiskFile f;
    f.name = "FILE " + std::to_string(i);
    f.bytes = program_bytes(static_cast<size_t>(3 + 41 * i), static_cast<unsigned>(i + 1));
    if (i == 5) f.options = {"-P"};
    if (i == 9) f.options = {"-O"};
    if (i == 12) f.options = {"-T", "SEQ"};
    files.push_back(f);
  }
  return files;
}

struct ConvertedVolume : ::testing::Test {
  ImageFixture f;

  // Mounts an image made by cc1541 and checks every entry against the disk's own directory.
  void expect_volume(const fs::path& image_path, const std::string& command, size_t header_offset,
                     const std::vector<DiskFile>& files) {
    mount_command(f.s, command);
    ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
    const Bytes image = read_bytes(image_path);
    const Bytes volume = read_bytes(f.root / "WORK" / "VOLUME.ORB");
    ASSERT_EQ(volume.size(), 167u);
    EXPECT_TRUE(std::equal(volume.begin(), volume.end(), image.begin() + static_cast<long>(header_offset)));

    const std::vector<DiskEntry> entries = read_directory(image, header_offset);
    ASSERT_EQ(entries.size(), files.size());
    size_t converted = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      const DiskEntry& e = entries[i];
      const fs::path orb = f.root / "WORK" / volume_entry_file_name(e.sector, e.index);
      if (e.type < 128) {
        EXPECT_FALSE(fs::exists(orb)) << e.name;
        continue;
      }
      ++converted;
      const Bytes bytes = read_bytes(orb);
      ASSERT_GE(bytes.size(), 254u) << e.name;
      auto header = parse_orb_header(bytes.data(), bytes.size());
      ASSERT_TRUE(header) << e.name;
      EXPECT_EQ(header->type_code, e.type);
      EXPECT_EQ(header->name, e.name);
      EXPECT_EQ(header->name, files[i].name);
      // The program stream from offset 254 is the file, byte for byte.
      const Bytes stream(bytes.begin() + 254, bytes.end());
      EXPECT_EQ(stream, files[i].bytes) << e.name;
      // The length counts the data after the load address.
      EXPECT_EQ(header->length, files[i].bytes.size() - 2) << e.name;
      EXPECT_EQ(header->load_address, files[i].bytes[0] | (files[i].bytes[1] << 8));
    }
    size_t orb_files = 0;
    for (const auto& entry : fs::directory_iterator(f.root / "WORK"))
      if (entry.path().filename().string().rfind("T18S", 0) == 0) ++orb_files;
    EXPECT_EQ(orb_files, converted);
  }
};

TEST_F(ConvertedVolume, D64WithManyDirectorySectorsLockedAndUnclosedFiles) {
  const auto files = many_files();
  f.make_image(f.root / "IMAGES" / "MANY.D64", files);
  expect_volume(f.root / "IMAGES" / "MANY.D64", "M0\\IMAGES\\MANY.D64", 91392, files);
  EXPECT_EQ(f.s.clients[1].mount.drive_model, 1541);
}

TEST_F(ConvertedVolume, D71AndD81) {
  std::vector<DiskFile> files;
  for (int i = 0; i < 20; ++i)
    files.push_back({"PART " + std::to_string(i), program_bytes(static_cast<size_t>(500 + 1500 * i), 40u + i), {}});
  f.make_image(f.root / "IMAGES" / "SIDES.D71", files);
  expect_volume(f.root / "IMAGES" / "SIDES.D71", "M0\\IMAGES\\SIDES.D71", 91392, files);
  EXPECT_EQ(f.s.clients[1].mount.drive_model, 1571);

  // 160 files on a 1581 disk use directory sectors beyond 20.
  std::vector<DiskFile> many;
  for (int i = 0; i < 160; ++i)
    many.push_back({"BIG " + std::to_string(i), program_bytes(static_cast<size_t>(100 + 250 * (i % 7)), 90u + i), {}});
  f.make_image(f.root / "IMAGES" / "BIG.D81", many);
  expect_volume(f.root / "IMAGES" / "BIG.D81", "M0\\IMAGES\\BIG.D81", 40 * 39 * 256, many);
  EXPECT_EQ(f.s.clients[1].mount.drive_model, 1581);
  EXPECT_TRUE(fs::exists(f.root / "WORK" / "T18S22E7.ORB"));
}

// Damaged images: a directory chain that loops back and a file chain that loops
// end without error, the file no longer than the image.
TEST_F(ConvertedVolume, LoopingChainsEnd) {
  std::vector<DiskFile> files;
  for (int i = 0; i < 10; ++i) files.push_back({"LOOP " + std::to_string(i), program_bytes(600, 7u + i), {}});
  const fs::path path = f.root / "LOOP.D64";
  f.make_image(path, files);
  Bytes image = read_bytes(path);
  const size_t dir = 91392;
  // The second directory sector links back to the first.
  const int first = image[dir + 1];
  const int second = image[dir + 256 * first + 1];
  image[dir + 256 * second] = 18;
  image[dir + 256 * second + 1] = static_cast<uint8_t>(first);
  // The first file's second sector links to its first.
  const uint8_t* entry = &image[dir + 256 * first + 2];
  const size_t first_sector = static_cast<size_t>(sector_position(1541, entry[1], entry[2]) - 1);
  const int t2 = image[first_sector], s2 = image[first_sector + 1];
  const size_t second_sector = static_cast<size_t>(sector_position(1541, t2, s2) - 1);
  image[second_sector] = entry[1];
  image[second_sector + 1] = entry[2];
  write_bytes(path, image);

  mount_command(f.s, "M0LOOP.D64");
  EXPECT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_EQ(fs::file_size(f.root / "WORK" / volume_entry_file_name(first, 0)), 254u + 683u * 254u);
  EXPECT_TRUE(fs::exists(f.root / "WORK" / volume_entry_file_name(second, 1)));
}

// A directory sector number the model does not have ends the walk.
TEST_F(ConvertedVolume, DirectoryLinkOutsideTheTrackEndsTheWalk) {
  std::vector<DiskFile> files;
  for (int i = 0; i < 3; ++i) files.push_back({"ONE " + std::to_string(i), program_bytes(10, 3u + i), {}});
  const fs::path path = f.root / "BAD.D64";
  f.make_image(path, files);
  Bytes image = read_bytes(path);
  const int first = image[91392 + 1];
  image[91392 + 256 * first] = 18;
  image[91392 + 256 * first + 1] = 19;  // track 18 has sectors 0..18
  write_bytes(path, image);
  mount_command(f.s, "M0BAD.D64");
  EXPECT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_TRUE(fs::exists(f.root / "WORK" / volume_entry_file_name(first, 2)));
}

TEST_F(ConvertedVolume, DebugModeNamesDeletedFilesAndDroppedCacheEntries) {
  f.s.settings.debug_mode = true;
  f.s.headless = true;
  std::vector<DiskFile> files = {{"A", program_bytes(10, 1), {}}, {"B", program_bytes(10, 2), {}}};
  f.make_image(f.root / "TWO.D64", files);
  mount_command(f.s, "M0TWO.D64");
  ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  // The files of the volume come into the cache, then the volume is mounted again.
  f.dos->change_directory("\\WORK");
  get_file_info(f.s, "T18S1E0.ORB");
  get_file_info(f.s, "T18S1E1.ORB");
  f.dos->change_directory("\\");
  f.text.lines.clear();
  mount_command(f.s, "M0TWO.D64");
  ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  const auto& lines = f.text.lines;
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("VOLUME.ORB")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has("T18S1E0.ORB"));
  EXPECT_TRUE(has(" 2\\WORK\\T18S1E0.ORB"));
  EXPECT_TRUE(has(" 2\\WORK\\T18S1E1.ORB"));
}

}  // namespace
}  // namespace orbix
