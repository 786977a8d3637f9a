// Mounted images of every kind compared with an independent extraction (cbmconvert): files, lengths, loads, listings; sizes that fit no image.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "config/text_values.h"
#include "storage/disk_image.h"
#include "storage/disk_mount.h"
#include "drive/channel_fixture.h"
#include "storage/file_info_cache.h"
#include "storage/image_fixture.h"
#include "storage/orb_container.h"

namespace orbix {
namespace {

using image_testing::Bytes;
using image_testing::DiskFile;
using image_testing::ImageFixture;
using image_testing::program_bytes;
using image_testing::read_bytes;
using image_testing::write_bytes;
namespace fs = std::filesystem;

// Sizes around the sector boundaries: 254 data bytes a sector.
std::vector<size_t> boundary_sizes() { return {1, 2, 3, 253, 254, 255, 256, 507, 508, 509, 700}; }

std::vector<DiskFile> files_of_sizes(const std::string& stem, const std::vector<size_t>& sizes, unsigned seed) {
  std::vector<DiskFile> files;
  for (size_t i = 0; i < sizes.size(); ++i)
    files.push_back({stem + std::to_string(i), program_bytes(sizes[i], seed + static_cast<unsigned>(i)), {}});
  return files;
}

struct ImageCase {
  std::string what;
  std::string image;          // PC name of the image
  std::vector<DiskFile> files;
  std::vector<std::string> global_options;  // cc1541 options before the files
  bool extractable = true;    // cbmconvert reads the kind (it has no 40-track D64s)
  size_t header_offset;       // of the header sector in the image
  std::string listed_name;    // the header line: disk name and ID field
  std::string listed_id;
  std::string far_file;       // a file that must lie on the far tracks; "" for none
  int far_track = 0;
};

std::vector<ImageCase> image_cases() {
  std::vector<ImageCase> cases;
  {
    // A full 35-track disk: 143 files, the directory track's every sector.
    std::vector<size_t> sizes = boundary_sizes();
    while (sizes.size() < 143) sizes.push_back(2 + (sizes.size() * 97) % 1100);
    cases.push_back({"full D64", "FULL.D64", files_of_sizes("f", sizes, 1), {}, true, 91392,
                     "FULL DISK" + std::string(7, '\xA0'), "AB   ", "", 0});
  }
  {
    // 40 tracks: a file restricted to track 36 on.
    auto files = files_of_sizes("t", boundary_sizes(), 200);
    files.push_back({"far", program_bytes(3000, 77), {"-r", "36"}});
    cases.push_back({"40-track D64", "FORTY.D64", files, {"-4"}, false, 91392,
                     "FORTY" + std::string(11, '\xA0'), "AB   ", "far", 36});
  }
  {
    auto files = files_of_sizes("s", boundary_sizes(), 300);
    files.push_back({"side2", program_bytes(9000, 78), {"-r", "40"}});
    cases.push_back({"D71 with a file on side 2", "SIDES.D71", files, {}, true, 91392,
                     "SIDES" + std::string(11, '\xA0'), "AB   ", "side2", 40});
  }
  {
    // 160 entries: the directory runs past sector 20 of track 40.
    std::vector<size_t> sizes = boundary_sizes();
    while (sizes.size() < 160) sizes.push_back(2 + (sizes.size() * 131) % 2000);
    cases.push_back({"D81 with a long directory", "LONG.D81", files_of_sizes("d", sizes, 400), {}, true,
                     40 * 39 * 256, "LONG" + std::string(12, '\xA0'), "AB   ", "", 0});
  }
  return cases;
}

struct ImageVolumes : ::testing::Test {
  ImageFixture f;

  void make(const ImageCase& c) {
    std::vector<DiskFile> files = c.files;
    files.front().options.insert(files.front().options.begin(), c.global_options.begin(), c.global_options.end());
    std::string disk_name = c.listed_name.substr(0, c.listed_name.find('\xA0'));
    f.make_image(f.root / "IMAGES" / c.image, files, disk_name);
  }

  // The files cbmconvert extracts from the image, by the disk's name for them.
  std::map<std::string, Bytes> extract(const ImageCase& c) {
    std::map<std::string, Bytes> out;
    if (!c.extractable) {
      for (const DiskFile& file : c.files) out[upper_case(file.name)] = file.bytes;
      return out;
    }
    const fs::path dir = f.root / "EXTRACT" / c.image;
    fs::create_directories(dir);
    const std::vector<std::string> argv = {"cbmconvert", "-N", "-d", (f.root / "IMAGES" / c.image).string()};
    EXPECT_EQ(f.tools->run_program(argv, dir), 0) << c.what;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().stem().string();
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      out[name] = read_bytes(entry.path());
    }
    return out;
  }

  // The client's listing after LOAD "$": the header line's text, then each entry as "blocks name type".
  std::vector<std::string> listing() {
    std::vector<std::string> lines;
    uint16_t address = 0x0801;
    for (int guard = 0; vc::peek_word(f.machine, address) != 0 && guard < 400; ++guard) {
      std::string text;
      for (uint16_t p = address + 4; f.machine.memory[p] != 0; ++p) text += static_cast<char>(f.machine.memory[p]);
      lines.push_back(std::to_string(vc::peek_word(f.machine, address + 2)) + " " + text);
      address = vc::peek_word(f.machine, address);
    }
    return lines;
  }
};

// Every file of the volume is the file the disk holds, byte for byte; its length
// counts the data after the load address; a load ends after its last byte; the
// listing shows the disk's name and ID and every file.
TEST_F(ImageVolumes, EveryKindMatchesTheIndependentExtraction) {
  for (const ImageCase& c : image_cases()) {
    SCOPED_TRACE(c.what);
    make(c);
    const Bytes image = read_bytes(f.root / "IMAGES" / c.image);
    if (!c.far_file.empty()) {
      // The case holds what it claims: the far file begins on the far tracks.
      const auto entries = image_testing::read_directory(image, c.header_offset);
      const auto far = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& e) { return e.name == upper_case(c.far_file); });
      ASSERT_NE(far, entries.end());
      const size_t at = c.header_offset + 256 * static_cast<size_t>(far->sector) + 32 * far->index;
      EXPECT_GE(image[at + 3], c.far_track);
    }
    const std::map<std::string, Bytes> extracted = extract(c);
    ASSERT_EQ(extracted.size(), c.files.size());

    f.dos->change_directory("\\");
    f.s.clients[1].current_directory = "\\";
    mount_command(f.s, "M1\\IMAGES\\" + c.image);  // the volume stays current
    ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");

    std::map<std::string, fs::path> orb_of;
    for (const auto& entry : fs::directory_iterator(f.root / "WORK")) {
      if (entry.path().filename().string().rfind("T18S", 0) != 0) continue;
      const Bytes bytes = read_bytes(entry.path());
      const auto header = parse_orb_header(bytes.data(), bytes.size());
      ASSERT_TRUE(header) << entry.path();
      const auto original = extracted.find(header->name);
      ASSERT_NE(original, extracted.end()) << header->name;
      EXPECT_EQ(Bytes(bytes.begin() + 254, bytes.end()), original->second) << header->name;
      EXPECT_EQ(header->length, original->second.size() - std::min<size_t>(2, original->second.size()))
          << header->name;
      orb_of[header->name] = entry.path();
    }
    EXPECT_EQ(orb_of.size(), extracted.size());

    // Loads by the disk's names, to each file's own address.
    for (const std::string name : {"F2", "T10", "FAR", "S2", "SIDE2", "D10"}) {
      const auto original = extracted.find(name);
      if (original == extracted.end()) continue;
      const Bytes& bytes = original->second;
      f.machine = vc::power_on(vc::MachineKind::c64);
      f.load(name, 1);
      ASSERT_EQ(*f.peer->decoder.reply, 0) << name;
      const uint16_t load = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
      EXPECT_EQ(vc::peek_word(f.machine, f.machine.layout.x_return), load + bytes.size() - 2) << name;
      EXPECT_TRUE(std::equal(bytes.begin() + 2, bytes.end(), f.machine.memory.begin() + load)) << name;
    }

    f.machine = vc::power_on(vc::MachineKind::c64);
    f.load("$");
    const std::vector<std::string> lines = listing();
    ASSERT_EQ(lines.size(), c.files.size() + 3);
    EXPECT_EQ(lines.front(), "0 \x12\"" + c.listed_name + "\" " + c.listed_id);
    for (const std::string& line : lines) EXPECT_EQ(line.find('\0'), std::string::npos);
    for (const DiskFile& file : c.files) {
      const std::string name = upper_case(file.name);
      const std::string blocks = std::to_string((file.bytes.size() - std::min<size_t>(2, file.bytes.size()) + 253) / 254);
      const bool listed = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind(blocks + " ", 0) == 0 && line.find("\"" + name + "\"") != std::string::npos &&
               line.ends_with(" PRG");
      });
      EXPECT_TRUE(listed) << name << " with " << blocks << " blocks";
    }
  }
}

// A file whose size fits no image of its kind is refused, and the volume
// mounted before stays as it was.
TEST_F(ImageVolumes, SizesThatFitNoImageAreRefused) {
  f.make_image(f.root / "GOOD.D64", {{"KEEP", program_bytes(300, 5), {}}});
  mount_command(f.s, "M0GOOD.D64");
  ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  const Bytes good = read_bytes(f.root / "GOOD.D64");
  struct SizeCase {
    const char* name;
    size_t size;
    bool fits;
  };
  const SizeCase cases[] = {
      {"EMPTY.D64", 0, false},    {"SHORT.D64", 174847, false}, {"LONG.D64", 174849, false},
      {"ERRORS.D64", 175531, true}, {"FORTY.D64", 196608, true}, {"FORTYERR.D64", 197376, true},
      {"HALF.D71", 174848, false}, {"SIDES.D71", 349696, true},  {"SIDESERR.D71", 351062, true},
      {"SMALL.D81", 174848, false}, {"BIG.D81", 819200, true},   {"BIGERR.D81", 822400, true},
      {"NONE.DHD", 256, false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(c.size, 0);
    std::copy_n(good.begin(), std::min(good.size(), bytes.size()), bytes.begin());
    write_bytes(f.root / c.name, bytes);
    f.dos->change_directory("\\");
    f.s.clients[1].current_directory = "\\";
    mount_command(f.s, std::string("M0") + c.name);
    if (c.fits) {
      EXPECT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
      mount_command(f.s, "M0\\GOOD.D64");
      continue;
    }
    EXPECT_EQ(f.status(), "11, MOUNT FAILED,62,00");
    EXPECT_EQ(f.s.clients[1].mount.drive_model, 0);
    EXPECT_TRUE(fs::exists(f.root / "WORK" / "VOLUME.ORB"));
    EXPECT_TRUE(fs::exists(f.root / "WORK" / "T18S1E0.ORB"));
  }
  // By LOAD too: the client's load fails and nothing is mounted.
  f.dos->change_directory("\\");
  f.s.clients[1].current_directory = "\\";
  f.load("EMPTY.D64");
  EXPECT_EQ(*f.peer->decoder.reply, 4);
  EXPECT_EQ(f.status(), "11, MOUNT FAILED,62,00");
  EXPECT_EQ(f.machine.screen.find("VOLUME MOUNTED"), std::string::npos);
}

// A volume header that is empty or cut short lists as blanks, never as zero bytes
// (BASIC would end the line at the first).
TEST_F(ImageVolumes, ShortVolumeHeaderListsAsBlanks) {
  for (size_t size : {0, 20, 150}) {
    SCOPED_TRACE(size);
    Bytes header(size, 0);
    write_bytes(f.root / "VOL" / "VOLUME.ORB", header);
    f.dos->change_directory("\\VOL");
    f.s.clients[1].current_directory = "\\VOL";
    f.machine = vc::power_on(vc::MachineKind::c64);
    f.load("$");
    const std::vector<std::string> lines = listing();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "0 \x12\"" + std::string(16, ' ') + "\" " + std::string(5, ' '));
  }
}

// A relative file of a mounted image keeps its record length and reads by records.
TEST(ImageRelativeFile, ReadsByRecords) {
  testing_drive::ChannelFixture f;
  create_file_info_cache(f.s, 128);
  std::unique_ptr<Shell> tools = make_host_shell();
  fs::create_directories(f.root / "WORK");
  f.s.settings.d64_path = "C:\\WORK\\";
  std::string records;
  for (int i = 0; i < 30; ++i) records += std::string(10, static_cast<char>('A' + i % 26));
  const fs::path tool_dir = f.root / "TOOLS";
  fs::create_directories(tool_dir);
  f.host_write("TOOLS/recs", records);
  ASSERT_EQ(tools->run_program({"cc1541", "-q", "-n", "rel", "-i", "ab", "-T", "REL", "-f", "recs", "-w",
                                (tool_dir / "recs").string(), (tool_dir / "rel.d64").string()},
                               tool_dir),
            0);
  Bytes image = read_bytes(tool_dir / "rel.d64");
  // The tool leaves the record length 0: the entry gets 10, as a drive writes it.
  const size_t entry = 91392 + 256 * image[91392 + 1];
  ASSERT_EQ(image[entry + 2], 0x84);
  image[entry + 0x17] = 10;
  write_bytes(f.root / "REL.D64", image);

  mount_command(f.s, "M1REL.D64");
  ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
  ASSERT_EQ(f.open(3, 2, "RECS"), 0);
  EXPECT_EQ(f.s.clients[1].channels[1].record_length, 10);
  ASSERT_EQ(f.open(15, 15, ""), 0);
  for (int record : {2, 30, 1}) {
    f.listen(15);
    f.write(std::string("P") + char(96 + 2) + char(record) + char(0) + char(1));
    f.talk(3);
    std::string got;
    for (int i = 0; i < 10; ++i) got.push_back(static_cast<char>(f.read().data));
    EXPECT_EQ(got, std::string(10, static_cast<char>('A' + (record - 1) % 26))) << "record " << record;
  }
}

}  // namespace
}  // namespace orbix
