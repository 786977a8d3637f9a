// The disassembler: written forms, relative targets, data runs of undefined opcodes, the field and bookmarks.
#include "services/disassembler.h"

#include <gtest/gtest.h>

#include "services/monitor_fixture.h"

namespace orbix {
namespace {

using testing_support::FakeClient;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Case {
  uint16_t address;
  std::vector<uint8_t> bytes;
  const char* text;
  uint16_t next;
};

void check(const OpcodeTable& table, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FakeClient client;
    uint16_t a = c.address;
    for (uint8_t b : c.bytes) client.memory[a++] = b;
    MonitorState m;
    m.monitor_address = c.address;
    const std::string text = disassemble_instruction(table, m, client.access(), "\x05");
    EXPECT_EQ(text.size(), 15u) << c.text;
    EXPECT_EQ(trimmed(text), c.text);
    EXPECT_EQ(m.monitor_address, c.next) << c.text;
  }
}

TEST(Disassembler, WrittenFormsOfTheNmosTable) {
  check(testing_support::nmos_table(), {
      {0xC000, {0xEA}, "NOP", 0xC001},
      {0xC000, {0x0A}, "ASL A", 0xC001},
      {0xC000, {0xA9, 0x0F}, "LDA #$0F", 0xC002},
      {0xC000, {0xB6, 0xab}, "LDX $AB,Y", 0xC002},
      {0xC000, {0x81, 0x12}, "STA ($12,X)", 0xC002},
      {0xC000, {0xB1, 0xFE}, "LDA ($FE),Y", 0xC002},
      {0xC000, {0xBD, 0x34, 0x12}, "LDA $1234,X", 0xC003},
      {0xC000, {0x6C, 0xFC, 0xFF}, "JMP ($FFFC)", 0xC003},
      {0xC000, {0xD0, 0x7F}, "BNE $C081", 0xC002},     // forward, largest offset
      {0xC000, {0xD0, 0x80}, "BNE $BF82", 0xC002},     // backward, largest offset
      {0xC000, {0xF0, 0xFE}, "BEQ $C000", 0xC002},     // to itself
      {0xFFFE, {0x10, 0x10}, "BPL $0010", 0x0000},     // target past the top wraps
      {0x0001, {0x30, 0xF0}, "BMI $FFF3", 0x0003},     // target below 0 wraps
      {0xFFFF, {0xAD, 0x34, 0x12}, "LDA $1234", 0x0002},  // operand bytes read across the wrap
  });
}

TEST(Disassembler, WrittenFormsOfThe4510Table) {
  check(testing_support::table_4510(), {
      {0x2000, {0xB2, 0x40}, "LDA ($40),Z", 0x2002},
      {0x2000, {0xE2, 0x03}, "LDA ($03,SP),Y", 0x2002},
      {0x2000, {0x23, 0x00, 0x30}, "JSR ($3000,X)", 0x2003},
      {0x2000, {0xF4, 0xCD, 0xAB}, "PHW #$ABCD", 0x2003},
      {0x2000, {0xBB, 0x00, 0x10}, "LDZ $1000,X", 0x2003},
      {0x2000, {0x43}, "ASR A", 0x2001},
      // 16-bit relative: the offset counts from the instruction's address + 2.
      {0x2000, {0x83, 0x00, 0x10}, "BRA $3002", 0x2003},
      {0x2000, {0x63, 0xFE, 0xFF}, "BSR $2000", 0x2003},
      {0xF000, {0xD3, 0x00, 0x20}, "BNE $1002", 0xF003},
      // Zero-page test and branch: the offset counts from the next instruction.
      {0x2000, {0x0F, 0x12, 0x05}, "BBR0 $12,$2008", 0x2003},
      {0x2000, {0xFF, 0x02, 0xFD}, "BBS7 $02,$2000", 0x2003},
      {0x2000, {0x8F, 0x12, 0x80}, "BBS0 $12,$1F83", 0x2003},
  });
}

TEST(Disassembler, RunsOfUndefinedOpcodesBecomeDataLines) {
  const OpcodeTable table = testing_support::nmos_table();
  FakeClient client;
  // Ten undefined opcodes (0x02 and friends), then a NOP.
  client.put(0xC000, {0x02, 0x03, 0x04, 0x07, 0x0B, 0x0C, 0x0F, 0x12, 0x13, 0x14, 0xEA});
  MonitorState m;
  m.monitor_address = 0xC000;
  const ClientMemory mem = client.access();

  // Eight bytes are taken; the 15-character field would show only four, so the
  // line is not cut and every byte it takes stays visible.
  EXPECT_EQ(disassemble_instruction(table, m, mem, ""), "BYT 02 03 04 07 0B 0C 0F 12");
  EXPECT_EQ(m.monitor_address, 0xC008);
  EXPECT_EQ(disassemble_instruction(table, m, mem, ""), "BYT 13 14      ");
  EXPECT_EQ(m.monitor_address, 0xC00A) << "the defined opcode that ends the run is not consumed";
  EXPECT_EQ(disassemble_instruction(table, m, mem, ""), "NOP            ");

  // A single undefined byte; a run across the top of memory.
  client.put(0xFFFE, {0x02, 0x03});
  client.put(0x0000, {0x04, 0xEA});
  m.monitor_address = 0xFFFE;
  EXPECT_EQ(disassemble_instruction(table, m, mem, ""), "BYT 02 03 04   ");
  EXPECT_EQ(m.monitor_address, 0x0001);
}

TEST(Disassembler, BookmarkFollowsTheField) {
  const OpcodeTable table = testing_support::nmos_table();
  FakeClient client;
  client.put(0xC000, {0xA9, 0x00, 0x60});
  MonitorState m;
  set_bookmark(m.bookmarks, 0xC002, "DONE");
  m.monitor_address = 0xC000;
  const ClientMemory mem = client.access();
  EXPECT_EQ(disassemble_instruction(table, m, mem, "\x05"), "LDA #$00       ");
  EXPECT_EQ(disassemble_instruction(table, m, mem, "\x05"), "RTS            \x9b" "DONE\x05");
}

TEST(Disassembler, EmptyTableShowsEverythingAsData) {
  FakeClient client;
  client.put(0x1000, {0xA9, 0x00});
  MonitorState m;
  m.monitor_address = 0x1000;
  EXPECT_EQ(disassemble_instruction(OpcodeTable{}, m, client.access(), ""), "BYT A9 00 00 00 00 00 00 00");
  EXPECT_EQ(m.monitor_address, 0x1008);
}

}  // namespace
}  // namespace orbix
