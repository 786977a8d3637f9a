// Finding the ROM files in a directory: accepted names, and clear refusals of missing, ambiguous or wrong-sized files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "c64/system_roms.h"

namespace orbix::c64 {
namespace {

namespace fs = std::filesystem;

struct RomDir : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("orbix-roms-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void put(const std::string& name, size_t size) {
    std::ofstream(dir / name, std::ios::binary) << std::string(size, '\x5A');
  }
  std::string refusal() {
    try {
      load_system_roms(dir.string());
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(RomDir, AcceptsTheRoleNamesWithOrWithoutASuffix) {
  put("KERNAL", kernal_rom_size);
  put("basic.rom", basic_rom_size);
  put("chargen-901225-01.bin", chargen_rom_size);
  put("kernalx.rom", 1);  // not a kernal name: ignored
  const SystemRoms r = load_system_roms(dir.string());
  EXPECT_EQ(r.kernal.size(), kernal_rom_size);
  EXPECT_EQ(r.chargen[0], 0x5A);
}

TEST_F(RomDir, RefusesClearly) {
  EXPECT_NE(refusal().find("no kernal ROM in " + dir.string()), std::string::npos) << refusal();
  put("kernal_generic.rom", kernal_rom_size);
  put("basic", basic_rom_size - 1);
  put("chargen", chargen_rom_size);
  EXPECT_NE(refusal().find("basic ROM " + (dir / "basic").string() + " has 8191 bytes; it must have 8192"),
            std::string::npos)
      << refusal();
  fs::remove(dir / "basic");
  put("basic.bin", basic_rom_size);
  put("basic.rom", basic_rom_size);
  EXPECT_NE(refusal().find("two files in " + dir.string() + " could be the basic ROM: basic.bin and basic.rom"),
            std::string::npos)
      << refusal();
  fs::remove_all(dir);
  EXPECT_NE(refusal().find("cannot read the ROM directory"), std::string::npos) << refusal();
}

TEST(FreeRoms, LoadFromTheSharedTestData) {
  const SystemRoms r = load_system_roms(ORBIX_SOURCE_DIR "/tests/data/third-party/c64-roms");
  EXPECT_EQ(r.kernal.size(), kernal_rom_size);
  EXPECT_EQ(r.basic.size(), basic_rom_size);
  EXPECT_EQ(r.chargen.size(), chargen_rom_size);
}

}  // namespace
}  // namespace orbix::c64
