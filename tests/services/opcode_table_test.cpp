// Loading the monitor's opcode table: line layout, derived branch modes, the stop rule and bad lines.
#include "services/opcode_table.h"

#include <gtest/gtest.h>

#include "core/server.h"
#include "services/monitor_fixture.h"

namespace orbix {
namespace {

using testing_support::MemoryDos;

struct Loaded {
  OpcodeTable table;
  OpcodeLoadResult result;
  std::vector<std::string> console;
};

Loaded load(const std::string& contents) {
  MemoryDos dos;
  dos.add("\\ORBIX\\ORBIX.OPC", contents);
  CapturedText text;
  Loaded l;
  l.result = load_opcode_table(dos, text, l.table);
  l.console = text.lines;
  EXPECT_FALSE(dos.is_open(opcode_table_file_number)) << "the table file is closed after reading";
  return l;
}

TEST(OpcodeTableLoad, LineLayoutAndModes) {
  struct Case {
    const char* line;
    uint8_t opcode;
    const char* mnemonic;
    int mode;
  };
  const Case cases[] = {
      {"00   BRK", 0x00, "BRK", mode_implied},
      {"EA   NOP ", 0xEA, "NOP", mode_implied},  // blank and nothing after it
      {"a9   LDA #$nn", 0xA9, "LDA", mode_immediate},
      {"0A   ASL A", 0x0A, "ASL", mode_accumulator},
      {"24   BIT $nn", 0x24, "BIT", mode_zero_page},
      {"2C   BIT $nnnn", 0x2C, "BIT", mode_absolute},
      {"D0   BNE $nn", 0xD0, "BNE", mode_relative},
      {"D3   BNE $nnnn", 0xD3, "BNE", mode_relative_word},
      {"63   BSR $nnnn", 0x63, "BSR", mode_relative_word},
      {"C3   DEW $nn", 0xC3, "DEW", mode_zero_page},
      // "$nn" is a branch only on an opcode whose low four bits are 0.
      {"B7   BZZ $nn", 0xB7, "BZZ", mode_zero_page},
      {"0F   BBR0 $nn,$nn", 0x0F, "BBR0", mode_zero_page_relative},
      {"E2   LDA ($nn,SP),Y", 0xE2, "LDA", mode_stack_indirect},
      {"F4   PHW #$nnnn", 0xF4, "PHW", mode_immediate_word},
      {"23   JSR ($nnnn,X)", 0x23, "JSR", mode_absolute_indexed_indirect},
      {"B2   LDA ($nn),Z", 0xB2, "LDA", mode_indirect_z},
      {"12   ABCDE $nnnn,Z", 0x12, "ABCDE", mode_absolute_z},  // five-letter mnemonic
  };
  for (const Case& c : cases) {
    Loaded l = load(std::string(c.line) + "\r\n");
    ASSERT_TRUE(l.result.ok) << c.line;
    EXPECT_EQ(l.table.entries[c.opcode].mnemonic, c.mnemonic) << c.line;
    EXPECT_EQ(l.table.entries[c.opcode].addressing_mode, c.mode) << c.line;
  }
}

TEST(OpcodeTableLoad, StopsAtLineOutsideDigitRangeAndLaterLinesReplace) {
  Loaded l = load(
      "A9   LDA #$nn\r\n"
      "a9   XXX #$nn\r\n"   // replaces the line before
      "EA   NOP\r\n"
      "g0   BAD LINE\r\n"   // "g" is above "f": reading ends here
      "60   RTS\r\n");
  ASSERT_TRUE(l.result.ok);
  EXPECT_EQ(l.table.entries[0xA9].mnemonic, "XXX");
  EXPECT_TRUE(opcode_defined(l.table, 0xEA));
  EXPECT_FALSE(opcode_defined(l.table, 0x60));
  EXPECT_TRUE(l.console.empty());

  Loaded blank = load("EA   NOP\r\n\r\n60   RTS\r\n");
  EXPECT_FALSE(opcode_defined(blank.table, 0x60)) << "an empty line ends the table";
  Loaded star = load("EA   NOP\r\n* notes\r\n60   RTS\r\n");
  EXPECT_FALSE(opcode_defined(star.table, 0x60));
}

TEST(OpcodeTableLoad, BadLinePrintsItAndHelpAndFails) {
  const char* bad_lines[] = {
      "A9   LDA  #$nn",      // two blanks: the mode text begins with a blank
      "A9   LDA #$NN",       // forms are compared exactly
      "A9   LDA #$nn ",      // trailing blank
      "A9   LDA $nnn",
      "4C   JMP ($nn)",
      "A9",                  // no mnemonic
      "A9    LDA",           // blank in column 6: empty mnemonic
      "A9   TOOLONG $nn",    // more than five characters
      "AX   LDA #$nn",       // opcode is not two hexadecimal digits
  };
  for (const char* bad : bad_lines) {
    Loaded l = load(std::string("EA   NOP\r\n") + bad + "\r\n60   RTS\r\n");
    EXPECT_FALSE(l.result.ok) << bad;
    EXPECT_EQ(l.result.bad_line, bad);
    EXPECT_EQ(l.console, (std::vector<std::string>{bad, "Help!"})) << bad;
    EXPECT_FALSE(opcode_defined(l.table, 0x60)) << "nothing after the bad line is read";
  }
}

TEST(OpcodeTableLoad, MissingFileLeavesEveryOpcodeUndefined) {
  MemoryDos dos;
  CapturedText text;
  OpcodeTable table;
  table.entries[0xEA] = {"NOP", mode_implied};
  const OpcodeLoadResult r = load_opcode_table(dos, text, table);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.file_found);
  for (int op = 0; op < 256; ++op) EXPECT_FALSE(opcode_defined(table, static_cast<uint8_t>(op)));
  EXPECT_TRUE(text.lines.empty());
}

TEST(OpcodeTableLoad, ServerFormUsesPlatformAndReportsFailure) {
  MemoryDos dos;
  CapturedText text;
  Server s;
  s.platform.dos = &dos;
  s.platform.text = &text;
  dos.add("\\ORBIX\\ORBIX.OPC", "EA   NOP\r\n");
  EXPECT_TRUE(load_opcode_table(s));
  EXPECT_EQ(s.opcodes.entries[0xEA].mnemonic, "NOP");
  dos.add("\\ORBIX\\ORBIX.OPC", "EA   NOP X\r\n");
  EXPECT_FALSE(load_opcode_table(s));
  EXPECT_EQ(text.lines.back(), "Help!");
}

TEST(OpcodeTableLoad, ShippedTablesLoadWhole) {
  struct Case {
    const char* path;
    int defined;
  };
  for (const Case& c : {Case{"data/ORBIX.OPC", 151}, Case{"data/opcodes/4510.opc", 256}}) {
    OpcodeLoadResult r;
    const OpcodeTable t = testing_support::shipped_table(c.path, &r);
    ASSERT_TRUE(r.ok) << c.path << ": " << r.bad_line;
    EXPECT_TRUE(r.file_found);
    int defined = 0;
    for (const OpcodeEntry& e : t.entries) defined += e.addressing_mode != mode_undefined;
    EXPECT_EQ(defined, c.defined) << c.path;
    EXPECT_EQ(r.lines_stored, c.defined) << c.path;
  }
}

}  // namespace
}  // namespace orbix
