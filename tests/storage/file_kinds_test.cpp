// File kinds: every kind from a small file written here, short files, and a P00 file from cbmconvert.
#include "storage/file_kinds.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "storage/file_info_cache.h"
#include "storage/orb_container.h"
#include "storage/storage_fixture.h"

namespace orbix {
namespace {

using testing_support::bytes_of;
using testing_support::StorageTest;
namespace fs = std::filesystem;

std::vector<uint8_t> orb_file(uint8_t type, uint16_t load, uint32_t length, uint8_t level,
                              const std::string& name) {
  OrbHeader h;
  h.type_code = type;
  h.load_address = load;
  h.length = length;
  h.security_class = level;
  h.name = name;
  OrbHeaderBlock block = build_orb_header(h);
  std::vector<uint8_t> bytes(block.begin(), block.end());
  bytes.push_back(static_cast<uint8_t>(load));
  bytes.push_back(static_cast<uint8_t>(load >> 8));
  bytes.insert(bytes.end(), length, 0xEA);
  return bytes;
}

// A tape archive with one directory entry (start, end, name padded with `pad`).
std::vector<uint8_t> tape_file(std::string_view signature, uint16_t start, uint16_t end,
                               const std::string& name, char pad) {
  std::vector<uint8_t> bytes(1024 + 4, 0);
  std::copy(signature.begin(), signature.end(), bytes.begin());
  bytes[64] = 1;
  bytes[65] = 0x82;
  write_le16(&bytes[66], start);
  write_le16(&bytes[68], end);
  write_le32(&bytes[72], 1024);
  std::string field = name + std::string(16 - name.size(), pad);
  std::copy(field.begin(), field.end(), bytes.begin() + 80);
  return bytes;
}

std::vector<uint8_t> p00_file(const std::string& name, uint16_t load, uint8_t pad) {
  std::vector<uint8_t> bytes = bytes_of(std::string_view("C64File\0", 8));
  std::vector<uint8_t> field(17, pad);
  field[16] = 0;
  std::copy(name.begin(), name.end(), field.begin());
  bytes.insert(bytes.end(), field.begin(), field.end());
  bytes.push_back(0);  // record size
  bytes.push_back(static_cast<uint8_t>(load));
  bytes.push_back(static_cast<uint8_t>(load >> 8));
  bytes.push_back(0x60);
  return bytes;
}

struct KindCase {
  const char* pc_name;
  std::vector<uint8_t> bytes;
  int kind;
  int type_code;
  int32_t length;
  int32_t load_address;
  std::string commodore_name;
  int required_class;
  int32_t data_start;
  const char* display_name;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.pc_name; }

class FileKinds : public StorageTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FileKinds, ClassifiesTheFileAndDerivesItsFacts) {
  const KindCase& c = GetParam();
  write_file(c.pc_name, c.bytes);
  Server& sv = server();
  EXPECT_EQ(get_file_info(sv, c.pc_name), c.kind);
  EXPECT_EQ(file_type_code(sv, c.pc_name), c.type_code);
  EXPECT_EQ(file_length(sv, c.pc_name), c.length);
  EXPECT_EQ(file_load_address(sv, c.pc_name), c.load_address);
  EXPECT_EQ(file_end_address(sv, c.pc_name), c.length + c.load_address - 1);
  EXPECT_EQ(commodore_name(sv, c.pc_name), c.commodore_name);
  EXPECT_EQ(file_class(sv, c.pc_name), c.required_class);
  EXPECT_EQ(data_start(sv, c.pc_name), c.data_start);
  EXPECT_EQ(kind_name(sv, c.pc_name), c.display_name);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, FileKinds,
    ::testing::Values(
        KindCase{"HELLOWOR.ORB", orb_file(0xC1, 0x1000, 5, 4, "HELLO WORLD"), kind_orb, 0xC1, 5, 0x1000,
                 "HELLO WORLD", 4, 255, "ORBIX"},
        // The signature decides, not the extension.
        KindCase{"DATA.BIN", orb_file(0x82, 2049, 3, 0, "X"), kind_orb, 0x82, 3, 2049, "X", 0, 255, "ORBIX"},
        KindCase{"FAKE.ORB", bytes_of("C64\x02 not a container"), kind_plain, 0x85, -1, 0x3643, "FAKE.ORB", 0,
                 3, "PC-DOS"},
        // Tape archives: "FILE" and twelve blanks means the PC name without its extension.
        KindCase{"GAMES.T64", tape_file("C64 tape image file", 0x0801, 0x0811, "FILE", ' '), kind_tape, 0x82,
                 17, 0x0801, "GAMES", 0, 1025, "C64S Tape"},
        KindCase{"ARC.T64", tape_file("C64S tape file", 0x1000, 0x1001, "JUMPER", '\0'), kind_tape, 0x82, 2,
                 0x1000, "JUMPER", 0, 1025, "C64S Tape"},
        // Real archives pad names with blanks (or 0xA0): the padding is no part of the name.
        KindCase{"PADDED.T64", tape_file("C64S tape image file", 0x0801, 0x0801, "JUMP MAN", ' '), kind_tape,
                 0x82, 1, 0x0801, "JUMP MAN", 0, 1025, "C64S Tape"},
        KindCase{"SHIFTED.T64", tape_file("C64 tape image file", 0x0801, 0x0801, "HI ", '\xA0'), kind_tape,
                 0x82, 1, 0x0801, "HI", 0, 1025, "C64S Tape"},
        // The form real archives begin with.
        KindCase{"REAL.T64", tape_file("C64S tape image file", 0x0801, 0x0900, "DEMO", '\0'), kind_tape, 0x82,
                 256, 0x0801, "DEMO", 0, 1025, "C64S Tape"},
        KindCase{"HELLO.P00", p00_file("HELLO", 0x0801, 0), kind_p00, 0x82, -1, 0x0801, "HELLO", 0, 29,
                 "C64NEU/MC64 Programme"},
        // P00 names padded the way a disk directory pads them.
        KindCase{"PADDED.P00", p00_file("HI", 0xC000, 0xA0), kind_p00, 0x82, -1, 0xC000, "HI", 0, 29,
                 "C64NEU/MC64 Programme"},
        // Raw programs: always 2049, whichever of the two load addresses the file has.
        KindCase{"TEN.PRG", {0x01, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, kind_raw_program, 0x82, -1, 2049, "TEN.PRG", 0,
                 3, "CBM Raw"},
        KindCase{"VIC.PRG", {0x01, 0x1C, 0x00}, kind_raw_program, 0x82, -1, 2049, "VIC.PRG", 0, 3, "CBM Raw"},
        KindCase{"MARKER", bytes_of("DIRECTORY/SQUIDGE/FOOB and more"), kind_directory_marker, 0x86, 0, 0,
                 "MARKER", 0, 0, "Unknown"},
        // Plain files: load address from the first two bytes as a signed value.
        KindCase{"README.TXT", bytes_of("HELLO WORLD"), kind_plain, 0x85, -1, 0x4548, "README.TXT", 0, 3,
                 "PC-DOS"},
        KindCase{"NEG.BIN", {0xFF, 0xFF, 0}, kind_plain, 0x85, -1, -1, "NEG.BIN", 0, 3, "PC-DOS"},
        // Short files: a signature longer than the file does not match; missing fields are zero.
        KindCase{"SHORT.P00", bytes_of("C64File"), kind_plain, 0x85, -1, 0x3643, "SHORT.P00", 0, 3, "PC-DOS"},
        KindCase{"SIG.ORB", bytes_of(std::string_view("C64\x01", 4)), kind_orb, 0, 0, 0, "", 0, 255, "ORBIX"},
        KindCase{"ONE.BIN", {0x41}, kind_plain, 0x85, -1, 0x41, "ONE.BIN", 0, 3, "PC-DOS"},
        KindCase{"EMPTY.BIN", {}, kind_plain, 0x85, -1, 0, "EMPTY.BIN", 0, 3, "PC-DOS"}));

TEST(FileKindDetection, DetectionOrderPutsTheDirectoryMarkerFirst) {
  // A raw-program start never competes with the text signatures, but the marker
  // is tested before everything else.
  std::string marker = "DIRECTORY/SQUIDGE/FOOB";
  EXPECT_EQ(detect_file_kind(reinterpret_cast<const uint8_t*>(marker.data()), marker.size()),
            kind_directory_marker);
  EXPECT_EQ(detect_file_kind(reinterpret_cast<const uint8_t*>(marker.data()), marker.size() - 1), kind_plain);
  EXPECT_EQ(kind_display_name(5), "Unknown");
  EXPECT_EQ(kind_data_start(6), 0);
}

TEST(FileKindDetection, TypeTexts) {
  EXPECT_EQ(type_text(0x82), "PRG");
  EXPECT_EQ(type_text(0xC4), "REL");
  EXPECT_EQ(type_text(0x85), "IBM");
  EXPECT_EQ(type_text(0x07), "VOL");
  EXPECT_EQ(type_text(0x0F), "");
}

// A P00 file made by a real converter from a program file.
TEST_F(StorageTest, ReadsAP00FileWrittenByCbmconvert) {
  const char* tool = "/usr/bin/cbmconvert";
  if (::access(tool, X_OK) != 0) GTEST_SKIP() << "cbmconvert is not installed";
  fs::path work = scratch / "convert";
  fs::create_directories(work);
  const std::vector<uint8_t> program = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x99, 0x22, 'H', 'I', 0x22, 0, 0, 0};
  {
    std::ofstream out(work / "hello.prg", std::ios::binary);
    out.write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
  }
  std::string command = "cd '" + work.string() + "' && " + tool + " -v0 -P -n hello.prg >/dev/null 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  fs::path made;
  for (const auto& e : fs::directory_iterator(work)) {
    if (e.path().extension() == ".p00" || e.path().extension() == ".P00") made = e.path();
  }
  ASSERT_FALSE(made.empty()) << "cbmconvert wrote no P00 file";
  fs::copy_file(made, root / "HELLO.P00");

  Server& sv = server();
  EXPECT_EQ(get_file_info(sv, "HELLO.P00"), kind_p00);
  EXPECT_EQ(commodore_name(sv, "HELLO.P00"), "HELLO");
  EXPECT_EQ(file_load_address(sv, "HELLO.P00"), 0x0801);
  EXPECT_EQ(file_type_code(sv, "HELLO.P00"), 0x82);
  // The data a load serves begins right after the load address.
  std::ifstream in(root / "HELLO.P00", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 28u + program.size() - 2);
  EXPECT_EQ(bytes.substr(static_cast<size_t>(data_start(sv, "HELLO.P00")) - 1, program.size() - 2),
            std::string(program.begin() + 2, program.end()));
}

}  // namespace
}  // namespace orbix
