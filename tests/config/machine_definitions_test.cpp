// Machine definitions: the fixed columns, "address - 1" fields, fatal errors, names, and the lookup by ID.
#include <gtest/gtest.h>

#include "config/machine_definitions.h"
#include "core/server_fixture.h"

namespace orbix {
namespace {

using testing_support::crlf_lines;
using testing_support::read_file;
using testing_support::TestServer;

// A server whose \ORBIX\ORBIX.MDF holds `mdf`; `loaded` tells how loading ended.
struct Loaded {
  TestServer t;
  bool loaded = false;
  explicit Loaded(const std::string& mdf) {
    t.write_orbix_file("ORBIX.MDF", mdf);
    loaded = load_machine_definitions(t.s);
  }
  const MachineDefinition& slot(int n) const { return t.s.machines.slots[n]; }
  const std::string& last_line() const { return t.text.lines.back(); }
};

TEST(MachineDefinitions, EveryKeyFromItsColumns) {
  Loaded l(crlf_lines({
      "# a comment before the first definition",
      "[TEST]",
      "id 7f",
      "COLOURCHAR 158",
      "LOAD 1234 01 02 03",
      "SAVE 2345 04 05 06",
      "SEARCHING 3456 07 08 09",
      "ST 0090",
      "DEVNUM 00BA",
      "FAST1 1000 F0 0F",
      "FAST2 2000 E0 0E",
      "FAST3 3000 D0 0D",
      "FAST4 4000 C0 0C",
      "SLOW1 5000 B0 0B",
      "SLOW2 6000 A0 0A",
      "SLOW3 7000 90 09",
      "BASICNEW A642",
      "XRETURN 00C3",
      "YRETURN 00C4",
      "KEYCOUNT 00C6",
      "KEYBUFF 0276",
      "LA 00B8",
      "SA 00B9",
      "LDTND 0098",
      "LAT 0259",
      "FAT 0263",
      "SAT 026D",
      "STAL 00C1",
      "MEMUSS 00AE",
      "# a comment inside is ignored",
      "  ST 0091  ",  // trimmed: a later line replaces the value
  }));
  ASSERT_TRUE(l.loaded);
  const MachineDefinition& d = l.slot(1);
  EXPECT_EQ(d.machine_name, "TEST");
  EXPECT_EQ(d.machine_id, 0x7F);
  EXPECT_EQ(d.colour_text, "\x9e");
  EXPECT_EQ(d.load_message.address, 0x1234);
  EXPECT_EQ((std::array<int, 3>{d.load_message.a, d.load_message.x, d.load_message.y}), (std::array<int, 3>{1, 2, 3}));
  EXPECT_EQ(d.save_message.address, 0x2345);
  EXPECT_EQ(d.save_message.y, 6);
  EXPECT_EQ(d.searching_message.address, 0x3456);
  EXPECT_EQ((std::array<int, 3>{d.searching_message.a, d.searching_message.x, d.searching_message.y}),
            (std::array<int, 3>{7, 8, 9}));
  EXPECT_EQ(d.status_byte, 0x91);
  EXPECT_EQ(d.device_number, 0xBA);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(d.fast_patch[n].address, n * 0x1000);
    EXPECT_EQ(d.fast_patch[n].and_mask, 0x100 - n * 0x10);
    EXPECT_EQ(d.fast_patch[n].xor_mask, 0x10 - n);
  }
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(d.slow_patch[n].address, (n + 4) * 0x1000);
  EXPECT_EQ(d.slow_patch[3].and_mask, 0x90);
  EXPECT_EQ(d.basic_new, 0xA642);
  EXPECT_EQ(d.x_return, 0xC3);
  EXPECT_EQ(d.y_return, 0xC4);
  EXPECT_EQ(d.key_count, 0xC6);
  EXPECT_EQ(d.key_buffer, 0x276) << "the file gives the queue address minus one";
  EXPECT_EQ(d.logical_address, 0xB8);
  EXPECT_EQ(d.secondary_address, 0xB9);
  EXPECT_EQ(d.open_file_count, 0x98);
  // Kept one less than written.
  EXPECT_EQ(d.lat_table, 0x258);
  EXPECT_EQ(d.fat_table, 0x262);
  EXPECT_EQ(d.sat_table, 0x26C);
  EXPECT_EQ(d.save_start, 0xC0);
  EXPECT_EQ(d.save_end, 0xAD);
}

TEST(MachineDefinitions, HexadecimalFieldsReadUpToTheFirstInvalidCharacter) {
  Loaded l(crlf_lines({"[X]", "ST 12G4", "LA 9", "SA", "DEVNUM zz", "KEYCOUNT 0C6", "LAT ", "COLOURCHAR x"}));
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(l.slot(1).status_byte, 0x12);
  EXPECT_EQ(l.slot(1).logical_address, 0x9);
  EXPECT_EQ(l.slot(1).secondary_address, 0) << "\"SA\" without a blank is not the key";
  EXPECT_EQ(l.slot(1).device_number, 0);
  EXPECT_EQ(l.slot(1).key_count, 0xC6);
  EXPECT_EQ(l.slot(1).lat_table, 0) << "\"LAT \" trimmed to \"LAT\" matches nothing";
  EXPECT_EQ(l.slot(1).colour_text, std::string(1, '\0')) << "no digits give the character 0";
  EXPECT_EQ(l.slot(1).machine_id, -1);
}

TEST(MachineDefinitions, MissingKeysStayZeroAndColourFive) {
  Loaded l(crlf_lines({"[BARE]", "ID 01"}));
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(l.slot(1).colour_text, "\x05");
  EXPECT_EQ(l.slot(1).status_byte, 0);
  EXPECT_EQ(l.slot(1).lat_table, 0) << "a missing table is not turned into -1";
  EXPECT_EQ(l.slot(2).machine_id, -1);
}

TEST(MachineDefinitions, NamesKeepInnerBlanksAndTheLastLineCounts) {
  // No line end after the last line: it is still read.
  Loaded l("[ MY  C64 ]   \r\nid 40\r\n[c128]\r\nID 80");
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(l.slot(1).machine_name, " MY  C64 ");
  EXPECT_EQ(l.slot(2).machine_name, "C128");
  EXPECT_EQ(l.slot(2).machine_id, 0x80);
  EXPECT_EQ(l.t.text.lines, (std::vector<std::string>{"", "ORBIX Machine definition loader.",
                                                      " \xfe Defining machine specification for  MY  C64 ",
                                                      " \xfe Defining machine specification for C128"}));
}

TEST(MachineDefinitions, FatalErrors) {
  std::vector<std::string> seventeen;
  for (int n = 1; n <= 17; ++n) {
    seventeen.push_back("[M" + std::to_string(n) + "]");
    seventeen.push_back("ID " + std::to_string(10 + n));
  }
  struct Case {
    const char* what;
    std::string mdf;
    std::string line;
  };
  const Case cases[] = {
      {"first line empty", crlf_lines({"", "[C64]", "ID 40"}), " ! Error in ORBIX.MDF"},
      {"key before any definition", crlf_lines({"# machines", "ID 40", "[C64]"}), " ! Error in ORBIX.MDF"},
      {"indented header outside", crlf_lines({" [C64]"}), " ! Error in ORBIX.MDF"},
      {"a 17th definition", crlf_lines(seventeen), " ! You may only define 16 different machine specs."},
  };
  for (const auto& c : cases) {
    Loaded l(c.mdf);
    EXPECT_FALSE(l.loaded) << c.what;
    EXPECT_EQ(l.last_line(), c.line) << c.what;
  }
}

TEST(MachineDefinitions, MissingFileEndsStartUp) {
  TestServer t;
  EXPECT_FALSE(load_machine_definitions(t.s));
  EXPECT_EQ(t.text.lines, (std::vector<std::string>{"", "ORBIX Machine definition loader.",
                                                    " ! No client machines described."}));
}

TEST(MachineDefinitions, LookupTakesTheFirstMatchingSlot) {
  Loaded l(crlf_lines({"[A]", "ID 40", "[B]", "ID 80", "[C]", "ID 40"}));
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(find_machine_definition(l.t.s, 0x40), 1);
  EXPECT_EQ(find_machine_definition(l.t.s, 0x80), 2);
  EXPECT_EQ(find_machine_definition(l.t.s, 0x41), 0);
  EXPECT_EQ(find_machine_definition(l.t.s, -1), 0) << "free slots are never found";
  l.t.s.current_port = 2;
  l.t.s.clients[2].machine = 2;
  EXPECT_EQ(client_machine(l.t.s).machine_name, "B");
  l.t.s.clients[2].machine = 0;
  EXPECT_EQ(client_machine(l.t.s).machine_id, -1);
}

// The shipped file describes the C64 and the C128 by their KERNAL locations.
TEST(MachineDefinitions, ShippedFileDescribesC64AndC128) {
  Loaded l(read_file(ORBIX_SOURCE_DIR "/data/ORBIX.MDF"));
  ASSERT_TRUE(l.loaded);
  const MachineDefinition& c64 = l.slot(find_machine_definition(l.t.s, 0x40));
  const MachineDefinition& c128 = l.slot(find_machine_definition(l.t.s, 0x80));
  EXPECT_EQ(c64.machine_name, "C64");
  EXPECT_EQ(c128.machine_name, "C128");
  // The tables and the keyboard queue as the KERNAL keeps them; the save words are
  // read at the stored values, which are the KERNAL's STAL and EAL pointers.
  auto fields = [](const MachineDefinition& d) {
    return std::array<int32_t, 15>{d.status_byte, d.device_number, d.logical_address, d.secondary_address,
                                   d.open_file_count, d.lat_table + 1, d.fat_table + 1, d.sat_table + 1,
                                   d.key_count, d.key_buffer + 1, d.save_start, d.save_end,
                                   d.x_return, d.y_return, d.load_message.address};
  };
  EXPECT_EQ(fields(c64), (std::array<int32_t, 15>{0x90, 0xBA, 0xB8, 0xB9, 0x98, 0x259, 0x263, 0x26D, 0xC6, 0x277,
                                                  0xC1, 0xAE, 0xC3, 0xC4, 0}));
  EXPECT_EQ(fields(c128), (std::array<int32_t, 15>{0x90, 0xBA, 0xB8, 0xB9, 0x98, 0x362, 0x36C, 0x376, 0xD0,
                                                   0x34A, 0xC1, 0xAE, 0xC3, 0xC4, 0}));
  EXPECT_EQ(c64.colour_text, "\x05");
}

}  // namespace
}  // namespace orbix
