// Writing into a mounted D64, D71 or D81 end to end: every change a client makes through orbix-vc lands in the image file, which cbmconvert reads back file for file.

#include <set>
#include <thread>

#include "e2e/load_save_harness.h"
#include "storage/image_file.h"
#include "storage/image_tools.h"  // the image checks the writer tests use
#include "storage/image_validate.h"

namespace orbix::e2e {
namespace {

namespace it = orbix::image_tools;

// A name as cbmconvert writes it: lower case.
std::string upper_case_free(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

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
    // cc1541 lists the same files, of the same types.
    int free_blocks = 0;
    std::set<std::string> listed, wanted;
    for (const it::ListedFile& f : tools.list(*image, free_blocks)) listed.insert(f.name + "." + f.type);
    for (const auto& [name, data] : expected) wanted.insert(name.substr(0, name.rfind('.') + 4));
    EXPECT_EQ(listed, wanted);
    EXPECT_GE(free_blocks, 0);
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

  std::string script(const std::string& lines) {
    const fs::path file = scratch / "script.txt";
    write_file(file, lines);
    return vc({"script", file.string()}).output;
  }
  // cbmconvert's files of the image file now, by name.
  std::map<std::string, std::string> image_files() {
    std::map<std::string, std::string> found;
    for (const auto& [name, data] : tools.extract(*load_disk_image_file())) found[name] = std::string(data.begin(), data.end());
    return found;
  }

  it::ToolDirectory tools;
  std::string first;
};

TEST_P(ImageWrites, EveryChangeLandsInTheImage) {
  ASSERT_NO_FATAL_FAILURE(mount_fresh_image());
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

// A block written by U2 stays in the image through the next write-back, and
// the converted files show it at once.
TEST_P(ImageWrites, ABlockWriteIsKeptByTheNextChange) {
  ASSERT_NO_FATAL_FAILURE(mount_fresh_image());
  const auto entry = find_image_file(*load_disk_image_file(), "FIRST");
  ASSERT_TRUE(entry);
  const std::string place = std::to_string(entry->first.track) + " " + std::to_string(entry->first.sector);
  // Bytes 10 and 11 of the file's first sector are bytes 8 and 9 of the file.
  EXPECT_EQ(script("open 15 15 \"\"\n"
                   "open 5 5 #\n"
                   "listen 15\n"
                   "write --text \"U1 5 0 " + place + "\\x0d\"\n"
                   "write --text \"B-P 5 10\\x0d\"\n"
                   "listen 5\n"
                   "write --text ZZ\n"
                   "listen 15\n"
                   "write --text \"U2 5 0 " + place + "\\x0d\"\n"
                   "talk 15\n"
                   "read\n"
                   "close 5\n"
                   "close 15\n"),
            "error=0\nerror=0\n00, OK,00,00\n\n");
  std::string changed = first;
  changed.replace(8, 2, "ZZ");
  const fs::path loaded = scratch / "loaded";
  EXPECT_EQ(error_of(vc({"load", "FIRST", "--sa", "1", "-o", loaded.string()}).output), 0);
  EXPECT_EQ(read_file(loaded), changed);
  const std::string other = program_file(0x0801, "OTHER");
  EXPECT_EQ(save("OTHER", other), "error=0\n");
  expect_image_holds({{"first.prg", changed}, {"other.prg", other}});
}

// An image changed on the host while it is mounted keeps that change: the
// next SAVE adds its file and takes nothing away.
TEST_P(ImageWrites, AnImageChangedOnTheHostKeepsItsFiles) {
  ASSERT_NO_FATAL_FAILURE(mount_fresh_image());
  DiskImage image = *load_disk_image_file();
  const std::string outside = program_file(0x0801, "FROM THE HOST");
  ASSERT_EQ(write_image_file(image, "OUTSIDE", cbm_prg, bytes(outside), false).code, ImageCode::ok);
  it::write_bytes(image_path(), image.bytes);
  const std::string game = program_file(0x0801, "GAME");
  EXPECT_EQ(save("GAME", game), "error=0\n");
  expect_image_holds({{"first.prg", first}, {"outside.prg", outside}, {"game.prg", game}});
  EXPECT_NE(vc({"dir"}).output.find("\"OUTSIDE\""), std::string::npos);
}

// Two clients with the image mounted see each other's writes.
TEST_P(ImageWrites, AnotherClientSeesTheChange) {
  ASSERT_NO_FATAL_FAILURE(mount_fresh_image());
  ASSERT_EQ(vc({"cmd", "CD_"}, {"--port", "2"}).output, "00,/,00,00\n");
  ASSERT_NE(vc({"cmd", std::string("M1:") + GetParam().file}, {"--port", "2"}).output.find("MOUNT"),
            std::string::npos);
  const std::string mine = program_file(0x0801, pattern_bytes(400, 4));
  EXPECT_EQ(save("MINE", mine), "error=0\n");
  const fs::path loaded = scratch / "loaded";
  EXPECT_EQ(error_of(vc({"load", "MINE", "--sa", "1", "-o", loaded.string()}, {"--port", "2"}).output), 0);
  EXPECT_EQ(read_file(loaded), mine);

  // A file the other client holds open on a channel is not scratched, and its
  // channel reads it whole after the image changed under it.
  ASSERT_EQ(vc({"open", "2", "0", "FIRST"}, {"--port", "2"}).output, "error=0\n");
  const std::string before = read_file(image_path());
  EXPECT_EQ(vc({"cmd", "S:FIRST"}).output.substr(0, 3), "60,");
  EXPECT_EQ(read_file(image_path()), before);
  EXPECT_EQ(save("MORE", mine), "error=0\n");
  const fs::path lines = scratch / "port2.txt";
  const fs::path got = scratch / "got";
  write_file(lines, "talk 2\nread -o " + got.string() + "\nclose 2\n");
  const std::string out = vc({"script", lines.string()}, {"--port", "2"}).output;
  EXPECT_EQ(read_file(got), first) << out;
}

// Once another client has mounted another image, the work directory holds
// that image's files: a SAVE of the first client goes into neither image.
TEST_P(ImageWrites, AnotherClientsMountTakesTheWorkDirectory) {
  ASSERT_NO_FATAL_FAILURE(mount_fresh_image());
  const fs::path other = root / (std::string("OTHER") + GetParam().file);
  it::write_bytes(other, it::formatted(GetParam().kind, "OTHER", "OT").bytes);
  ASSERT_EQ(vc({"cmd", "CD_"}, {"--port", "2"}).output, "00,/,00,00\n");
  const std::string answer = vc({"cmd", "M1:" + other.filename().string()}, {"--port", "2"}).output;
  ASSERT_EQ(answer.find("FAILED"), std::string::npos) << answer;
  const std::string mine = read_file(image_path()), theirs = read_file(other);
  EXPECT_EQ(save("GAME", program_file(0x0801, "X")), "error=7\n");
  EXPECT_EQ(vc({"status"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(read_file(image_path()), mine);
  EXPECT_EQ(read_file(other), theirs);
}

// A full disk answers DISK FULL and leaves the image as it was.
TEST_P(ImageWrites, AFullDiskKeepsTheImage) {
  ASSERT_NO_FATAL_FAILURE(mount_fresh_image());
  std::map<std::string, std::string> expected = {{"first.prg", first}};
  // Programs saved until the disk takes no more: the last SAVE fails and the
  // image stays byte for byte as it was before it.
  auto fill = [&](const std::string& stem, const std::string& program) {
    for (int n = 0; n < 200; ++n) {
      const std::string image_before = read_file(image_path());
      const std::string answer = save(stem + std::to_string(n), program);
      if (answer == "error=0\n") {
        expected[upper_case_free(stem) + std::to_string(n) + ".prg"] = program;
        continue;
      }
      EXPECT_EQ(answer, "error=7\n");
      EXPECT_EQ(vc({"status"}).output, "72, DISK FULL,00,00\n");
      EXPECT_EQ(read_file(image_path()), image_before);
      EXPECT_EQ(vc({"dir"}).output.find(stem + std::to_string(n) + "\""), std::string::npos);
      return n;
    }
    ADD_FAILURE() << "the disk never filled";
    return 0;
  };
  const std::string huge = program_file(0x0801, pattern_bytes(60000, 5));
  ASSERT_GT(fill("HUGE", huge), 0);
  fill("SMALL", program_file(0x0801, pattern_bytes(1000, 6)));
  expect_image_holds(expected);

  // A replace that needs more room than is left keeps the old file, in the
  // image and in what a LOAD finds.
  const std::string image_before = read_file(image_path());
  EXPECT_EQ(save("@:HUGE0", program_file(0x0801, pattern_bytes(63000, 7))), "error=7\n");
  EXPECT_EQ(vc({"status"}).output, "72, DISK FULL,00,00\n");
  EXPECT_EQ(read_file(image_path()), image_before);
  const fs::path loaded = scratch / "loaded";
  EXPECT_EQ(error_of(vc({"load", "HUGE0", "--sa", "1", "-o", loaded.string()}).output), 0);
  EXPECT_EQ(read_file(loaded), huge);
}

// A write-protected image (a read-only file, or mounted with option 4) changes nothing.
TEST_P(ImageWrites, AWriteProtectedImageChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(mount_fresh_image("5"));
  const std::string before = read_file(image_path());
  EXPECT_EQ(save("GAME", program_file(0x0801, "X")), "error=7\n");
  EXPECT_EQ(vc({"status"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(vc({"cmd", "S:FIRST"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(vc({"cmd", "N:GONE,GO"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(write("NOTES,S,W", "X"), "error=7\n");
  EXPECT_EQ(script("open 3 3 \"PARTS,L,\\x0a\"\nstatus\n"), "error=7\n26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(read_file(image_path()), before);
  EXPECT_NE(vc({"dir"}).output.find("FIRST"), std::string::npos);

  fs::permissions(image_path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  vc({"cmd", "CD_"});  // out of the work directory, up to the root
  ASSERT_EQ(vc({"cmd", "CD_"}).output, "00,/,00,00\n");
  ASSERT_NO_FATAL_FAILURE(mount("1"));
  EXPECT_EQ(save("GAME", program_file(0x0801, "X")), "error=7\n");
  EXPECT_EQ(vc({"status"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(vc({"cmd", "R:OTHER=FIRST"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(read_file(image_path()), before);
}

// Records written through a relative-file channel are in the image's relative
// file after CLOSE; a file open on a channel is not scratched.
TEST_P(ImageWrites, RelativeRecordsAndOpenFiles) {
  ASSERT_NO_FATAL_FAILURE(mount_fresh_image());
  EXPECT_EQ(script("open 15 15 \"\"\n"
                   "open 3 3 \"PARTS,L,\\x0a\"\n"
                   "listen 3\n"
                   "write --text ABCDEFGHIJ\n"
                   "listen 15\n"
                   "write --text \"P\\x63\\x03\\x00\\x01\"\n"
                   "listen 3\n"
                   "write --text THIRD\n"
                   "close 3\n"
                   "close 15\n"),
            "error=0\nerror=0\n");
  const auto files = image_files();
  std::string parts;
  for (const auto& [name, data] : files)
    if (name.rfind("parts.", 0) == 0) parts = data;
  EXPECT_EQ(parts, std::string("ABCDEFGHIJ") + "\xFF" + std::string(9, '\0') + "THIRD" + std::string(5, '\0'));
  EXPECT_EQ(script("open 15 15 \"\"\n"
                   "open 3 3 \"PARTS,L,\\x0a\"\n"
                   "listen 15\n"
                   "write --text \"P\\x63\\x03\\x00\\x01\"\n"
                   "talk 3\n"
                   "read --count 5\n"
                   "close 3\n"
                   "close 15\n"),
            "error=0\nerror=0\nTHIRD\n");

  const std::string before = read_file(image_path());
  const std::string out = script("open 2 0 \"FIRST\"\nopen 15 15 \"S:FIRST\"\ntalk 15\nread\nclose 15\nclose 2\n");
  EXPECT_NE(out.find("\n60,"), std::string::npos) << out;
  EXPECT_EQ(read_file(image_path()), before);
}

// A relative file another client is writing stays its own while the image
// changes: records written before and after another client's SAVE all reach
// the image at its CLOSE.
TEST_P(ImageWrites, ARelativeFileBeingWrittenOutlivesAnotherClientsChange) {
  ASSERT_NO_FATAL_FAILURE(mount_fresh_image());
  auto port_2 = [&](const std::string& lines) {
    const fs::path file = scratch / "port2.txt";
    write_file(file, lines);
    return vc({"script", file.string()}, {"--port", "2"}).output;
  };
  ASSERT_EQ(vc({"cmd", "CD_"}, {"--port", "2"}).output, "00,/,00,00\n");
  ASSERT_NE(vc({"cmd", std::string("M1:") + GetParam().file}, {"--port", "2"}).output.find("MOUNT"),
            std::string::npos);
  EXPECT_EQ(port_2("open 15 15 \"\"\nopen 3 3 \"PARTS,L,\\x0a\"\nlisten 3\nwrite --text ABCDEFGHIJ\n"),
            "error=0\nerror=0\n");
  const std::string other = program_file(0x0801, "OTHER");
  EXPECT_EQ(save("OTHER", other), "error=0\n");
  EXPECT_EQ(port_2("listen 15\nwrite --text \"P\\x63\\x02\\x00\\x01\"\nlisten 3\nwrite --text KLMNOPQRST\n"
                   "close 3\nclose 15\n"),
            "");
  std::string parts;
  for (const auto& [name, data] : image_files())
    if (name.rfind("parts.", 0) == 0) parts = data;
  EXPECT_EQ(parts, "ABCDEFGHIJKLMNOPQRST");
}

// A server killed at any moment of a SAVE into the image leaves the old image
// or the new one, each with a sound BAM; the next start removes what was left.
TEST_P(ImageWrites, AServerKilledDuringASaveLeavesTheOldOrTheNewImage) {
  ASSERT_NO_FATAL_FAILURE(mount_fresh_image());
  const fs::path program = scratch / "big.prg";
  const int rounds = 5;
  std::map<std::string, std::string> held = {{"first.prg", first}};
  for (int round = 1; round <= rounds; ++round) {
    const std::string bytes = program_file(0x0801, pattern_bytes(25000, 20 + round));
    write_file(program, bytes);
    const std::string name = "BIG" + std::to_string(round);
    const pid_t client = start_vc(cable, {"save", name, program.string()});
    // Killed once the save's work file holds some of the bytes, once the image
    // is being stored, or (the last round) after the client is done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool reached = false;
    int client_status = -1;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(client, &client_status, WNOHANG) == client) {
        reached = true;
        break;
      }
      if (round == rounds) continue;
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string file = e.path().filename().string();
        std::error_code ec;
        if (file.rfind(".orbix-image-", 0) == 0) reached = true;
        if (round % 2 == 1 && file.rfind(".orbix-save-", 0) == 0 && fs::file_size(e.path(), ec) >= 254u + 3000u * round)
          reached = true;
      }
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a look each millisecond
    }
    ASSERT_TRUE(reached) << "round " << round;
    server->kill_now();
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    const std::optional<DiskImage> image = load_disk_image_file();
    ASSERT_TRUE(image) << "round " << round;
    it::expect_sound_bam(*image);
    std::map<std::string, std::string> found = image_files();
    std::map<std::string, std::string> with_new = held;
    with_new[upper_case_free(name) + ".prg"] = bytes;
    EXPECT_TRUE(found == held || found == with_new) << "round " << round << ": " << found.size() << " files";
    held = found;
    // A cable of its own for the new server: the killed client left its last
    // exchange half done on the old one.
    cable = scratch / ("cable" + std::to_string(round));
    start_server();
    for (const auto& e : fs::recursive_directory_iterator(root))
      EXPECT_EQ(e.path().filename().string().rfind(".orbix-image-", 0), std::string::npos) << e.path();
    vc({"cmd", "CD_"});
    vc({"cmd", "CD_"});
    ASSERT_NO_FATAL_FAILURE(mount("1"));
  }
}

// A 40-track D64 (which cbmconvert cannot read) takes a SAVE and a scratch;
// the writer's own reader and the BAM check look at the result.
TEST_F(ServerTest, AFortyTrackImageTakesWrites) {
  DiskImage image = it::formatted(ImageKind::d64_40, "FORTY", "FT");
  const std::string old_file = program_file(0x0801, pattern_bytes(100, 8));
  ASSERT_EQ(write_image_file(image, "OLD", cbm_prg, it::Bytes(old_file.begin(), old_file.end()), false).code,
            ImageCode::ok);
  it::write_bytes(root / "FORTY.D64", image.bytes);
  start_server();
  ASSERT_EQ(vc({"cmd", "CD_"}).output, "00,/,00,00\n");
  ASSERT_EQ(vc({"cmd", "M1:FORTY.D64"}).output.find("FAILED"), std::string::npos);
  const std::string game = program_file(0x0801, pattern_bytes(20000, 9));
  write_file(scratch / "game", game);
  EXPECT_EQ(vc({"save", "GAME", (scratch / "game").string()}).output, "error=0\n");
  EXPECT_EQ(vc({"cmd", "S:OLD"}).output.substr(0, 20), "01, FILES SCRATCHED,");
  DiskImage stored;
  stored.kind = ImageKind::d64_40;
  stored.bytes = it::read_bytes(root / "FORTY.D64");
  ASSERT_EQ(stored.bytes.size(), image.bytes.size());
  it::expect_sound_bam(stored);
  EXPECT_FALSE(find_image_file(stored, "OLD"));
  const auto entry = find_image_file(stored, "GAME");
  ASSERT_TRUE(entry);
  const auto bytes = read_image_file(stored, *entry);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), game);
}

// An image mounted by LOAD takes writes as one mounted by the MOUNT command.
TEST_F(ServerTest, AnImageMountedByLoadTakesASave) {
  it::write_bytes(root / "GAMES.D64", it::formatted(ImageKind::d64, "GAMES", "GA").bytes);
  start_server();
  ASSERT_EQ(vc({"cmd", "CD_"}).output, "00,/,00,00\n");
  const ProcessResult mounted = vc({"load", "GAMES.D64"}, {"--transcript"});
  ASSERT_NE(mounted.output.find("VOLUME MOUNTED"), std::string::npos) << mounted.output;
  const std::string game = program_file(0x0801, pattern_bytes(3000, 7));
  write_file(scratch / "game", game);
  EXPECT_EQ(vc({"save", "HISCORE", (scratch / "game").string()}).output, "error=0\n");
  DiskImage stored;
  stored.kind = ImageKind::d64;
  stored.bytes = it::read_bytes(root / "GAMES.D64");
  it::expect_sound_bam(stored);
  const auto entry = find_image_file(stored, "HISCORE");
  ASSERT_TRUE(entry);
  const auto bytes = read_image_file(stored, *entry);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), game);
}

// A mounted Zip-Code set is read-only: its image is gone once converted.
TEST_F(ServerTest, AMountedZipCodeSetIsReadOnly) {
  DiskImage image = it::formatted(ImageKind::d64, "ZIPPED", "ZP");
  const std::string file = program_file(0x0801, pattern_bytes(500, 6));
  ASSERT_EQ(write_image_file(image, "FIRST", cbm_prg, it::Bytes(file.begin(), file.end()), false).code, ImageCode::ok);
  fs::create_directories(scratch / "zip");
  it::write_bytes(scratch / "zip" / "disk.d64", image.bytes);
  ASSERT_EQ(run_process({"/bin/sh", "-c", "cd '" + (scratch / "zip").string() + "' && disk2zip disk.d64 GAMES"}).exit_code,
            0);
  for (int k = 1; k <= 4; ++k)
    write_file(root / (std::to_string(k) + "!GAMES"), read_file(scratch / "zip" / (std::to_string(k) + "!GAMES")));
  start_server();
  ASSERT_EQ(vc({"cmd", "CD_"}).output, "00,/,00,00\n");
  const std::string mounted = vc({"cmd", "M1:1!GAMES"}).output;
  ASSERT_EQ(mounted.find("FAILED"), std::string::npos) << mounted;
  write_file(scratch / "game", program_file(0x0801, "X"));
  EXPECT_EQ(vc({"save", "GAME", (scratch / "game").string()}).output, "error=7\n");
  EXPECT_EQ(vc({"status"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(vc({"cmd", "S:FIRST"}).output, "26, WRITE PROTECT ON,00,00\n");
  const fs::path loaded = scratch / "loaded";
  EXPECT_EQ(error_of(vc({"load", "FIRST", "--sa", "1", "-o", loaded.string()}).output), 0);
  EXPECT_EQ(read_file(loaded), file);
}

// A server with its own configuration: the clients' class and an archiver.
class ConfiguredServer : public ServerTest {
 protected:
  void install(const std::string& default_class) {
    const fs::path orbix = root / "ORBIX";
    fs::create_directories(orbix / "D64");
    fs::create_directories(orbix / "TEMP");
    for (const char* name : {"ORBIX.MDF", "ORBIX.OPC"})
      fs::copy_file(fs::path(ORBIX_SOURCE_DIR) / "data" / name, orbix / name);
    write_file(orbix / "ORBIX.INI",
               "[VIRTUAL MEMORY]\r\nC:\\ORBIX\\VIRTMEM.DAT\r\n"
               "[PREFERENCES]\r\nCURRENT DIRECTORY=\\\r\nTEMP PATH=C:\\ORBIX\\TEMP\\\r\n"
               "D64 PATH=C:\\ORBIX\\D64\\\r\n"
               "[SECURITY]\r\nDEFAULTCLASS=" + default_class + "\r\n"
               "[ARCHIVERS]\r\nTAR /usr/bin/tar -xf @ -C %\r\n");
    write_file(orbix / "ORBIX.USR", "# users\r\n");
    start_server();
  }
};

// A visitor's change of a mounted image is refused as write-protected.
TEST_F(ConfiguredServer, AVisitorDoesNotWriteIntoTheImage) {
  DiskImage image = it::formatted(ImageKind::d64, "VISIT", "VI");
  const std::string file = program_file(0x0801, "HELLO");
  ASSERT_EQ(write_image_file(image, "FIRST", cbm_prg, it::Bytes(file.begin(), file.end()), false).code, ImageCode::ok);
  it::write_bytes(root / "DISK.D64", image.bytes);
  install("VISITOR");
  ASSERT_EQ(vc({"cmd", "M1:DISK.D64"}).output.find("FAILED"), std::string::npos);
  const std::string before = read_file(root / "DISK.D64");
  write_file(scratch / "game", program_file(0x0801, "X"));
  EXPECT_EQ(vc({"save", "GAME", (scratch / "game").string()}).output, "error=7\n");
  EXPECT_EQ(vc({"status"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(vc({"cmd", "S:FIRST"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(vc({"cmd", "V"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(read_file(root / "DISK.D64"), before);
}

// A mounted archive is read-only: nothing is written among its files.
TEST_F(ConfiguredServer, AMountedArchiveIsReadOnly) {
  write_file(scratch / "pack" / "HELLO.PRG", program_file(0x0801, "HELLO"));
  ASSERT_EQ(run_process({"/usr/bin/tar", "-cf", (root / "PACK.TAR").string(), "-C", (scratch / "pack").string(),
                         "HELLO.PRG"}).exit_code, 0);
  install("HIGH");
  const std::string mounted = vc({"cmd", "M1:PACK.TAR"}).output;
  ASSERT_NE(mounted.find("MOUNT"), std::string::npos) << mounted;
  ASSERT_EQ(mounted.find("FAILED"), std::string::npos) << mounted;
  write_file(scratch / "game", program_file(0x0801, "X"));
  EXPECT_EQ(vc({"save", "GAME", (scratch / "game").string()}).output, "error=7\n");
  EXPECT_EQ(vc({"status"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_EQ(vc({"cmd", "S:HELLO*"}).output, "26, WRITE PROTECT ON,00,00\n");
  EXPECT_TRUE(fs::exists(root / "ORBIX" / "D64" / "HELLO.PRG"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageWrites,
                         ::testing::Values(KindCase{ImageKind::d64, "DISK.D64", 1},
                                           KindCase{ImageKind::d71, "DISK.D71", 1},
                                           KindCase{ImageKind::d81, "DISK.D81", 1}),
                         [](const auto& info) { return std::string(it::kind_name(info.param.kind)); });

}  // namespace
}  // namespace orbix::e2e
