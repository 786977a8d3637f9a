// The file form of the directory listing: SEQDIR files with linked lines, block counts, types, filters, the drive list.
#include "storage/directory_listing.h"

#include <vector>

#include "load_save_fixture.h"

namespace orbix::load_save_testing {
namespace {

struct ProgramLine {
  int number;
  std::string text;
};

// Follows the links of a Commodore program file loaded at its own address, as
// LIST does, checking that every link lands just behind its line's end.
std::vector<ProgramLine> follow_links(const std::string& file) {
  std::vector<ProgramLine> lines;
  if (file.size() < 2) return lines;
  const int start = static_cast<uint8_t>(file[0]) | (static_cast<uint8_t>(file[1]) << 8);
  auto byte_at = [&](int address) -> int {
    size_t offset = static_cast<size_t>(address - start + 2);
    return offset < file.size() ? static_cast<uint8_t>(file[offset]) : -1;
  };
  int address = start;
  for (int guard = 0; guard < 10000; ++guard) {
    int link = byte_at(address) | (byte_at(address + 1) << 8);
    if (byte_at(address) < 0 || byte_at(address + 1) < 0) {
      ADD_FAILURE() << "link outside the file at " << address;
      break;
    }
    if (link == 0) break;
    ProgramLine line{byte_at(address + 2) | (byte_at(address + 3) << 8), ""};
    int p = address + 4;
    while (byte_at(p) > 0) line.text += static_cast<char>(byte_at(p++));
    EXPECT_EQ(link, p + 1) << "link of line " << line.number << " " << line.text;
    lines.push_back(line);
    address = link;
  }
  return lines;
}

class ListingFileTest : public LoadSaveTest {
 protected:
  std::vector<ProgramLine> listing(int port = 1) {
    s.current_port = port;
    ListingFile file = write_directory_file(s);
    EXPECT_TRUE(file.written);
    return follow_links(read_host_file(root / "ORBIX" / "TEMP" / ("SEQDIR" + std::to_string(port) + ".TMP")));
  }
  std::vector<std::string> texts(const std::vector<ProgramLine>& lines) {
    std::vector<std::string> out;
    for (auto& l : lines) out.push_back(std::to_string(l.number) + " " + l.text);
    return out;
  }
};

TEST_F(ListingFileTest, ClientTwoGetsSeqdir2StartingAtTheBasicStart) {
  put("A.BIN", "x");
  s.current_port = 2;
  ListingFile file = write_directory_file(s);
  EXPECT_EQ(file.path, "C:\\ORBIX\\TEMP\\SEQDIR2.TMP");
  std::string bytes = read_host_file(root / "ORBIX" / "TEMP" / "SEQDIR2.TMP");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\x01\x08");
  EXPECT_EQ(follow_links(bytes).size(), 1u + 2u + 2u);  // header, A.BIN, ORBIX, two footer lines
  // The listing's length for the channel: the final pointer minus 2048.
  EXPECT_EQ(file.end_pointer - 2048, static_cast<int64_t>(bytes.size()) - 1);
}

// What a channel reads of a listing file: all but its last byte, ending with
// the last line's zero byte and the end marker, on a C64 and on a C128 (whose
// lines are linked from 7169) and for the drive list alike.
TEST_F(ListingFileTest, ChannelLengthEndsWithTheEndMarker) {
  put("A.BIN", "x");
  struct Case { const char* what; const char* name; bool c128; };
  for (const Case& c : {Case{"directory", "", false}, Case{"directory on a C128", "", true},
                        Case{"drive list", "=", false}, Case{"drive list on a C128", "=P", true}}) {
    s.request.request_name = c.name;
    s.request.client_in_c128_mode = c.c128;
    ListingFile file = write_directory_file(s);
    std::string bytes = read_host_file(root / "ORBIX" / "TEMP" / "SEQDIR1.TMP");
    ASSERT_EQ(file.length, static_cast<int64_t>(bytes.size()) - 1) << c.what;
    EXPECT_EQ(bytes.substr(bytes.size() - 4, 3), std::string(3, '\0')) << c.what;
    if (!c.c128) {
      EXPECT_EQ(file.length, file.end_pointer - 2048) << c.what;
    }
  }
}

TEST_F(ListingFileTest, ConfiguredTemporaryDirectoryIsCreated) {
  for (const char* temp : {"C:\\LISTS\\DIR", "\\OTHER\\TMP\\"}) {
    s.settings.temp_path = temp;
    EXPECT_TRUE(write_directory_file(s).written) << temp;
  }
  EXPECT_TRUE(fs::exists(root / "LISTS" / "DIR" / "SEQDIR1.TMP"));
  EXPECT_TRUE(fs::exists(root / "OTHER" / "TMP" / "SEQDIR1.TMP"));
}

TEST_F(ListingFileTest, EntriesWithBlockCountsAndTypes) {
  put("B254.BIN", std::string(254, 'x'));
  put("B255.BIN", std::string(255, 'x'));
  put("EMPTY.ORB", orb_file_bytes("EMPTY", 0x82, 2049, 0, ""));
  put("LOCKED.ORB", orb_file_bytes("NOT CLOSED", 0x01, 2049, 300, std::string(300, 's')));
  fs::permissions(root / "LOCKED.ORB", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  put("GAMES.D64", std::string(10, 'd'));
  fs::create_directories(root / "SUB");
  auto lines = listing();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().number, 3);  // drive C: + 1
  EXPECT_EQ(lines.front().text, "\x12\"/               \"  ORBIX");
  std::vector<std::string> entries = texts({lines.begin() + 1, lines.end() - 2});
  // Files put there from outside list in name order, those the server made after them.
  auto line = [](int blocks, std::string name, std::string type) {
    return std::to_string(blocks) + "    \"" + name + "\"" + std::string(16 - name.size(), ' ') + type;
  };
  EXPECT_EQ(entries, (std::vector<std::string>{
                         line(1, "B254.BIN", " IBM"),
                         line(2, "B255.BIN", " IBM"),
                         line(0, "EMPTY", " PRG"),
                         line(1, "GAMES.D64", " IBM"),  // a volume only in the forms a user reads
                         line(2, "NOT CLOSED", "*SEQ<"),
                         line(0, "SUB", " DIR"),
                         line(0, "ORBIX", " DIR"),  // made by the listing for its temporary directory
                     }));
  EXPECT_EQ(lines[lines.size() - 2].number, 6);
  EXPECT_EQ(lines[lines.size() - 2].text, "    BLOCKS LISTED.");
  EXPECT_EQ(lines.back().text, "BLOCKS FREE.");

  // The program and screen forms show images, Zip-Code sets and files of a
  // configured archiver's extension as volumes.
  put("1!GAME", "z");
  put("TOOLS.LHA", "l");
  put("NOTES.ZIP", "z");
  s.settings.archivers = {{"LHA", "lha x"}, {"", ""}};
  for (const ListingEntry& entry : listing_entries(s, ListingForm::program)) {
    bool volume = entry.pc_name == "GAMES.D64" || entry.pc_name == "1!GAME" || entry.pc_name == "TOOLS.LHA";
    EXPECT_EQ(entry.type == 0x87, volume) << entry.pc_name;
  }
}

TEST_F(ListingFileTest, PatternAndTypeFilterSelectEntries) {
  put("ALPHA.ORB", orb_file_bytes("ALPHA", 0x82, 2049, 1, "a"));
  put("BETA.ORB", orb_file_bytes("BETA", 0x81, 2049, 1, "b"));
  put("ALSO.ORB", orb_file_bytes("ALSO", 0x81, 2049, 1, "c"));
  s.request.request_name = "AL*";
  auto by_pattern = listing();
  ASSERT_EQ(by_pattern.size(), 5u);
  EXPECT_NE(by_pattern[1].text.find("ALPHA"), std::string::npos);
  EXPECT_NE(by_pattern[2].text.find("ALSO"), std::string::npos);

  s.request.request_name = "";
  s.request.type_filter.fill(false);
  s.request.type_filter[1] = true;  // SEQ only
  auto by_type = listing();
  ASSERT_EQ(by_type.size(), 5u);
  EXPECT_NE(by_type[1].text.find("ALSO"), std::string::npos);
  EXPECT_NE(by_type[2].text.find("BETA"), std::string::npos);
}

TEST_F(ListingFileTest, VolumeDirectoriesShowTheDiskNameAndId) {
  std::string volume(167, '\0');
  volume.replace(144, 16, "MY DISK\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0");
  volume.replace(162, 5, "OX\xa0" "2A");
  put("VOLUME.ORB", volume);
  auto lines = listing();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().number, 0);
  EXPECT_EQ(lines.front().text, "\x12\"MY DISK\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\" OX 2A");
}

TEST_F(ListingFileTest, DriveListForEqualsNames) {
  for (const char* name : {"=", "=P", "=PANYTHING"}) {
    s.request.request_name = name;
    auto lines = listing();
    ASSERT_EQ(lines.size(), 28u) << name;
    EXPECT_EQ(lines[0].number, 255);
    EXPECT_EQ(lines[0].text, "\x12\"ORBIX DOS DRIVES\" ORBIX");
    EXPECT_EQ(lines[1].number, 0);
    EXPECT_EQ(lines[3].text, "    \"DOS B DRIVE\"      NAT");
    EXPECT_EQ(lines[27].number, 26);
  }
}

TEST_F(ListingFileTest, StartUpListingFillsTheCache) {
  fs::create_directories(root / "ORBIX");
  for (int n = 0; n < 20; ++n) put("ORBIX/F" + std::to_string(n) + ".BIN", "x");
  s.server_directory = "\\ORBIX";
  s.home_directory = "C:\\ORBIX\\";
  fill_cache_with_listing(s);
  EXPECT_EQ(dos->current_directory(), "\\");
  const uint32_t misses = s.file_info_cache.statistics.cache_misses;
  EXPECT_GE(misses, 20u);
  // Listing the same directory again reads no file header.
  dos->change_directory("\\ORBIX");
  write_directory_file(s);
  EXPECT_EQ(s.file_info_cache.statistics.cache_misses, misses);
}

}  // namespace
}  // namespace orbix::load_save_testing
