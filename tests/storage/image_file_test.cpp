// Image files read whole and put back through a work file: content, write protection, a full host disk and a kill mid-store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "image_tools.h"
#include "platform/dos.h"
#include "storage/image_file.h"

namespace orbix {
namespace {

using namespace image_tools;

struct ImageFile : ::testing::Test {
  ToolDirectory directory;
  std::unique_ptr<Dos> dos = make_host_dos({{2, directory.path}});
  DiskImage image = formatted(ImageKind::d64);

  void SetUp() override {
    fs::create_directories(directory.path / "IMAGES");
    write_bytes(directory.path / "IMAGES" / "DISK.D64", image.bytes);
    ASSERT_TRUE(dos->make_directory("C:\\OTHER"));
    ASSERT_TRUE(dos->change_directory("C:\\OTHER"));
  }

  // Names in the image's directory other than the image (work files left behind).
  std::vector<std::string> strays() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory.path / "IMAGES"))
      if (e.path().filename() != "DISK.D64") names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(ImageFile, StoreReplacesTheImageAndKeepsTheCurrentDirectory) {
  auto loaded = load_disk_image(*dos, "C:\\IMAGES\\DISK.D64");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->kind, ImageKind::d64);
  const Bytes data = pattern_bytes(4000, 3);
  ASSERT_EQ(write_image_file(*loaded, "SAVED", cbm_prg, data, false).code, ImageCode::ok);
  ASSERT_EQ(store_disk_image(*dos, "C:\\IMAGES\\DISK.D64", *loaded), ImageCode::ok);
  EXPECT_EQ(read_bytes(directory.path / "IMAGES" / "DISK.D64"), loaded->bytes);
  EXPECT_TRUE(strays().empty());
  EXPECT_EQ(dos->current_directory(), "\\OTHER");
  // A relative path is taken from the current directory.
  ASSERT_TRUE(dos->change_directory("C:\\IMAGES"));
  ASSERT_EQ(store_disk_image(*dos, "DISK.D64", image), ImageCode::ok);
  EXPECT_EQ(read_bytes(directory.path / "IMAGES" / "DISK.D64"), image.bytes);
  EXPECT_EQ(dos->current_directory(), "\\IMAGES");
}

TEST_F(ImageFile, LoadRefusesWhatIsNoImage) {
  write_bytes(directory.path / "IMAGES" / "SHORT.D64", Bytes(1000, 0));
  EXPECT_FALSE(load_disk_image(*dos, "C:\\IMAGES\\SHORT.D64"));
  EXPECT_FALSE(load_disk_image(*dos, "C:\\IMAGES\\MISSING.D64"));
  EXPECT_FALSE(dos->exists("C:\\IMAGES\\MISSING.D64"));
}

TEST_F(ImageFile, ReadOnlyImageAndFullHostDiskChangeNothing) {
  DiskImage changed = image;
  ASSERT_EQ(write_image_file(changed, "NEW", cbm_prg, pattern_bytes(100, 1), false).code, ImageCode::ok);

  ASSERT_TRUE(dos->set_attributes("C:\\IMAGES\\DISK.D64", attr_read_only));
  EXPECT_EQ(store_disk_image(*dos, "C:\\IMAGES\\DISK.D64", changed), ImageCode::write_protect);
  EXPECT_EQ(read_bytes(directory.path / "IMAGES" / "DISK.D64"), image.bytes);
  ASSERT_TRUE(dos->set_attributes("C:\\IMAGES\\DISK.D64", 0));

  const fs::path fault = directory.path / "fault";
  write_bytes(fault, {});
  ::setenv("ORBIX_WRITE_FAULT", fault.c_str(), 1);  // read when the DOS is made
  auto failing = make_host_dos({{2, directory.path}});
  ::unsetenv("ORBIX_WRITE_FAULT");
  const ImageCode code = store_disk_image(*failing, "C:\\IMAGES\\DISK.D64", changed);
  EXPECT_EQ(code, ImageCode::disk_full);
  EXPECT_EQ(read_bytes(directory.path / "IMAGES" / "DISK.D64"), image.bytes);
  EXPECT_TRUE(strays().empty());
}

TEST_F(ImageFile, ChangeRunsTheOperationOnTheFileAndStoresOnlySuccess) {
  const std::string path = "C:\\IMAGES\\DISK.D64";
  const Bytes data = pattern_bytes(2000, 1);
  auto save = [&](DiskImage& i) { return write_image_file(i, "GAME", cbm_prg, data, false); };
  ASSERT_EQ(change_disk_image(*dos, path, save).code, ImageCode::ok);
  const Bytes saved = read_bytes(directory.path / "IMAGES" / "DISK.D64");
  auto stored = load_disk_image(*dos, path);
  ASSERT_TRUE(stored);
  EXPECT_EQ(read_image_file(*stored, *find_image_file(*stored, "GAME")), data);

  // A refusal stores nothing; a scratch reports its count.
  EXPECT_EQ(change_disk_image(*dos, path, save).code, ImageCode::file_exists);
  EXPECT_EQ(read_bytes(directory.path / "IMAGES" / "DISK.D64"), saved);
  const ImageResult scratched =
      change_disk_image(*dos, path, [](DiskImage& i) { return scratch_image_files(i, "G*"); });
  EXPECT_EQ(scratched.code, ImageCode::files_scratched);
  EXPECT_EQ(scratched.count, 1);
  stored = load_disk_image(*dos, path);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(image_entries(*stored).empty());
  EXPECT_EQ(blocks_free(*stored), blocks_free(image));

  // A read-only image: the operation does not even run.
  ASSERT_TRUE(dos->set_attributes(path, attr_read_only));
  bool ran = false;
  EXPECT_EQ(change_disk_image(*dos, path, [&](DiskImage& i) { ran = true; return save(i); }).code,
            ImageCode::write_protect);
  EXPECT_FALSE(ran);
  EXPECT_EQ(change_disk_image(*dos, "C:\\IMAGES\\MISSING.D64", save).code, ImageCode::drive_not_ready);
}

// A process storing two images in turn is killed mid-store again and again: the
// image file is always one of them, whole, and the leftover work file goes.
TEST_F(ImageFile, KillDuringStoreLeavesTheOldOrTheNewImage) {
  DiskImage other = image;
  ASSERT_EQ(write_image_file(other, "HIGHSCORES", cbm_seq, pattern_bytes(30000, 4), false).code, ImageCode::ok);
  for (int round = 0; round < 20; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      for (int n = 0;; ++n) {
        store_disk_image(*dos, "C:\\IMAGES\\DISK.D64", n % 2 ? other : image);
        const char note = 1;
        if (::write(ready[1], &note, 1) != 1) ::_exit(1);
      }
    }
    ::close(ready[1]);
    // After a few stores, the kill lands somewhere in the next one.
    char note;
    for (int stores = 0; stores < 1 + round % 3; ++stores) ASSERT_EQ(::read(ready[0], &note, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    const auto now = load_disk_image(*dos, "C:\\IMAGES\\DISK.D64");
    ASSERT_TRUE(now) << "round " << round;
    EXPECT_TRUE(now->bytes == image.bytes || now->bytes == other.bytes) << "round " << round;
    expect_sound_bam(*now);
    // Leftovers of stopped stores go at start-up and where the server next
    // lists a directory.
    remove_image_leftovers(*dos);
    DosSearch search;
    DosDirEntry entry;
    dos->find_first("C:\\IMAGES\\*.*", 0xFF, search, entry);
    EXPECT_TRUE(strays().empty()) << "round " << round;
  }
}

}  // namespace
}  // namespace orbix
