// Writing into a mounted D64, D71 or D81 end to end: every change a client makes through orbix-vc lands in the image file, which cbmconvert reads back file for file.
#include "e2e/load_save_harness.h"
#include "storage/image_file.h"
#include "storage/image_tools.h"  // the image checks the writer tests use
#include "storage/image_validate.h"

namespace orbix::e2e {
namespace {

namespace it = orbix::image_tools;

struct KindCase {
  ImageKind kind;
  const char* file;  // the image's host name
  int mount_option;  // the MOUNT command's option digit: 1 keeps the work directory current
};

class ImageWrites : public ServerTest, public ::testing::WithParamInterface<KindCase> {
 protected:
  // An image of the kind with one program "FIRST" on it, mounted by the client.
  void mount_fresh_image(const std::string& options = "1") {
    DiskImage image = it::formatted(GetParam().kind, "WRITES", "WR");
    first = program_file(0x0801, pattern_bytes(300, 1));
    ASSERT_EQ(write_image_file(image, "FIRST", cbm_prg, bytes(first), false).code, ImageCode::ok);
    it::write_bytes(image_path(), image.bytes);
    start_server();
    ASSERT_EQ(vc({"cmd", "CD_"}).output, "00,/,00,00\n");
    mount(options);
  }
  void mount(const std::string& options) {
    const std::string answer = vc({"cmd", "M" + options + ":" + GetParam().file}).output;
    ASSERT_NE(answer.find("MOUNT"), std::string::npos) << answer;
    ASSERT_EQ(answer.find("FAILED"), std::string::npos) << answer;
    ASSERT_EQ(answer.find("NOWHERE"), std::string::npos) << answer;
  }
  fs::path image_path() { return root / GetParam().file; }
  static it::Bytes bytes(const std::string& text) { return it::Bytes(text.begin(), text.end()); }

  // The image file as it is now: its BAM sound, and cbmconvert's files equal to `expected`.
  void expect_image_holds(const std::map<std::string, std::string>& expected) {
    const std::optional<DiskImage> image = load_disk_image_file();
    ASSERT_TRUE(image);
    it::expect_sound_bam(*image);
    std::string messages;
    const auto files = tools.extract(*image, &messages);
    std::map<std::string, std::string> found;
    for (const auto& [name, data] : files) found[name] = std::string(data.begin(), data.end());
    EXPECT_EQ(found.size(), expected.size()) << messages;
    for (const auto& [name, data] : expected) {
      ASSERT_TRUE(found.count(name)) << name << "\n" << messages;
      EXPECT_EQ(found[name], data) << name;
    }
  }
  std::optional<DiskImage> load_disk_image_file() {
    const it::Bytes raw = it::read_bytes(image_path());
    const auto kind = image_kind_of_size(raw.size());
    if (!kind) return std::nullopt;
    DiskImage image;
    image.kind = *kind;
    image.bytes = raw;
    return image;
  }
  std::string save(const std::string& name, const std::string& program) {
    const fs::path file = scratch / "program";
    write_file(file, program);
    return vc({"save", name, file.string()}).output;
  }
  std::string write(const std::string& name, const std::string& data) {
    const fs::path file = scratch / "data";
    write_file(file, data);
    return vc({"write", name, file.string()}).output;
  }

  it::ToolDirectory tools;
  std::string first;
};

TEST_P(ImageWrites, EveryChangeLandsInTheImage) {
  mount_fresh_image();
  const std::string game = program_file(0x1000, pattern_bytes(5000, 2));
  EXPECT_EQ(save("GAME", game), "error=0\n");
  EXPECT_EQ(vc({"status"}).output, "00, OK,00,00\n");
  expect_image_holds({{"first.prg", first}, {"game.prg", game}});

  // The listing and a LOAD show the image at once.
  EXPECT_NE(vc({"dir"}).output.find("\"GAME\""), std::string::npos);
  const std::string scores = program_file(0x1000, pattern_bytes(700, 3));
  EXPECT_EQ(save("@:GAME", scores), "error=0\n");
  expect_image_holds({{"first.prg", first}, {"game.prg", scores}});
  const fs::path loaded = scratch / "loaded";
  EXPECT_EQ(error_of(vc({"load", "GAME", "--sa", "1", "-o", loaded.string()}).output), 0);
  EXPECT_EQ(read_file(loaded), scores);

  // A sequential file written, then appended to, and read back.
  EXPECT_EQ(write("NOTES,S,W", "HELLO "), "error=0\n");
  EXPECT_EQ(write("NOTES,S,A", "WORLD"), "error=0\n");
  EXPECT_EQ(vc({"read", "NOTES,S"}).output, "HELLO WORLD\n");
  expect_image_holds({{"first.prg", first}, {"game.prg", scores}, {"notes.seq", "HELLO WORLD"}});

  EXPECT_EQ(vc({"cmd", "R:PLAY=GAME"}).output, "00, OK,00,00\n");
  EXPECT_EQ(vc({"cmd", "C:BACKUP=FIRST"}).output, "00, OK,00,00\n");
  expect_image_holds({{"first.prg", first}, {"play.prg", scores}, {"notes.seq", "HELLO WORLD"},
                      {"backup.prg", first}});
  EXPECT_EQ(vc({"cmd", "S:BACKUP"}).output.substr(0, 20), "01, FILES SCRATCHED,");
  expect_image_holds({{"first.prg", first}, {"play.prg", scores}, {"notes.seq", "HELLO WORLD"}});

  // Lock: cc1541 sees the flag; a locked file is not scratched.
  vc({"cmd", "L:FIRST"});
  int free_blocks = 0;
  const auto listed = tools.list(*load_disk_image_file(), free_blocks);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed[0].name, "first");
  EXPECT_TRUE(listed[0].locked);
  vc({"cmd", "S:FIRST"});
  expect_image_holds({{"first.prg", first}, {"play.prg", scores}, {"notes.seq", "HELLO WORLD"}});

  // V keeps every closed file; N empties the disk.
  EXPECT_EQ(vc({"cmd", "V"}).output, "00, OK,00,00\n");
  expect_image_holds({{"first.prg", first}, {"play.prg", scores}, {"notes.seq", "HELLO WORLD"}});
  EXPECT_EQ(vc({"cmd", "N:EMPTY,EM"}).output, "00, OK,00,00\n");
  expect_image_holds({});
  const std::string listing = vc({"dir"}).output;
  EXPECT_NE(listing.find("\"EMPTY"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("FIRST"), std::string::npos) << listing;
}

// Two clients with the image mounted see each other's writes.
TEST_P(ImageWrites, AnotherClientSeesTheChange) {
  mount_fresh_image();
  ASSERT_EQ(vc({"cmd", "CD_"}, {"--port", "2"}).output, "00,/,00,00\n");
  ASSERT_NE(vc({"cmd", std::string("M1:") + GetParam().file}, {"--port", "2"}).output.find("MOUNT"),
            std::string::npos);
  const std::string mine = program_file(0x0801, pattern_bytes(400, 4));
  EXPECT_EQ(save("MINE", mine), "error=0\n");
  const fs::path loaded = scratch / "loaded";
  EXPECT_EQ(error_of(vc({"load", "MINE", "--sa", "1", "-o", loaded.string()}, {"--port", "2"}).output), 0);
  EXPECT_EQ(read_file(loaded), mine);
}

// A full disk answers DISK FULL and leaves the image as it was.
TEST_P(ImageWrites, AFullDiskKeepsTheImage) {
  mount_fresh_image();
  const std::string before = read_file(image_path());
  const std::string huge = program_file(0x0801, pattern_bytes(60000, 5));
  // A program the disk cannot hold: saved again and again until it is full.
  std::string answer;
  int saved = 0;
  for (; saved < 20; ++saved) {
    answer = save("HUGE" + std::to_string(saved), huge);
    if (answer != "error=0\n") break;
  }
  ASSERT_LT(saved, 20);
  EXPECT_EQ(vc({"status"}).output, "72, DISK FULL,00,00\n");
  std::map<std::string, std::string> expected = {{"first.prg", first}};
  for (int i = 0; i < saved; ++i) expected["huge" + std::to_string(i) + ".prg"] = huge;
  expect_image_holds(expected);
  EXPECT_EQ(vc({"dir"}).output.find("HUGE" + std::to_string(saved) + "\""), std::string::npos);
  (void)before;
}

// A write-protected image (a read-only file, or mounted with option 4) changes nothing.
TEST_P(ImageWrites, AWriteProtectedImageChangesNothing) {
  mount_fresh_image("5");
  const std::string before = read_file(image_path());
  EXPECT_EQ(save("GAME", program_file(0x0801, "X")), "error=7\n");
  EXPECT_EQ(vc({"status"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(vc({"cmd", "S:FIRST"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(vc({"cmd", "N:GONE,GO"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(write("NOTES,S,W", "X"), "error=7\n");
  EXPECT_EQ(read_file(image_path()), before);
  EXPECT_NE(vc({"dir"}).output.find("FIRST"), std::string::npos);

  fs::permissions(image_path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  vc({"cmd", "CD_"});  // out of the work directory, up to the root
  ASSERT_EQ(vc({"cmd", "CD_"}).output, "00,/,00,00\n");
  mount("1");
  EXPECT_EQ(save("GAME", program_file(0x0801, "X")), "error=7\n");
  EXPECT_EQ(vc({"status"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(vc({"cmd", "R:OTHER=FIRST"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(read_file(image_path()), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageWrites,
                         ::testing::Values(KindCase{ImageKind::d64, "DISK.D64", 1},
                                           KindCase{ImageKind::d71, "DISK.D71", 1},
                                           KindCase{ImageKind::d81, "DISK.D81", 1}),
                         [](const auto& info) { return std::string(it::kind_name(info.param.kind)); });

}  // namespace
}  // namespace orbix::e2e
