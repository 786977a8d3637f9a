// The MOUNT command's forms, options and failures, the mount record and sector file, and the quick mount list.
#include <gtest/gtest.h>

#include "storage/disk_image.h"
#include "storage/disk_mount.h"
#include "storage/image_fixture.h"

namespace orbix {
namespace {

using image_testing::DiskFile;
using image_testing::ImageFixture;
using image_testing::program_bytes;
using image_testing::write_bytes;
namespace fs = std::filesystem;

struct MountCommand : ::testing::Test {
  ImageFixture f;
  MountRecord& mount = f.s.clients[1].mount;

  void SetUp() override {
    f.make_image(f.root / "IMAGES" / "GAMES.D64", {{"GAME", program_bytes(300, 1), {}}});
    write_bytes(f.root / "IMAGES" / "README.TXT", {'h', 'i'});
    write_bytes(f.root / "IMAGES" / "PACK.ZIP", {'P', 'K'});
    f.s.settings.archivers = {{"ZIP", "true @ %"}};
    f.dos->change_directory("\\IMAGES");
    f.s.clients[1].current_directory = "\\IMAGES";
  }
  std::string sector_file() { return f.dos->open_path(71); }
};

TEST_F(MountCommand, RefusalsAndTheirStatus) {
  struct Case {
    std::string command;
    std::string status;
  };
  const Case cases[] = {
      {"M0NOPE.D64", "11, MOUNT FAILED,62,00"},
      {"M8NOPE.D64", "11, MOUNT FAILED,62,00"},
      {"ML7", "11, MOUNT FAILED,62,01"},
      {"ML0", "11, MOUNT FAILED,62,01"},
      {"ML300", "11, MOUNT FAILED,62,01"},
      {"M0README.TXT", "89, BAD MOUNT,00,00"},
      {"M0PACK.ZIP", "89, BAD MOUNT,00,00"},  // an archive needs option bit 1
  };
  for (const Case& c : cases) {
    mount_command(f.s, c.command);
    EXPECT_EQ(f.status(), c.status) << c.command;
  }
  // Nothing was created by the attempts.
  EXPECT_FALSE(fs::exists(f.root / "IMAGES" / "NOPE.D64"));
}

TEST_F(MountCommand, NoWorkDirectory) {
  f.s.settings.d64_path.clear();
  mount_command(f.s, "M0GAMES.D64");
  EXPECT_EQ(f.status(), "12, NOWHERE TO MOUNT,00,00");
  mount_command(f.s, "M1PACK.ZIP");
  EXPECT_EQ(f.status(), "12,NOWHERE TO MOUNT,00,00");
  EXPECT_EQ(mount.image_path, "C:\\ORBIX\\DEFAULT.D64");
}

// A work directory that is configured but missing: nothing can be converted,
// and the mount says so.
TEST_F(MountCommand, MissingWorkDirectoryFails) {
  f.s.settings.d64_path = "C:\\NOPE\\";
  for (const std::string command : {"M0GAMES.D64", "M1PACK.ZIP"}) {
    f.s.clients[1].status_message = "00, OK,00,00";
    mount_command(f.s, command);
    EXPECT_EQ(f.status(), "11, MOUNT FAILED,62,00") << command;
    EXPECT_EQ(mount.image_path, "C:\\ORBIX\\DEFAULT.D64") << command;
    EXPECT_EQ(mount.mounted, 0) << command;
  }
  EXPECT_FALSE(fs::exists(f.root / "NOPE"));
  EXPECT_FALSE(fs::exists(f.root / "IMAGES" / "VOLUME.ORB"));
}

TEST_F(MountCommand, ListEntryLockedByAnotherClient) {
  f.s.settings.mount_list = {{"1\\IMAGES\\GAMES.D64", "Games"}};
  f.s.mount_list_owner[1] = 2;
  mount_command(f.s, "ML1");
  EXPECT_EQ(f.status(), "92, ENTRY LOCKED,1,2");
  f.s.mount_list_owner[1] = 1;  // its own lock does not stop it
  mount_command(f.s, "ML1");
  EXPECT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_EQ(f.s.clients[1].current_directory, "\\WORK");
  // An entry naming its drive.
  f.s.settings.mount_list.push_back({"0C:\\IMAGES\\GAMES.D64", "Games on C"});
  mount_command(f.s, "ML2");
  EXPECT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_EQ(mount.image_path, "C:\\IMAGES\\GAMES.D64");
}

TEST_F(MountCommand, OptionsKeepOrRestoreTheDirectory) {
  f.s.clients[1].partition_name = "GAMES";
  mount_command(f.s, "M0GAMES.D64");
  EXPECT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_EQ(f.dos->current_directory(), "\\IMAGES");
  EXPECT_EQ(f.s.clients[1].current_directory, "\\IMAGES");
  EXPECT_TRUE(fs::exists(f.root / "WORK" / "T18S1E0.ORB"));

  mount_command(f.s, "M1GAMES.D64");
  EXPECT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_EQ(f.dos->current_directory(), "\\WORK");
  EXPECT_EQ(f.s.clients[1].current_directory, "\\WORK");
  EXPECT_EQ(f.s.clients[1].partition_name, "");
}

TEST_F(MountCommand, RecordAndSectorFileFollowTheMount) {
  mount_command(f.s, "M2GAMES.D64");
  ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_EQ(mount.image_path, "C:\\IMAGES\\GAMES.D64");
  EXPECT_EQ(mount.drive_model, 1541);
  EXPECT_EQ(mount.mounted, 1);
  EXPECT_EQ(mount.option_2, 1);
  EXPECT_EQ(mount.write_protect, 0);
  EXPECT_EQ(sector_file(), "C:\\IMAGES\\GAMES.D64");

  mount_command(f.s, "M4GAMES.D64");
  EXPECT_EQ(mount.write_protect, 1);
  EXPECT_EQ(mount.option_2, 0);

  fs::permissions(f.root / "IMAGES" / "GAMES.D64", fs::perms::owner_write | fs::perms::group_write |
                      fs::perms::others_write, fs::perm_options::remove);
  mount_command(f.s, "M0GAM*");
  ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_EQ(mount.write_protect, 1);

  // A failed mount leaves DEFAULT.D64 as the sector file, write-protected.
  mount_command(f.s, "M0NOPE.D64");
  EXPECT_EQ(mount.image_path, "C:\\ORBIX\\DEFAULT.D64");
  EXPECT_EQ(mount.drive_model, 0);
  EXPECT_EQ(mount.write_protect, 1);
  EXPECT_EQ(mount.mounted, 0);
  EXPECT_EQ(sector_file(), "C:\\ORBIX\\DEFAULT.D64");
}

// An image kept in the work directory itself is mounted, not deleted.
TEST_F(MountCommand, ImageInsideTheWorkDirectoryStays) {
  fs::copy_file(f.root / "IMAGES" / "GAMES.D64", f.root / "WORK" / "KEPT.D64");
  image_testing::write_bytes(f.root / "WORK" / "FOO.D64", {0});
  mount_command(f.s, "M0\\WORK\\KEPT.D64");
  EXPECT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_TRUE(fs::exists(f.root / "WORK" / "KEPT.D64"));
  EXPECT_FALSE(fs::exists(f.root / "WORK" / "FOO.D64"));
  EXPECT_EQ(sector_file(), "C:\\WORK\\KEPT.D64");
  EXPECT_EQ(mount.drive_model, 1541);
}

TEST_F(MountCommand, ArchiveWithOptionBitOne) {
  mount_command(f.s, "M1PACK.ZIP");
  EXPECT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  EXPECT_EQ(mount.image_path, "C:\\IMAGES\\PACK.ZIP");
  EXPECT_EQ(mount.drive_model, 0);
  EXPECT_EQ(mount.mounted, 1);
  EXPECT_EQ(f.s.clients[1].current_directory, "\\WORK");
}

TEST(QuickMountList, PathsTypesBlocksAndHeader) {
  ImageFixture f;
  f.s.settings.mount_list = {
      {"13:/GAMES/A.D64", "A"}, {"0C:\\X\\B.D81", "B"}, {"1/X/C.ZIP", "C"}, {"2D.D71", "D"}, {"0E.dhd", "E"}};
  bind_quick_mount_list(f.s);
  ASSERT_EQ(f.s.quick_mounts.size(), 6u);
  struct Expected {
    std::string path;
    int type;
    int32_t first, last;
  };
  const Expected expected[] = {
      {"C:\\GAMES\\A.D64", 0, 256 * 284 + 255, 256 * (284 + 683) + 255},
      {"\\X\\B.D81", 2, 256 * 968 + 255, 256 * (968 + 3200) + 255},
      {"\\X\\C.ZIP", 99, 256 * 4169 + 255, 256 * 4170 + 255},
      {"D.D71", 1, 256 * 4171 + 255, 256 * (4171 + 1366) + 255},
      {"E.dhd", 3, 256 * 5538 + 255, 256 * (5538 + 256) + 255},
  };
  for (size_t i = 0; i < 5; ++i) {
    const QuickMountEntry& q = f.s.quick_mounts[i + 1];
    EXPECT_EQ(q.pc_path, expected[i].path);
    EXPECT_EQ(q.image_type, expected[i].type) << q.pc_path;
    EXPECT_EQ(q.first_block, expected[i].first) << q.pc_path;
    EXPECT_EQ(q.last_block, expected[i].last) << q.pc_path;
  }
  std::array<uint8_t, 256> header{};
  header[0] = 5;
  for (int i = 0; i < 5; ++i) header[1 + i] = static_cast<uint8_t>("ORBIX"[i]);
  header[124] = 27;
  header[125] = 1;
  header[130] = 1;
  header[131] = 2;
  EXPECT_EQ(f.s.quick_mount_header, header);
}

}  // namespace
}  // namespace orbix
