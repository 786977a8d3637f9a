// First run: the shipped defaults, the blank disk image (checked with cc1541) and the start directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "config/first_run.h"
#include "config/machine_definitions.h"
#include "core/server_fixture.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TestServer;
using testing_support::write_file;

std::string without_cr(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(without_cr(text));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The output and exit status of a command run in a shell (the paths are scratch paths).
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {"", -1};
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  return {out, ::pclose(p)};
}

TEST(ShippedDefaults, EmbeddedCopiesEqualTheDataFiles) {
  ASSERT_FALSE(embedded_default_files().empty());
  for (const auto& f : embedded_default_files()) {
    const std::string shipped = read_file(fs::path(ORBIX_SOURCE_DIR) / "data" / f.name);
    ASSERT_FALSE(shipped.empty()) << f.name;
    EXPECT_EQ(without_cr(shipped), std::string(f.text)) << f.name << " differs from its embedded copy";
    EXPECT_NE(shipped.find("\r\n"), std::string::npos) << f.name << " has PC line ends";
  }
}

// The configuration reader stops at an empty or non-comment line outside a
// section and asks the operator when no virtual-memory file is named.
TEST(ShippedDefaults, ConfigurationStartsWithoutAPrompt) {
  const auto lines = lines_of(read_file(fs::path(ORBIX_SOURCE_DIR) / "data/ORBIX.INI"));
  bool in_section = false, vm_section = false;
  int vm_files = 0;
  for (const auto& l : lines) {
    if (!l.empty() && l[0] == '[') {
      in_section = true;
      vm_section = l == "[VIRTUAL MEMORY]";
      continue;
    }
    if (!in_section) {
      EXPECT_TRUE(!l.empty() && l[0] == '#') << "top-level line \"" << l << "\"";
    }
    if (vm_section && !l.empty() && l[0] != '#') ++vm_files;
  }
  EXPECT_EQ(vm_files, 1);
}

TEST(ShippedDefaults, UserFileHoldsNoUser) {
  for (const auto& l : lines_of(read_file(fs::path(ORBIX_SOURCE_DIR) / "data/ORBIX.USR")))
    EXPECT_TRUE(l.empty() || l[0] == '#') << "\"" << l << "\" would define a user";
}

TEST(BlankImage, LayoutOfTheDirectoryTrack) {
  const auto image = blank_d64_image("ORBIX", "OX");
  ASSERT_EQ(image.size(), 174848u);
  const size_t bam = 0x16500, directory = bam + 256;
  EXPECT_EQ(image[bam + 0], 18);
  EXPECT_EQ(image[bam + 1], 1);
  EXPECT_EQ(image[bam + 2], 'A');
  // Track 1: 21 sectors free; track 18: BAM and directory used; track 35: 17 free.
  EXPECT_EQ((std::vector<uint8_t>(image.begin() + bam + 4, image.begin() + bam + 8)),
            (std::vector<uint8_t>{21, 0xFF, 0xFF, 0x1F}));
  EXPECT_EQ((std::vector<uint8_t>(image.begin() + bam + 4 + 17 * 4, image.begin() + bam + 8 + 17 * 4)),
            (std::vector<uint8_t>{17, 0xFC, 0xFF, 0x07}));
  EXPECT_EQ((std::vector<uint8_t>(image.begin() + bam + 4 + 34 * 4, image.begin() + bam + 8 + 34 * 4)),
            (std::vector<uint8_t>{17, 0xFF, 0xFF, 0x01}));
  EXPECT_EQ(std::string(image.begin() + bam + 0x90, image.begin() + bam + 0xAB),
            "ORBIX\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0OX\xA0" "2A\xA0\xA0\xA0\xA0");
  EXPECT_EQ(image[directory + 0], 0);
  EXPECT_EQ(image[directory + 1], 0xFF);
}

TEST(BlankImage, AnotherToolAcceptsItAndAddsAFile) {
  if (run("command -v cc1541").second != 0) GTEST_SKIP() << "cc1541 is not installed";
  TestServer t;  // for its scratch directory
  const auto image = blank_d64_image("ORBIX", "OX");
  write_file(t.root / "blank.d64", std::string(image.begin(), image.end()));
  write_file(t.root / "hello.prg", std::string("\x01\x08hello", 7));
  const std::string dir = "'" + t.root.string() + "'";
  auto listed = run("cd " + dir + " && cc1541 -V blank.d64");
  EXPECT_EQ(listed.second, 0) << listed.first;
  EXPECT_NE(listed.first.find("664 blocks free"), std::string::npos) << listed.first;
  auto added = run("cd " + dir + " && cc1541 -V -f HELLO -w hello.prg blank.d64");
  EXPECT_EQ(added.second, 0) << added.first;
  auto after = run("cd " + dir + " && cc1541 -V blank.d64");
  EXPECT_NE(after.first.find("\"HELLO\""), std::string::npos) << after.first;
  EXPECT_NE(after.first.find("663 blocks free"), std::string::npos) << after.first;
  EXPECT_NE(after.first.find("validation passed"), std::string::npos) << after.first;
}

TEST(StartDirectory, FirstRunFillsOrbixFromTheDefaults) {
  TestServer t;
  ASSERT_TRUE(prepare_start_directory(t.s));
  EXPECT_EQ(t.dos->current_directory(), "\\ORBIX");
  for (const char* name : {"ORBIX.MDF", "ORBIX.INI", "ORBIX.USR"})
    EXPECT_EQ(without_cr(read_file(t.orbix_dir() / name)),
              without_cr(read_file(fs::path(ORBIX_SOURCE_DIR) / "data" / name)))
        << name;
  EXPECT_EQ(fs::file_size(t.orbix_dir() / "DEFAULT.D64"), 174848u);
  EXPECT_TRUE(fs::is_directory(t.orbix_dir() / "TEMP"));
  EXPECT_TRUE(fs::is_directory(t.orbix_dir() / "D64"));
  ASSERT_EQ(t.text.lines.size(), 1u);
  // The installed definitions load.
  EXPECT_TRUE(load_machine_definitions(t.s));
  EXPECT_EQ(find_machine_definition(t.s, 0x80), 2);
}

TEST(StartDirectory, AnExistingOrbixIsLeftAsItIsButGetsItsImage) {
  TestServer t;
  t.write_orbix_file("ORBIX.INI", "# mine\r\n");
  ASSERT_TRUE(prepare_start_directory(t.s));
  EXPECT_EQ(read_file(t.orbix_dir() / "ORBIX.INI"), "# mine\r\n");
  EXPECT_FALSE(fs::exists(t.orbix_dir() / "ORBIX.MDF"));
  EXPECT_EQ(fs::file_size(t.orbix_dir() / "DEFAULT.D64"), 174848u);
  EXPECT_TRUE(t.text.lines.empty());
  // An image of the operator's own is not replaced.
  write_file(t.orbix_dir() / "DEFAULT.D64", "mine");
  ASSERT_TRUE(prepare_start_directory(t.s));
  EXPECT_EQ(read_file(t.orbix_dir() / "DEFAULT.D64"), "mine");
}

}  // namespace
}  // namespace orbix
