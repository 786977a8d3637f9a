// The line assembler: operand shapes, the branch-distance rule, errors, data lines, bookmarks and wrapping.
#include "services/assembler.h"

#include <gtest/gtest.h>

#include "services/disassembler.h"
#include "services/monitor_fixture.h"

namespace orbix {
namespace {

using testing_support::FakeClient;

// Outcome of one assembled line, copied out because the client and the default monitor state live
// only as long as the helper call that creates them.
struct Result {
  bool ok;
  std::vector<uint8_t> bytes;  // written from the start address
  // Monitor address after the call: just past the last byte on success, still the start address
  // when the line is refused.
  uint16_t next;
  std::vector<std::string> printed;
  int pokes;
};

// Runs one line against a new client, so no case sees bytes or messages left by another. A null
// state selects a local MonitorState; a state passed in keeps what the line changes, apart from
// the two fields reset here.
Result assemble(const OpcodeTable& table, uint16_t address, const std::string& text, MonitorState* state = nullptr) {
  FakeClient client;
  MonitorState local;
  MonitorState& m = state ? *state : local;
  m.monitor_address = address;
  // Cleared first so that the check at the end proves the assembler itself turned it on.
  m.continuation = false;
  Result r;
  r.ok = assemble_line(table, m, client.access(), text);
  uint16_t a = address;
  // The byte count is taken from how far the address advanced. The subtraction is done in int, so
  // the cast back to 16 bits is what makes a line crossing the top work: 0x0001 - 0xFFFE becomes
  // 3, not a negative number. The read address wraps in the same way.
  for (uint16_t n = 0; n < static_cast<uint16_t>(m.monitor_address - address); ++n) r.bytes.push_back(client.memory[a++]);
  r.next = m.monitor_address;
  r.printed = client.printed;
  r.pokes = client.pokes;
  // Checked for every line that goes through this helper: continuation ends up set exactly when
  // the line was accepted.
  EXPECT_EQ(m.continuation, r.ok) << text;
  return r;
}

using Bytes = std::vector<uint8_t>;

struct Case {
  uint16_t address;
  const char* text;
  Bytes bytes;
};

// Expects every row to assemble. On a refusal the failure text includes the first message the
// assembler printed, and the remaining rows still run.
void check_encodings(const OpcodeTable& table, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Result r = assemble(table, c.address, c.text);
    EXPECT_TRUE(r.ok) << c.text << (r.printed.empty() ? "" : r.printed.front());
    EXPECT_EQ(r.bytes, c.bytes) << c.text;
    EXPECT_EQ(r.next, static_cast<uint16_t>(c.address + c.bytes.size())) << c.text;
  }
}

// The number of digits picks the width: $12 gives the two-byte A5 form, $0012 the three-byte AD
// form. Branch offsets count from the address + 2, so BEQ $C000 at $C010 stores $C000 - $C012 =
// -18, which is EE.
TEST(Assembler, OperandShapesOfTheNmosTable) {
  check_encodings(testing_support::nmos_table(), {
      {0xC000, "NOP", {0xEA}},
      {0xC000, " rts ", {0x60}},                 // leading blank of the line, lower case
      {0xC000, "ASL A", {0x0A}},
      {0xC000, "LDA #$0F", {0xA9, 0x0F}},
      {0xC000, "LDA   $12", {0xA5, 0x12}},       // several blanks before the operand
      {0xC000, "LDA $0012", {0xAD, 0x12, 0x00}}, // four digits: absolute
      {0xC000, "LDA $12,X", {0xB5, 0x12}},
      {0xC000, "LDX $12,Y", {0xB6, 0x12}},
      {0xC000, "STA ($12,X)", {0x81, 0x12}},
      {0xC000, "STA ($12),Y", {0x91, 0x12}},
      {0xC000, "JSR $FFD2", {0x20, 0xD2, 0xFF}},
      {0xC000, "STA $D020,X", {0x9D, 0x20, 0xD0}},
      {0xC000, "lda $abcd,y", {0xB9, 0xCD, 0xAB}},
      {0xC000, "JMP ($0314)", {0x6C, 0x14, 0x03}},
      {0xC000, "BIT $D011", {0x2C, 0x11, 0xD0}},  // BIT is not a branch
      {0xC000, "BNE $C010", {0xD0, 0x0E}},
      {0xC010, "BEQ $C000", {0xF0, 0xEE}},
      {0xC000, "NOP   ", {0xEA}},                 // blanks at the end of the operand
  });
}

// The two offset bases differ. BBS0 at $2000 counts from $2003, so $2082 is +127 (7F) and $1F83 is
// -128 (80), the two ends of the signed byte. BSR counts from $2002 although it is three bytes
// long: $1000 - $2002 is EFFE, stored low byte first.
TEST(Assembler, OperandShapesOfThe4510Table) {
  check_encodings(testing_support::table_4510(), {
      {0x2000, "LDA ($40),Z", {0xB2, 0x40}},
      {0x2000, "STA ($03,SP),Y", {0x82, 0x03}},
      {0x2000, "JSR ($3000,X)", {0x23, 0x00, 0x30}},
      {0x2000, "JSR ($3000)", {0x22, 0x00, 0x30}},
      {0x2000, "PHW #$ABCD", {0xF4, 0xCD, 0xAB}},
      {0x2000, "PHW $ABCD", {0xFC, 0xCD, 0xAB}},
      {0x2000, "LDZ #$12", {0xA3, 0x12}},
      {0x2000, "RTN #$02", {0x62, 0x02}},
      // Zero-page test and branch: the offset counts from the next instruction.
      {0x2000, "BBR0 $12,$2008", {0x0F, 0x12, 0x05}},
      {0x2000, "BBS7 $02,$2000", {0xFF, 0x02, 0xFD}},
      {0x2000, "BBS0 $12,$2082", {0x8F, 0x12, 0x7F}},
      {0x2000, "BBS0 $12,$1F83", {0x8F, 0x12, 0x80}},
      // BRA and BSR always take the 16-bit form.
      {0x2000, "BRA $2010", {0x83, 0x0E, 0x00}},
      {0x2000, "BSR $1000", {0x63, 0xFE, 0xEF}},
  });
}

// The choice of form depends on the distance from the instruction's own address, while the stored
// offset counts from address + 2. $107D is 125 away and is stored as 123 (7B); $107E is 126 away
// and becomes the 16-bit offset 007C.
TEST(Assembler, BranchDistanceRule) {
  const OpcodeTable nmos = testing_support::nmos_table();
  const OpcodeTable ce = testing_support::table_4510();
  struct Case {
    uint16_t address;
    const char* text;
    Bytes with_4510;  // the 6502 table has the 8-bit forms only
  };
  const Case cases[] = {
      {0x1000, "BNE $107D", {0xD0, 0x7B}},        // +125: 8-bit
      {0x1000, "BNE $0F83", {0xD0, 0x81}},        // -125: 8-bit
      {0x1000, "BNE $107E", {0xD3, 0x7C, 0x00}},  // +126: 16-bit, though an 8-bit offset could still reach
      {0x1000, "BNE $0F82", {0xD3, 0x80, 0xFF}},  // -126
      {0x1000, "BCC $9000", {0x93, 0xFE, 0x7F}},
      {0xFFF0, "BCS $0005", {0xB0, 0x13}},        // near across the wrap: 8-bit
      {0x0005, "BCS $FFF0", {0xB0, 0xE9}},
  };
  for (const Case& c : cases) {
    const Result r = assemble(ce, c.address, c.text);
    EXPECT_TRUE(r.ok) << c.text;
    EXPECT_EQ(r.bytes, c.with_4510) << c.text;

    const Result n = assemble(nmos, c.address, c.text);
    // The length of the expected bytes tells which form the row wants. Two bytes must come out the
    // same from both tables; three bytes mean the 6502 table has to refuse the line.
    if (c.with_4510.size() == 2) {
      EXPECT_EQ(n.bytes, c.with_4510) << c.text;
    } else {
      EXPECT_FALSE(n.ok) << c.text;
      EXPECT_EQ(n.printed, (std::vector<std::string>{"\r? UNAVAILABLE MODE OR BAD OPCODE"})) << c.text;
      EXPECT_EQ(n.pokes, 0);
    }
  }
}

// Two messages are told apart. An operand text or BYT list that cannot be parsed gives BAD MODE; a
// readable operand that the table does not offer for that mnemonic, or an unknown mnemonic, gives
// the other. BBR0 at $2000 counts from $2003, so $2083 is +128 and $1F82 is -129, each one step
// out of range.
TEST(Assembler, ErrorsLeaveMemoryAndAddressUnchanged) {
  const OpcodeTable nmos = testing_support::nmos_table();
  const OpcodeTable ce = testing_support::table_4510();
  const std::string bad = "\r? BAD MODE";
  const std::string unavailable = "\r? UNAVAILABLE MODE OR BAD OPCODE";
  struct Case {
    const OpcodeTable* table;
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {&nmos, "LDA $123", bad},          // three digits fit no shape
      {&nmos, "LDA #12", bad},
      {&nmos, "LDA $12,Q", bad},
      {&nmos, "LDA ($1234)", bad},       // indirect 16-bit only for jumps
      {&nmos, "LDA ($12)", bad},
      {&nmos, "LDA $GG", bad},
      {&nmos, "BYT $12", bad},
      {&nmos, "BYT 1,2,3", bad},         // values are two digits each
      {&nmos, "BYT 01 0", bad},
      {&nmos, "BYT", bad},
      {&nmos, "LDA", unavailable},
      {&nmos, "XYZ #$12", unavailable},
      {&nmos, "STA #$12", unavailable},
      {&nmos, "LDA ($12),Z", unavailable},  // a 4510 form the 6502 table lacks
      {&nmos, "BRA $C010", unavailable},
      {&nmos, "BNE $12", unavailable},   // a branch target has four digits
      {&nmos, ";LABEL", unavailable},
      {&nmos, "JMP ($12)", bad},
      {&ce, "LDA $12,Z", unavailable},   // a form of the table file that no 4510 opcode has
      // An 8-bit offset cannot reach the target of a zero-page test and branch.
      {&ce, "BBR0 $12,$2083", unavailable},
      {&ce, "BBR0 $12,$1F82", unavailable},
  };
  for (const Case& c : cases) {
    const Result r = assemble(*c.table, 0x2000, c.text);
    EXPECT_FALSE(r.ok) << c.text;
    // Comparing the whole list also proves that the message is printed once and nothing else with
    // it.
    EXPECT_EQ(r.printed, std::vector<std::string>{c.message}) << c.text;
    // The bytes in the result follow the address advance and are empty when it stays put, so the
    // poke count is checked separately.
    EXPECT_EQ(r.pokes, 0) << c.text;
    EXPECT_EQ(r.next, 0x2000) << c.text;
  }
}

// Values may be separated by blanks or commas, in either letter case. The ten-value row is longer
// than the eight bytes the disassembler puts on one data line.
TEST(Assembler, DataLines) {
  const OpcodeTable nmos = testing_support::nmos_table();
  check_encodings(nmos, {
      {0xC000, "BYT 01 02 A9", {0x01, 0x02, 0xA9}},
      {0xC000, "BYT ff,00", {0xFF, 0x00}},
      {0xC000, "BYT 00", {0x00}},
      {0xC000, "BYT 01 02 03 04 05 06 07 08 09 0A", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  });
}

TEST(Assembler, WrapsAtTheTopOfMemory) {
  const OpcodeTable nmos = testing_support::nmos_table();
  FakeClient client;
  MonitorState m;
  m.monitor_address = 0xFFFE;
  ASSERT_TRUE(assemble_line(nmos, m, client.access(), "JMP $C000"));
  EXPECT_EQ(client.memory[0xFFFE], 0x4C);
  EXPECT_EQ(client.memory[0xFFFF], 0x00);
  EXPECT_EQ(client.memory[0x0000], 0xC0);
  EXPECT_EQ(m.monitor_address, 0x0001);
  // Set by hand, since the JMP left the address at 0x0001. The client is the same, so the second
  // BYT value replaces the C0 at 0x0000.
  m.monitor_address = 0xFFFF;
  ASSERT_TRUE(assemble_line(nmos, m, client.access(), "BYT 11 22"));
  EXPECT_EQ(client.memory[0xFFFF], 0x11);
  EXPECT_EQ(client.memory[0x0000], 0x22);
  EXPECT_EQ(m.monitor_address, 0x0001);
}

// The lines share one state, so each starts where the previous one ended: $C000, $C002, $C003.
// Going back to $C002 rewrites the same one-byte INX, which leaves the BNE after it intact and
// changes only the name. Blanks around a name are dropped.
TEST(Assembler, BookmarksAreSetAndShown) {
  const OpcodeTable nmos = testing_support::nmos_table();
  FakeClient client;
  MonitorState m;
  const ClientMemory mem = client.access();

  m.monitor_address = 0xC000;
  ASSERT_TRUE(assemble_line(nmos, m, mem, "LDX #$00 ;START"));
  ASSERT_TRUE(assemble_line(nmos, m, mem, "INX;LOOP"));
  ASSERT_TRUE(assemble_line(nmos, m, mem, "BNE $C002"));
  m.monitor_address = 0xC002;
  ASSERT_TRUE(assemble_line(nmos, m, mem, "INX ; LOOP2 "));
  EXPECT_EQ(m.bookmarks.bookmark_index, 2) << "the first bookmark advances from entry 0 to 1";
  EXPECT_EQ(m.bookmarks.entries[1].name, "START");
  EXPECT_EQ(m.bookmarks.entries[1].address, 0xC000u);
  EXPECT_EQ(m.bookmarks.entries[2].name, "LOOP2") << "a new name for an address replaces the old one";
  EXPECT_EQ(m.bookmarks.entries[2].address, 0xC002u);

  m.monitor_address = 0xC000;
  EXPECT_EQ(disassemble_instruction(nmos, m, mem, "\x05"), "LDX #$00       \x9bSTART\x05");
  EXPECT_EQ(disassemble_instruction(nmos, m, mem, "\x05"), "INX            \x9bLOOP2\x05");
  // $C003 has no bookmark, so the suffix argument is not appended either; only the padded
  // 15-character field remains.
  EXPECT_EQ(disassemble_instruction(nmos, m, mem, "\x05"), "BNE $C002      ");

  clear_bookmarks(m.bookmarks);
  EXPECT_EQ(m.bookmarks.bookmark_index, 0);
  EXPECT_EQ(find_bookmark(m.bookmarks, 0xC000), nullptr);
}

TEST(Assembler, BookmarkIndexWrapsAfterEntry50) {
  BookmarkTable t;
  // Each address is new, because naming a known address replaces its entry without advancing the
  // index. The index moves before storing: B0 goes to entry 1, B49 to entry 50, and B50 wraps to
  // entry 0.
  for (int i = 0; i < 51; ++i) set_bookmark(t, static_cast<uint16_t>(0x1000 + i), "B" + std::to_string(i));
  EXPECT_EQ(t.bookmark_index, 0);
  EXPECT_EQ(t.entries[0].name, "B50");
  EXPECT_EQ(t.entries[1].name, "B0");
  // Lands in entry 1, the slot of B0, so the lookup of 0x1000 below finds nothing.
  set_bookmark(t, 0x2000, "NEW");
  EXPECT_EQ(t.bookmark_index, 1);
  EXPECT_EQ(find_bookmark(t, 0x1000), nullptr) << "the oldest entry is reused";
  EXPECT_EQ(find_bookmark(t, 0x2000)->name, "NEW");
}

}  // namespace
}  // namespace orbix
