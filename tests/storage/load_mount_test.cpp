// Mounting by LOAD: an image found by a pattern, the listing of the mounted disk, archives unpacked by unzip.
#include <gtest/gtest.h>

#include <algorithm>

#include "storage/archivers.h"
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

struct ListedEntry {
  int blocks = 0;
  std::string name, type;
  bool operator==(const ListedEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ListedEntry& e) {
  return out << e.blocks << " \"" << e.name << "\" " << e.type;
}

struct LoadMount : ::testing::Test {
  ImageFixture f;

  // The entry lines of a listing loaded into the client: blocks, name and type.
  std::vector<ListedEntry> listing() {
    std::vector<ListedEntry> entries;
    uint16_t address = 0x0801;
    for (int guard = 0; vc::peek_word(f.machine, address) != 0 && guard < 400; ++guard) {
      std::string text;
      for (uint16_t p = address + 4; f.machine.memory[p] != 0; ++p) text += static_cast<char>(f.machine.memory[p]);
      const size_t open = text.find('"'), close = text.find("\":");
      if (open != std::string::npos && close != std::string::npos && text[0] != '\x12') {
        ListedEntry e;
        e.blocks = vc::peek_word(f.machine, address + 2);
        e.name = text.substr(open + 1, close - open - 1);
        const size_t type = text.find_first_not_of(' ', close + 2);
        e.type = type == std::string::npos ? "" : text.substr(type);
        entries.push_back(e);
      }
      address = vc::peek_word(f.machine, address);
    }
    return entries;
  }
};

TEST_F(LoadMount, PatternMountsTheFoundImageAndListsItInDiskOrder) {
  std::vector<DiskFile> files;
  for (int i = 0; i < 52; ++i) {
    DiskFile file{"NAME " + std::to_string(51 - i), program_bytes(static_cast<size_t>(20 + 63 * i), 5u + i), {}};
    if (i == 3) file.options = {"-P"};
    if (i == 4) file.options = {"-T", "SEQ"};
    if (i == 7) file.options = {"-O"};
    files.push_back(file);
  }
  f.make_image(f.root / "GAMES.D64", files);
  f.load("GAM*.D64");
  EXPECT_NE(f.machine.screen.find("MOUNTING VOLUME"), std::string::npos) << f.machine.screen;
  EXPECT_NE(f.machine.screen.find("VOLUME MOUNTED"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.root / "GAM*.D64"));
  EXPECT_EQ(f.s.clients[1].current_directory, "\\WORK");
  // The sector file is the image that was mounted.
  EXPECT_EQ(f.dos->open_path(71), "C:\\GAMES.D64");
  EXPECT_EQ(f.s.clients[1].mount.drive_model, 1541);

  std::vector<ListedEntry> expected;
  for (const DiskEntry& e : read_directory(read_bytes(f.root / "GAMES.D64"), 91392)) {
    if (e.type < 128) continue;
    const std::string type = (e.type & 7) == 1 ? "SEQ" : "PRG";
    // The blocks of the data after the load address, as for a saved file.
    const auto same_name = [&](const DiskFile& file) { return file.name == e.name; };
    const size_t size = std::find_if(files.begin(), files.end(), same_name)->bytes.size();
    expected.push_back({static_cast<int>((size - 2 + 253) / 254), e.name, type + ((e.type & 64) ? "<" : "")});
  }
  f.load("$");
  const auto listed = listing();
  ASSERT_EQ(listed.size(), expected.size());
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], expected[i]) << i;
}

TEST_F(LoadMount, WithoutWorkDirectoryNothingIsWritten) {
  f.make_image(f.root / "GAMES.D64", {{"ONE", program_bytes(10, 1), {}}});
  f.s.settings.d64_path.clear();
  f.load("GAMES.D64");
  EXPECT_NE(f.machine.screen.find("MUST SPECIFY 'D64 TEMP' IN ORBIX.INI"), std::string::npos) << f.machine.screen;
  f.load("1!GAMES");
  EXPECT_FALSE(fs::exists(f.root / "FOO.D64"));
  EXPECT_EQ(f.s.clients[1].current_directory, "\\");
}

// A configured work directory that is missing: the LOAD of an image or an
// archive fails and nothing is mounted or written.
TEST_F(LoadMount, MissingWorkDirectoryFailsTheLoad) {
  f.make_image(f.root / "GAMES.D64", {{"ONE", program_bytes(10, 1), {}}});
  write_bytes(f.root / "PACK.ZIP", {'P', 'K'});
  f.s.settings.archivers = {{"ZIP", "true @ %"}};
  f.s.settings.d64_path = "C:\\NOPE\\";
  for (const std::string name : {"GAMES.D64", "PACK.ZIP"}) {
    f.machine.screen.clear();
    f.load(name);
    EXPECT_EQ(*f.peer->decoder.reply, 4) << name;
    EXPECT_EQ(f.status(), "11, MOUNT FAILED,62,00") << name;
    EXPECT_EQ(f.machine.screen.find("MOUNTED"), std::string::npos) << f.machine.screen;
    EXPECT_EQ(f.s.clients[1].current_directory, "\\") << name;
  }
  EXPECT_FALSE(fs::exists(f.root / "NOPE"));
}

// Mounting one archive over another: the work directory holds the new
// archive's files only, and a file that keeps its host name but changed its
// contents is seen anew (the cache is told).
TEST_F(LoadMount, ArchiveOverArchiveShowsOnlyTheNewFiles) {
  f.s.settings.archivers = {{"ZIP", "unzip -o -qq @ -d %"}};
  const auto make_zip = [&](const std::string& zip, const std::vector<std::pair<std::string, Bytes>>& members) {
    std::vector<std::string> argv = {"zip", "-q", "made.zip"};
    fs::remove(f.tool_directory / "made.zip");
    for (const auto& [name, bytes] : members) {
      write_bytes(f.tool_directory / name, bytes);
      argv.push_back(name);
    }
    ASSERT_EQ(f.run_tool(argv), 0);
    fs::copy_file(f.tool_directory / "made.zip", f.root / zip, fs::copy_options::overwrite_existing);
    for (const auto& [name, bytes] : members) fs::remove(f.tool_directory / name);
  };
  OrbHeader header;
  header.type_code = 0x80 | 1;  // SEQ, closed
  header.load_address = 0x4241;
  header.length = 8;
  header.name = "ORBSEQ";
  const OrbHeaderBlock block = build_orb_header(header);
  Bytes orb(block.begin(), block.end());
  for (char c : std::string("ABSEQDATA1")) orb.push_back(static_cast<uint8_t>(c));
  make_zip("ARC.ZIP", {{"GOOD.PRG", program_bytes(100, 1)}, {"OLD.PRG", program_bytes(50, 2)}});
  make_zip("ARC2.ZIP", {{"GOOD.PRG", orb}});

  mount_command(f.s, "M1ARC.ZIP");
  ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  f.load("$");  // the cache learns ARC's files
  auto names = [&] {
    std::vector<std::string> out;
    for (const ListedEntry& e : listing()) out.push_back(e.name + " " + e.type);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"GOOD.PRG PRG", "OLD.PRG PRG"}))
      << ::testing::PrintToString(names());

  f.dos->change_directory("\\");
  f.s.clients[1].current_directory = "\\";
  mount_command(f.s, "M1ARC2.ZIP");
  ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  f.machine = vc::power_on(vc::MachineKind::c64);
  f.load("$");
  EXPECT_EQ(names(), (std::vector<std::string>{"ORBSEQ SEQ"})) << ::testing::PrintToString(names());
  f.load("ORBSEQ", 1);
  EXPECT_EQ(*f.peer->decoder.reply, 0);
  EXPECT_EQ(f.machine.memory[0x4241], 'S');
}

TEST(ArchiverTemplate, WordsFirstThenTheMarks) {
  using Words = std::vector<std::string>;
  struct Case {
    std::string template_text, archive, directory;
    Words words;
  };
  const Case cases[] = {
      {"UNPACK @ %", "C:\\X\\GAMES.ZIP", "D:\\TMP\\", {"UNPACK", "C:\\X\\GAMES.ZIP", "D:\\TMP\\"}},
      {"unzip  -qq @ -d%", "/a b/x;rm -rf ~.zip", "/w", {"unzip", "-qq", "/a b/x;rm -rf ~.zip", "-d/w"}},
      {"lha x @@", "$(id)`id`", "/w", {"lha", "x", "$(id)`id`$(id)`id`"}},
      {"", "a", "b", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(expand_archiver_template(c.template_text, c.archive, c.directory), c.words) << c.template_text;
}

// The archiver runs as a program with host paths: the archive, and a directory of
// its own that is gone afterwards; the console shows the command.
TEST_F(LoadMount, ArchiverRunsWithHostPathsInADirectoryOfItsOwn) {
  RecordingShell shell;
  f.s.platform.shell = &shell;
  f.s.settings.archivers = {{"lzh", "unpack -x @ %"}};
  f.s.headless = true;
  write_bytes(f.root / "GAMES" / "PACK.LZH", {'L', 'Z'});
  mount_command(f.s, "M1\\GAMES\\PACK.LZH");
  EXPECT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  ASSERT_EQ(shell.runs.size(), 1u);
  const auto& argv = shell.runs[0];
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[0], "unpack");
  EXPECT_EQ(argv[1], "-x");
  EXPECT_TRUE(fs::equivalent(argv[2], f.root / "GAMES" / "PACK.LZH")) << argv[2];
  EXPECT_FALSE(fs::exists(argv[3]));  // made for the run, removed after it
  EXPECT_EQ(fs::path(argv[3]).filename().string().rfind("orbix-archive-", 0), 0u);
  const std::string shown = argv[0] + " " + argv[1] + " " + argv[2] + " " + argv[3];
  EXPECT_NE(std::find(f.text.lines.begin(), f.text.lines.end(), shown), f.text.lines.end());
}

// A ZIP of program files unpacked by Debian's unzip; file names with shell
// metacharacters reach it as one argument and run nothing else.
TEST_F(LoadMount, ArchivesUnpackedByUnzip) {
  f.s.settings.archivers = {{"ZIP", "unzip -o -qq @ -d %"}};
  const Bytes first = program_bytes(300, 1), second = program_bytes(1000, 2);
  write_bytes(f.tool_directory / "FIRST.PRG", first);
  write_bytes(f.tool_directory / "SECOND.PRG", second);
  const std::vector<std::string> names = {"GAMES.ZIP", "A;TOUCH X.ZIP", "A$(TOUCH Y).ZIP", "`TOUCH Z`.ZIP"};
  for (const std::string& name : names) {
    fs::remove(f.tool_directory / "made.zip");
    ASSERT_EQ(f.run_tool({"zip", "-q", "made.zip", "FIRST.PRG", "SECOND.PRG"}), 0);
    fs::copy_file(f.tool_directory / "made.zip", f.root / name, fs::copy_options::overwrite_existing);
    for (const auto& e : fs::directory_iterator(f.root / "WORK")) fs::remove(e.path());
    f.dos->change_directory("\\");
    f.s.clients[1].current_directory = "\\";
    f.load(name);
    EXPECT_NE(f.machine.screen.find("MOUNTING ARCHIVE"), std::string::npos) << name;
    EXPECT_EQ(f.s.clients[1].current_directory, "\\WORK") << name;
    EXPECT_EQ(read_bytes(f.root / "WORK" / "FIRST.PRG"), first) << name;
    EXPECT_EQ(read_bytes(f.root / "WORK" / "SECOND.PRG"), second) << name;
  }
  for (const char* made : {"X", "Y", "Z", "TOUCH"}) {
    EXPECT_FALSE(fs::exists(f.root / made)) << made;
    EXPECT_FALSE(fs::exists(f.tool_directory / made)) << made;
    EXPECT_FALSE(fs::exists(fs::current_path() / made)) << made;
  }
}

// Member names that climb out or are absolute stay inside the run's own directory.
TEST_F(LoadMount, ArchiveMembersStayInsideTheWorkDirectory) {
  f.s.settings.archivers = {{"ZIP", "unzip -o -qq @ -d %"}};
  // A ZIP with the member names "../ESCAPE.PRG", "/ABSOLUTE.PRG" and "GOOD.PRG", built by hand.
  auto member = [](const std::string& name, const std::string& data, uint32_t crc, Bytes& central, uint32_t at) {
    Bytes local = {'P', 'K', 3, 4, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto le32 = [](Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto le16 = [](Bytes& b, uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); };
    le32(local, crc);
    le32(local, static_cast<uint32_t>(data.size()));
    le32(local, static_cast<uint32_t>(data.size()));
    le16(local, static_cast<uint16_t>(name.size()));
    le16(local, 0);
    local.insert(local.end(), name.begin(), name.end());
    local.insert(local.end(), data.begin(), data.end());
    Bytes c = {'P', 'K', 1, 2, 20, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    le32(c, crc);
    le32(c, static_cast<uint32_t>(data.size()));
    le32(c, static_cast<uint32_t>(data.size()));
    le16(c, static_cast<uint16_t>(name.size()));
    for (int i = 0; i < 8; ++i) c.push_back(0);
    le32(c, 0);
    le32(c, at);
    c.insert(c.end(), name.begin(), name.end());
    central.insert(central.end(), c.begin(), c.end());
    return local;
  };
  // CRC-32 of "data".
  auto crc32 = [](const std::string& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char ch : data) {
      crc ^= ch;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
  };
  Bytes zip, central;
  const std::vector<std::string> members = {"../ESCAPE.PRG", "/ABSOLUTE.PRG", "GOOD.PRG"};
  for (const std::string& name : members) {
    Bytes local = member(name, "data", crc32("data"), central, static_cast<uint32_t>(zip.size()));
    zip.insert(zip.end(), local.begin(), local.end());
  }
  const uint32_t central_at = static_cast<uint32_t>(zip.size());
  zip.insert(zip.end(), central.begin(), central.end());
  Bytes end = {'P', 'K', 5, 6, 0, 0, 0, 0, 3, 0, 3, 0};
  for (int i = 0; i < 4; ++i) end.push_back(static_cast<uint8_t>(central.size() >> (8 * i)));
  for (int i = 0; i < 4; ++i) end.push_back(static_cast<uint8_t>(central_at >> (8 * i)));
  end.insert(end.end(), {0, 0});
  zip.insert(zip.end(), end.begin(), end.end());
  write_bytes(f.root / "EVIL.ZIP", zip);

  f.load("EVIL.ZIP");
  EXPECT_TRUE(fs::exists(f.root / "WORK" / "GOOD.PRG"));
  EXPECT_FALSE(fs::exists(f.root / "ESCAPE.PRG"));
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "ESCAPE.PRG"));
  EXPECT_FALSE(fs::exists("/ABSOLUTE.PRG"));
}

}  // namespace
}  // namespace orbix
