// The virtual client's model: machine layouts against the shipped definitions, text conversion, LIST, file table, decoder.
#include <gtest/gtest.h>

#include "vclient/basic_listing.h"
#include "vclient/machine.h"
#include "vclient/petscii_text.h"
#include "vclient/server_commands.h"
#include "vclient/virtual_client.h"
#include "vclient/wire_fixture.h"

namespace orbix::vc {
namespace {

class LayoutAgreement : public ::testing::TestWithParam<MachineKind> {};

// The server reads and writes the client where the shipped definitions say; the
// virtual client must keep its values at exactly those places.
TEST_P(LayoutAgreement, ModelUsesTheAddressesOfTheShippedDefinitions) {
  testing_wire::WireFixture f(GetParam());
  const MachineLayout l = f.machine.layout;
  const int slot = find_machine_definition(f.s, l.type_code);
  ASSERT_NE(slot, 0);
  const MachineDefinition& d = f.s.machines.slots[slot];
  EXPECT_EQ(d.status_byte, l.status_byte);
  EXPECT_EQ(d.device_number, l.device_number);
  EXPECT_EQ(d.logical_address, l.logical_address);
  EXPECT_EQ(d.secondary_address, l.secondary_address);
  EXPECT_EQ(d.open_file_count, l.open_file_count);
  EXPECT_EQ(d.lat_table, l.lat_table);
  EXPECT_EQ(d.fat_table, l.fat_table);
  EXPECT_EQ(d.sat_table, l.sat_table);
  EXPECT_EQ(d.key_count, l.key_count);
  EXPECT_EQ(d.key_buffer, l.key_buffer);
  EXPECT_EQ(d.save_start, l.save_start);
  EXPECT_EQ(d.save_end, l.save_end);
  EXPECT_EQ(d.x_return, l.x_return);
  EXPECT_EQ(d.y_return, l.y_return);
  EXPECT_EQ(d.load_message.address, 0);  // the server prints the notices itself
}

INSTANTIATE_TEST_SUITE_P(Machines, LayoutAgreement, ::testing::Values(MachineKind::c64, MachineKind::c128));

TEST(MachineModel, PowerOnHasAnEmptyBasicProgram) {
  const ClientMachine c64 = power_on(MachineKind::c64);
  EXPECT_EQ(basic_start(c64), 0x0801);
  EXPECT_EQ(basic_end(c64), 0x0803);
  EXPECT_EQ(peek_word(c64, 43), 0x0801);
  const ClientMachine c128 = power_on(MachineKind::c128);
  EXPECT_EQ(peek_word(c128, 45), 0x1C01);
  EXPECT_EQ(peek_word(c128, 47), 0x1C03);
}

TEST(MachineModel, CloseRemovesTheEntryAsTheOperatingSystemDoes) {
  ClientMachine m = power_on(MachineKind::c64);
  const MachineLayout& l = m.layout;
  m.memory[l.open_file_count] = 3;
  for (int k = 1; k <= 3; ++k) {
    m.memory[l.lat_table + k] = static_cast<uint8_t>(k + 1);
    m.memory[l.sat_table + k] = static_cast<uint8_t>(0x60 + k);
  }
  remove_file_entry(m, 3);
  EXPECT_EQ(open_file_count(m), 2);
  EXPECT_EQ(m.memory[l.lat_table + 2], 4);
  EXPECT_EQ(m.memory[l.sat_table + 2], 0x63);
  EXPECT_FALSE(has_file_entry(m, 3));
  remove_file_entry(m, 9);  // not open: nothing changes
  EXPECT_EQ(open_file_count(m), 2);
}

TEST(TextConversion, NamesAsThePowerOnCharacterSetSendsThem) {
  struct Case {
    const char* in;
    bool keys;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"hello", false, "HELLO"},         {"HELLO", false, "HELLO"},   {"a\\x41b", false, "AAB"},
      {"\\x0d\\xff", false, "\r\xff"},  {"back\\\\", false, "BACK\\"}, {"bad\\", false, std::nullopt},
      {"\\xZ1", false, std::nullopt},   {"\\x4", false, std::nullopt}, {"\\r", false, std::nullopt},
      {"ab\\r", true, "AB\r"},           {"\\x03", true, "\x03"},
  };
  for (const Case& c : cases) EXPECT_EQ(petscii_from_user(c.in, c.keys), c.out) << c.in;
}

TEST(TextConversion, ScreenOutputAsAscii) {
  EXPECT_EQ(ascii_from_petscii("\rLOADING"), "\nLOADING");
  EXPECT_EQ(ascii_from_petscii("\x05 100%\x9d\x9d"), " 100%");
  // Shifted letters are not the plain ones: a name of them does not load as typed.
  EXPECT_EQ(ascii_from_petscii("\xc1\xda\x61\xa0\xff" "AZ"), "aza .AZ");
  // DEL takes back the character before it, never past the start of its line.
  EXPECT_EQ(ascii_from_petscii("6400 \x14" "0 BLOCKS\r\x14X"), "64000 BLOCKS\nX");
}

TEST(BasicListing, ShowsNumbersKeywordsAndQuotedBytes) {
  ClientMachine m = power_on(MachineKind::c64);
  // 10 PRINT"HI" : 20 "<0x99>" (a quoted byte stays as it is)
  const uint8_t program[] = {0x0B, 0x08, 0x0A, 0x00, 0x99, '"', 'H', 'I', '"', 0x00,
                             0x13, 0x08, 0x14, 0x00, '"', 0x99, '"', 0x00, 0x00, 0x00};
  std::copy(std::begin(program), std::end(program), m.memory.begin() + 0x0801);
  EXPECT_EQ(list_program(m, 0x0801), (std::vector<std::string>{"10 PRINT\"HI\"", "20 \"\x99\""}));
  // A link that points backwards ends the listing instead of looping.
  m.memory[0x0813] = 0x01;
  m.memory[0x0814] = 0x08;
  m.memory[0x0815] = 0x1E;
  EXPECT_EQ(list_program(m, 0x0801).size(), 3u);
}

TEST(BasicListing, DeleteCharacterJoinsASplitNumber) {
  // Line 30813 with text DEL "1469 BLOCKS FREE." lists as one count, as LIST
  // prints it on the client's screen; inside quotes the byte stays.
  ClientMachine m = power_on(MachineKind::c64);
  const uint8_t program[] = {0x0A, 0x08, 0x5D, 0x78, 0x14, '1', '4', 'X', 0x00,
                             0x12, 0x08, 0x01, 0x00, '"', 0x14, '"', 0x00, 0x00, 0x00};
  std::copy(std::begin(program), std::end(program), m.memory.begin() + 0x0801);
  EXPECT_EQ(list_program(m, 0x0801), (std::vector<std::string>{"3081314X", "1 \"\x14\""}));
}

TEST(CommandDecoding, AnswersReadsKeysAndIdentification) {
  ClientMachine m = power_on(MachineKind::c64);
  for (int i = 0; i < 254; ++i) m.memory[0x2000 + i] = static_cast<uint8_t>(i);
  CommandDecoder d(m);
  d.begin(Expect::commands);
  for (uint8_t b : {0xFF, 0x02, 0xFF, 0x00, 0x20, 0x00}) d.feed(b);
  ASSERT_EQ(d.to_server.size(), 254u);
  EXPECT_EQ(d.to_server.back(), 253);
  d.to_server.clear();
  for (uint8_t b : {0xF9, 0x08, 0xF6, 0x08, 0xF7}) d.feed(b);
  EXPECT_EQ(d.to_server, (std::deque<uint8_t>{0, 13, 64}));  // no key held, RETURN when no key is scripted
  d.feed(0xFE);
  EXPECT_FALSE(d.done());
  d.feed(0x04);
  EXPECT_TRUE(d.done());
  EXPECT_EQ(d.reply, 4);
  EXPECT_FALSE(d.protocol_error);
}

TEST(CommandDecoding, ScriptedKeysAnswerTypedAndHeldKeyQueries) {
  ClientMachine m = power_on(MachineKind::c64);
  m.keys = {'Y', 0x11, 3};
  CommandDecoder d(m);
  d.begin(Expect::commands);
  for (uint8_t b : {0xF6, 0x08, 0xF9, 0x08, 0xF9, 0x08, 0xF9, 0x08}) d.feed(b);
  EXPECT_EQ(d.to_server, (std::deque<uint8_t>{'Y', 0x11, 3, 0}));
}

// The server's bytes, and whether the client takes them as a well-formed exchange.
struct StrictCase {
  const char* what;
  std::vector<uint8_t> bytes;
  bool accepted;
};

TEST(CommandDecoding, ABytePlacedWhereTheProtocolHasNoneIsAProtocolError) {
  const StrictCase cases[] = {
      {"a reply", {0xFE, 0x00}, true},
      {"a write, its trailing zero, a reply", {0xFF, 0x01, 0x02, 0x00, 0x10, 0x41, 0x00, 0xFE, 0x00}, true},
      {"the end marker and its two zeros", {0xFF, 0x01, 0x04, 0x00, 0x10, 0, 0, 0, 0x00, 0x00, 0xFE, 0x00}, true},
      {"one zero before a load block", {0xFD, 0x41, 0x00, 0x00, 0xFF, 0x01, 0x02, 0x00, 0x10, 0x41, 0xFE, 0x00}, true},
      {"three blanks before a load block", {0x20, 0x20, 0x20, 0xFF, 0x01, 0x02, 0x00, 0x10, 0x41, 0xFE, 0x00}, true},
      {"a zero after a read (a save block)", {0xFF, 0x02, 0x02, 0x00, 0x10, 0x00, 0x00, 0xFE, 0x00}, true},
      {"a read closed by a 00 the ready pattern overtook (the text dump)",
       {0xFF, 0x02, 0x02, 0x00, 0x10, 0x80, 0xFE, 0x00}, true},
      {"a byte that is no command", {0x42, 0xFE, 0x00}, false},
      {"a zero before a reply without a memory command", {0x00, 0xFE, 0x00}, false},
      {"two blanks before a block", {0x20, 0x20, 0xFF, 0x01, 0x02, 0x00, 0x10, 0x41, 0xFE, 0x00}, false},
      {"blanks before a print", {0x20, 0x20, 0x20, 0xFD, 0x00, 0xFE, 0x00}, false},
      {"three zeros after a write", {0xFF, 0x01, 0x02, 0x00, 0x10, 0x41, 0x00, 0x00, 0x00, 0xFE, 0x00}, false},
      {"a read without its closing zero", {0xFF, 0x02, 0x02, 0x00, 0x10, 0x07, 0xFE, 0x00}, false},
      {"an unknown memory command", {0xFF, 0x03, 0x02, 0x00, 0x10, 0xFE, 0x00}, false},
      {"a write of count zero", {0xFF, 0x01, 0x00, 0x00, 0x10, 0xFE, 0x00}, false},
      {"a key query without 08", {0xF9, 0x07, 0xFE, 0x00}, false},
      {"a call without its closing zero", {0xF8, 0x00, 0x10, 1, 2, 3, 9, 0xFE, 0x00}, false},
      {"a byte after the final reply", {0xFE, 0x00, 0xFD}, false},
  };
  for (const StrictCase& c : cases) {
    ClientMachine m = power_on(MachineKind::c64);
    CommandDecoder d(m);
    d.begin(Expect::commands);
    for (uint8_t b : c.bytes) d.feed(b);
    EXPECT_TRUE(d.done()) << c.what;
    EXPECT_EQ(!d.protocol_error.has_value(), c.accepted) << c.what << ": " << d.protocol_error.value_or("");
  }
}

TEST(CommandDecoding, OtherExchangesAreStrictToo) {
  ClientMachine m = power_on(MachineKind::c64);
  CommandDecoder d(m);
  d.begin(Expect::nothing);
  d.feed(0x00);
  EXPECT_TRUE(d.protocol_error) << "an answer to a request that has none";
  d.begin(Expect::boot_program);
  for (uint8_t b : {0x01, 0xAA, 0x02, 0x41, 0x03}) d.feed(b);
  EXPECT_TRUE(d.protocol_error) << "no marker 03 in the program transfer";
  d.begin(Expect::raw);
  for (uint8_t b : {0x42, 0xF7, 0xFE, 0x00, 0x00}) d.feed(b);
  EXPECT_FALSE(d.protocol_error) << "raw refuses nothing";
  EXPECT_FALSE(d.done());
  EXPECT_EQ(d.to_server, (std::deque<uint8_t>{64}));
}

TEST(ScriptLines, WordsAndQuotes) {
  EXPECT_EQ(split_script_line("save \"startup 1\" a.prg"), (std::vector<std::string>{"save", "startup 1", "a.prg"}));
  EXPECT_EQ(split_script_line("  dir  \"\" "), (std::vector<std::string>{"dir", ""}));
  EXPECT_TRUE(split_script_line("   ").empty());
}

}  // namespace
}  // namespace orbix::vc
