// Zip-Code sets: records of every kind in any order, damaged sets, and sets made by disk2zip mounted by LOAD and MOUNT.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "storage/disk_mount.h"
#include "storage/image_fixture.h"
#include "storage/zip_code.h"

namespace orbix {
namespace {

using image_testing::Bytes;
using image_testing::DiskFile;
using image_testing::ImageFixture;
using image_testing::program_bytes;
using image_testing::read_bytes;
using image_testing::write_bytes;
namespace fs = std::filesystem;

int sectors_of(int t) { return t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17; }

// A hand-made set: every sector a fill record of its track number, sectors in
// descending order, with `special` records put first on their track.
struct HandSet {
  std::map<int, Bytes> special;  // track -> records written before the fills
  std::map<int, std::set<int>> skip;  // track -> sectors the special records cover
  Bytes file(int k) const {
    Bytes out = k == 1 ? Bytes{'x', 'x', 'x', 'x'} : Bytes{'x', 'x'};
    for (int t = zip_set::first_track[static_cast<size_t>(k - 1)]; t < zip_set::first_track[static_cast<size_t>(k)]; ++t) {
      if (auto it = special.find(t); it != special.end()) out.insert(out.end(), it->second.begin(), it->second.end());
      for (int s = sectors_of(t) - 1; s >= 0; --s) {
        if (auto it = skip.find(t); it != skip.end() && it->second.count(s)) continue;
        out.insert(out.end(), {static_cast<uint8_t>(t | zip_set::fill_flag), static_cast<uint8_t>(s),
                               static_cast<uint8_t>(t)});
      }
    }
    return out;
  }
  void write(const fs::path& directory, const std::string& base) const {
    for (int k = 1; k <= 4; ++k) write_bytes(directory / (std::to_string(k) + "!" + base), file(k));
  }
};

size_t offset_of(int track, int sector) {
  size_t at = 0;
  for (int t = 1; t < track; ++t) at += 256 * static_cast<size_t>(sectors_of(t));
  return at + 256 * static_cast<size_t>(sector);
}

TEST(ZipCodeSet, RecordsOfEveryKindLandAtTheirSectors) {
  ImageFixture f;
  HandSet set;
  // Track 2: a run-length record (n = 5, marker 0xFE: 0x41, sixteen 0x20, 0x42)
  // in sector 4 and a raw record in sector 0.
  Bytes raw(256);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i ^ 0x5A);
  Bytes records = {2 | zip_set::run_length_flag, 4, 5, 0xFE, 0x41, 0xFE, 0x10, 0x20, 0x42, 2, 0};
  records.insert(records.end(), raw.begin(), raw.end());
  set.special[2] = records;
  set.skip[2] = {0, 4};
  set.write(f.root, "HAND");
  ASSERT_EQ(decompress_zip_set(f.s, "HAND", "C:\\OUT.D64"), 0);
  const Bytes image = read_bytes(f.root / "OUT.D64");
  ASSERT_EQ(image.size(), 174848u);
  for (int t = 1; t <= 35; ++t) {
    for (int s = 0; s < sectors_of(t); ++s) {
      if (t == 2 && (s == 0 || s == 4)) continue;
      ASSERT_EQ(image[offset_of(t, s)], t) << t << "/" << s;
      ASSERT_EQ(image[offset_of(t, s) + 255], t) << t << "/" << s;
    }
  }
  Bytes expanded(256, 0);
  expanded[0] = 0x41;
  std::fill_n(expanded.begin() + 1, 16, 0x20);
  expanded[17] = 0x42;
  EXPECT_EQ(Bytes(image.begin() + offset_of(2, 4), image.begin() + offset_of(2, 5)), expanded);
  EXPECT_EQ(Bytes(image.begin() + offset_of(2, 0), image.begin() + offset_of(2, 1)), raw);
}

TEST(ZipCodeSet, DamagedSetsFail) {
  struct Case {
    const char* what;
    int track;
    Bytes records;
    std::set<int> covers;
  };
  const Case cases[] = {
      // A sector number equal to the track's count would be the next track's sector 0.
      {"sector = S", 1, {1 | zip_set::fill_flag, 21, 0}, {}},
      {"sector above S", 35, {35 | zip_set::fill_flag, 40, 0}, {}},
      {"another track", 3, {4 | zip_set::fill_flag, 0, 0}, {0}},
      {"run-length cut short", 5, {5 | zip_set::run_length_flag, 0, 3, 0xFE, 0x41, 0xFE}, {0}},
  };
  for (const Case& c : cases) {
    ImageFixture f;
    HandSet set;
    set.special[c.track] = c.records;
    set.skip[c.track] = c.covers;
    set.write(f.root, "BAD");
    EXPECT_EQ(decompress_zip_set(f.s, "BAD", "C:\\OUT.D64"), 1) << c.what;
    // No part of an image stays behind.
    EXPECT_FALSE(fs::exists(f.root / "OUT.D64")) << c.what;
  }
  // A set file missing or cut short, and no set file is created.
  ImageFixture f;
  HandSet set;
  set.write(f.root, "CUT");
  Bytes third = read_bytes(f.root / "3!CUT");
  third.resize(third.size() - 1);
  write_bytes(f.root / "3!CUT", third);
  EXPECT_EQ(decompress_zip_set(f.s, "CUT", "C:\\OUT.D64"), 1);
  fs::remove(f.root / "4!CUT");
  EXPECT_EQ(decompress_zip_set(f.s, "CUT", "C:\\OUT.D64"), 1);
  EXPECT_FALSE(fs::exists(f.root / "4!CUT"));
}

// A real set from disk2zip: the same image as zip2disk makes of it, and the same
// volume by LOAD, by MOUNT and from the original image.
struct RealSet : ::testing::Test {
  ImageFixture f;
  std::vector<DiskFile> files;

  void SetUp() override {
    for (int i = 0; i < 30; ++i) files.push_back({"ZIPPED " + std::to_string(i), program_bytes(static_cast<size_t>(50 + 150 * i), 3u + i), {}});
    f.make_image(f.root / "ORIGINAL.D64", files);
    fs::copy_file(f.root / "ORIGINAL.D64", f.tool_directory / "original.d64");
    ASSERT_EQ(f.run_tool({"disk2zip", "original.d64", "GAMES"}), 0);
    for (int k = 1; k <= 4; ++k) {
      const std::string name = std::to_string(k) + "!GAMES";
      fs::copy_file(f.tool_directory / name, f.root / name);
    }
  }

  std::map<std::string, Bytes> volume() {
    std::map<std::string, Bytes> out;
    for (const auto& e : fs::directory_iterator(f.root / "WORK")) {
      const std::string name = e.path().filename().string();
      if (name[0] != '.') out[name] = read_bytes(e.path());  // not the host's own bookkeeping
    }
    return out;
  }
};

TEST_F(RealSet, DecompressesAsZip2diskDoes) {
  ASSERT_EQ(f.run_tool({"zip2disk", "GAMES", "back.d64"}), 0);
  ASSERT_EQ(decompress_zip_set(f.s, "GAMES", "C:\\OURS.D64"), 0);
  EXPECT_EQ(read_bytes(f.root / "OURS.D64"), read_bytes(f.tool_directory / "back.d64"));
}

TEST_F(RealSet, LoadAndMountGiveTheOriginalsVolume) {
  mount_command(f.s, "M0ORIGINAL.D64");
  ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  const auto original = volume();
  ASSERT_EQ(original.size(), files.size() + 1);

  mount_command(f.s, "M11!GAMES");
  ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_EQ(volume(), original);
  // Its image is gone: the block commands see no sector image.
  EXPECT_EQ(f.s.clients[1].mount.drive_model, 0);
  EXPECT_EQ(f.s.clients[1].mount.image_path, "C:\\1!GAMES");

  f.dos->change_directory("\\");
  f.s.clients[1].current_directory = "\\";
  f.load("1!GAMES");
  EXPECT_NE(f.machine.screen.find("DECOMPRESSING VOLUME"), std::string::npos) << f.machine.screen;
  EXPECT_NE(f.machine.screen.find("VOLUME MOUNTED"), std::string::npos) << f.machine.screen;
  EXPECT_EQ(volume(), original);
  EXPECT_EQ(f.s.clients[1].current_directory, "\\WORK");
}

TEST_F(RealSet, LoadOfADamagedSetTellsTheClient) {
  fs::resize_file(f.root / "2!GAMES", 10);
  f.load("1!GAMES");
  EXPECT_NE(f.machine.screen.find("ZIP CODE FILE ERROR!"), std::string::npos) << f.machine.screen;
  EXPECT_EQ(f.s.clients[1].current_directory, "\\");
  mount_command(f.s, "M01!GAMES");
  EXPECT_EQ(f.status(), "11, MOUNT FAILED,01,00");
}

}  // namespace
}  // namespace orbix
