// The listing's line layouts: block counts, the number split, titles, entry and footer lines.
#include "storage/listing_format.h"

#include <gtest/gtest.h>

namespace orbix {
namespace {

TEST(ListingFormat, BlockCountsRoundUpTo254ByteBlocks) {
  struct Case { int64_t bytes, blocks; };
  for (auto c : {Case{0, 0}, Case{1, 1}, Case{254, 1}, Case{255, 2}, Case{508, 2}, Case{509, 3},
                 Case{-1, 0}}) {
    EXPECT_EQ(block_count(c.bytes), c.blocks) << c.bytes;
  }
}

TEST(ListingFormat, NumberSplitKeepsLineNumbersAtMost65535) {
  struct Case { int64_t count, number; const char* tail; };
  for (auto c : {Case{0, 0, ""}, Case{65535, 65535, ""}, Case{65536, 6553, "6"},
                 Case{4123456, 41234, "56"}, Case{99999999, 9999, "9999"}, Case{-1, -1, ""}}) {
    SplitNumber split = split_number(c.count);
    EXPECT_EQ(split.number, c.number) << c.count;
    EXPECT_EQ(split.tail, c.tail) << c.count;
  }
  EXPECT_EQ(split_number(4123456).prefix(), "\x14" "56 ");
  EXPECT_EQ(split_number(100).prefix(), "");
}

TEST(ListingFormat, BlocksFreeRoundsDownAndKeepsUnknownNegative) {
  EXPECT_EQ(blocks_free(-1), -1);
  EXPECT_EQ(blocks_free(253), 0);
  EXPECT_EQ(blocks_free(254 * 1000 + 3), 1000);
}

std::string sp(size_t n) { return std::string(n, ' '); }

TEST(ListingFormat, TitlesArePaddedOrCutToSixteen) {
  struct Case { std::string directory, title; };
  const Case cases[] = {
      {"\\GAMES\\C64", "/GAMES/C64" + sp(6)},
      {"\\", "/" + sp(15)},
      {"\\GAMES\\", "/GAMES" + sp(10)},
      {"\\ABCDEFGHIJ\\KLMNOPQR", "..FGHIJ/KLMNOPQR"},  // 20 characters: ".." + last 14
      {"\\ABCDEFGHIJKLMNO", "..BCDEFGHIJKLMNO"},      // exactly 16 characters
  };
  for (const Case& c : cases) EXPECT_EQ(listing_title(c.directory), c.title) << c.directory;
}

TEST(ListingFormat, EntryLinesOfEachForm) {
  struct Case {
    ListingForm form;
    ListingEntry entry;
    int64_t number;
    std::string text;
  };
  const Case cases[] = {
      // blocks in a 5-wide field (after the line number), name, colon, fill to 17, closed mark, type
      {ListingForm::program, {"HELLO.ORB", "HELLO", 1, 0x82}, 1, sp(3) + "\"HELLO\":" + sp(11) + " PRG"},
      {ListingForm::program, {"LOCKED.ORB", "LOCKED", 12, 0x41}, 12, sp(2) + "\"LOCKED\":" + sp(10) + "*SEQ<"},
      {ListingForm::screen, {"X", "SIXTEEN CHARS XX", 0, 0x86}, 0, sp(3) + "\"SIXTEEN CHARS XX\": DIR"},
      {ListingForm::file, {"HELLO.ORB", "HELLO", 1, 0x82}, 1, sp(3) + "\"HELLO\"" + sp(11) + " PRG"},
      {ListingForm::program, {"BIG", "BIG", 100000, 0x85}, 10000, "\x14" "0 \"BIG\":" + sp(13) + " IBM"},
      {ListingForm::file, {"BIG", "BIG", 100000, 0x85}, 65535, "\"BIG\"" + sp(13) + " IBM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entry_line_number(c.form, c.entry), c.number) << c.entry.commodore_name;
    EXPECT_EQ(entry_line_text(c.form, c.entry), c.text) << c.entry.commodore_name;
  }
  EXPECT_EQ(screen_entry_text({"HELLO.ORB", "HELLO", 1, 0x82}), "\r1 " + cases[0].text);
}

TEST(ListingFormat, HeadersOfDirectoriesAndVolumes) {
  ListingLine dir = header_line(false, "/GAMES/C64      ", "", 2);
  EXPECT_EQ(dir.number, 3);
  EXPECT_EQ(dir.text, "\x12\"/GAMES/C64      \"  ORBIX");
  ListingLine vol = header_line(true, "MY DISK         ", "OX 2A", 2);
  EXPECT_EQ(vol.number, 0);
  EXPECT_EQ(vol.text, "\x12\"MY DISK         \" OX 2A");
  EXPECT_EQ(screen_header_text(false, "T", "", "GAMES"), "\rGAMES \x12\"T\"  ORBIX");
  EXPECT_EQ(screen_header_text(true, "D", "OX 2A", "3"), "\r0 \x12\"D\" OX 2A");
}

TEST(ListingFormat, FootersOfEachForm) {
  ListingLine empty = footer_listed_line(ListingForm::program, 0, "BLOCKS LISTED.");
  EXPECT_EQ(empty.number, 0);
  EXPECT_EQ(empty.text, "    BLOCKS LISTED.");
  ListingLine big_free = footer_free_line(ListingForm::program, 4123456, "BLOCKS FREE.");
  EXPECT_EQ(big_free.number, 41234);
  EXPECT_EQ(big_free.text, "\x14" "56 BLOCKS FREE.");
  ListingLine file_free = footer_free_line(ListingForm::file, 4123456, "BLOCKS FREE.");
  EXPECT_EQ(file_free.number, 65535);
  EXPECT_EQ(file_free.text, std::string("BLOCKS FREE.\0\0\0", 15));
  EXPECT_EQ(footer_free_line(ListingForm::file, -1, "F").number, -1);
  EXPECT_EQ(screen_footer_listed_text(12, "BLOCKS LISTED."), "\r12    BLOCKS LISTED.");
  EXPECT_EQ(screen_footer_free_text(-1, "BLOCKS FREE."), "\r-1 BLOCKS FREE.");
  // On the screen the whole number stands, however long.
  EXPECT_EQ(screen_footer_listed_text(1234567, "BLOCKS LISTED."), "\r1234567 BLOCKS LISTED.");
  EXPECT_EQ(screen_footer_free_text(32056653865, "BLOCKS FREE."), "\r32056653865 BLOCKS FREE.");
}

TEST(ListingFormat, ProgramLinesLinkToTheNextLine) {
  int64_t pointer = 2049;
  std::string line = encode_program_line(pointer, 3, "AB");
  EXPECT_EQ(line, std::string("\x08\x08\x03\x00" "AB\x00", 7));
  EXPECT_EQ(pointer, 2056);
  // A negative number is stored as its 16-bit form.
  std::string free_line = encode_program_line(pointer, -1, "");
  EXPECT_EQ(static_cast<uint8_t>(free_line[2]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(free_line[3]), 0xFF);
}

TEST(ListingFormat, DriveListLines) {
  EXPECT_EQ(drive_list_header_text(), "\x12\"ORBIX DOS DRIVES\" ORBIX");
  EXPECT_EQ(drive_list_system_text(), "    \"SYSTEM\"           SYS\x01");
  EXPECT_EQ(drive_list_drive_text(3), "    \"DOS C DRIVE\"      NAT");
  EXPECT_EQ(drive_list_drive_text(26), "   \"DOS Z DRIVE\"      NAT");
}

}  // namespace
}  // namespace orbix
