// The ORB head layout: building, reading back, and the in-place field rewrites.
#include "storage/orb_container.h"

#include <gtest/gtest.h>

#include "storage/storage_fixture.h"

namespace orbix {
namespace {

using testing_support::StorageTest;

TEST(OrbHeader, BuildsTheHeaderBlockAtTheDocumentedOffsets) {
  OrbHeader h;
  h.type_code = 0x82;
  h.load_address = 4096;
  h.length = 10;
  h.security_class = 4;
  h.name = "HELLO";
  OrbHeaderBlock block = build_orb_header(h);
  ASSERT_EQ(block.size(), 254u);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), std::string("C64\x01"));
  EXPECT_EQ(block[4], 0x82);
  EXPECT_EQ(block[5], 0x00);
  EXPECT_EQ(block[6], 0x10);
  EXPECT_EQ(block[7], 10);
  EXPECT_EQ(block[8] | block[9] | block[10], 0);
  EXPECT_EQ(block[11], 4);
  EXPECT_EQ(std::string(block.begin() + 31, block.begin() + 36), "HELLO");
  for (size_t i = 36; i < 254; ++i) EXPECT_EQ(block[i], 0) << "offset " << i;
  for (size_t i = 12; i < 31; ++i) EXPECT_EQ(block[i], 0) << "offset " << i;

  auto back = parse_orb_header(block.data(), block.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type_code, 0x82);
  EXPECT_EQ(back->load_address, 4096);
  EXPECT_EQ(back->length, 10u);
  EXPECT_EQ(back->security_class, 4);
  EXPECT_EQ(back->name, "HELLO");
}

TEST(OrbHeader, NameFieldIsCutToSixteenAndPaddedWithZeros) {
  auto field = orb_name_field("A VERY LONG NAME THAT GOES ON");
  EXPECT_EQ(std::string(field.begin(), field.end()), "A VERY LONG NAME");
  field = orb_name_field("AB");
  EXPECT_EQ(std::string(field.begin(), field.end()), std::string("AB") + std::string(14, '\0'));
  EXPECT_EQ(orb_name_from_field(field.data()), "AB");
}

TEST(OrbHeader, ConvertedVolumeEntriesAreNamedBySectorAndEntry) {
  EXPECT_EQ(volume_entry_file_name(1, 0), "T18S1E0.ORB");
  EXPECT_EQ(volume_entry_file_name(18, 7), "T18S18E7.ORB");  // no blanks, no leading zeros
}

TEST(OrbHeader, WithoutTheSignatureThereIsNoHeader) {
  const uint8_t not_orb[] = {'C', '6', '4', 2, 0x82};
  EXPECT_FALSE(parse_orb_header(not_orb, sizeof not_orb));
  const uint8_t too_short[] = {'C', '6', '4'};
  EXPECT_FALSE(parse_orb_header(too_short, sizeof too_short));
  const uint8_t only_signature[] = {'C', '6', '4', 1};
  auto h = parse_orb_header(only_signature, sizeof only_signature);
  ASSERT_TRUE(h);  // fields beyond the end read as zero
  EXPECT_EQ(h->type_code, 0);
  EXPECT_EQ(h->name, "");
}

TEST_F(StorageTest, WritingAContainerGivesHeaderLoadCopyAndData) {
  Dos& d = *dos;
  ASSERT_TRUE(d.open_file(1, "SAVED.ORB", OpenMode::binary));
  OrbHeader h;
  h.load_address = 4096;
  h.length = 10;
  h.name = "TEN BYTES";
  ASSERT_TRUE(write_orb_header(d, 1, h));
  const uint8_t data[254] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(d.write_at(1, orb::data_position, data, sizeof data));
  d.close_file(1);
  EXPECT_EQ(d.file_size("SAVED.ORB"), 256 + 254);

  ASSERT_TRUE(d.open_file(1, "SAVED.ORB", OpenMode::binary));
  uint8_t head[258];
  ASSERT_EQ(d.read_at(1, 1, head, sizeof head), sizeof head);
  EXPECT_EQ(head[5] | head[6] << 8, 4096);
  EXPECT_EQ(head[254] | head[255] << 8, 4096);  // the load-address copy
  EXPECT_EQ(head[256], 1);
  EXPECT_EQ(orb_address_position(4096, 4097), 258u);
  auto back = read_orb_header(d, 1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "TEN BYTES");
  d.close_file(1);
}

TEST_F(StorageTest, FieldRewritesChangeOnlyTheirField) {
  Dos& d = *dos;
  ASSERT_TRUE(d.open_file(1, "F.ORB", OpenMode::binary));
  OrbHeader h;
  h.type_code = 0x81;
  h.load_address = 0x1234;
  h.length = 77;
  h.name = "OLD NAME";
  ASSERT_TRUE(write_orb_header(d, 1, h));
  uint8_t before[256];
  d.read_at(1, 1, before, 256);

  // Locking twice restores the type byte.
  EXPECT_EQ(toggle_orb_lock(d, 1), 0xC1);
  EXPECT_EQ(toggle_orb_lock(d, 1), 0x81);
  uint8_t after[256];
  d.read_at(1, 1, after, 256);
  EXPECT_EQ(std::string(before, before + 256), std::string(after, after + 256));

  ASSERT_TRUE(write_orb_name(d, 1, "NEW"));
  ASSERT_TRUE(write_orb_class(d, 1, 8));
  ASSERT_TRUE(write_orb_length(d, 1, 0x01020304));
  auto back = read_orb_header(d, 1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "NEW");  // the old name's tail is padded away
  EXPECT_EQ(back->security_class, 8);
  EXPECT_EQ(back->length, 0x01020304u);
  EXPECT_EQ(back->load_address, 0x1234);
  d.close_file(1);
}

TEST_F(StorageTest, ClosingAWrittenContainerSetsClosedAndCopiesTheLoadAddress) {
  Dos& d = *dos;
  ASSERT_TRUE(d.open_file(1, "W.ORB", OpenMode::binary));
  OrbHeader h;
  h.type_code = 0x02;  // written through a channel: not yet closed
  ASSERT_TRUE(write_orb_header(d, 1, h));
  const uint8_t stream[] = {0x01, 0x08, 0xAA};  // load address 2049, one data byte
  ASSERT_TRUE(d.write_at(1, orb::load_copy_position, stream, sizeof stream));
  ASSERT_TRUE(close_orb_file(d, 1));
  auto back = read_orb_header(d, 1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type_code, 0x82);
  EXPECT_EQ(back->load_address, 2049);
  d.close_file(1);
}

}  // namespace
}  // namespace orbix
