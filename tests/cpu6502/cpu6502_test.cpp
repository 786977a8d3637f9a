// The 6502 core: the public functional test image, cycle counts with their penalties, interrupts, and the stop on an undocumented opcode.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "cpu6502/cpu6502.h"

namespace orbix::cpu6502 {
namespace {

// 64 KiB of plain RAM.
struct Ram : Bus {
  std::array<uint8_t, 65536> m{};
  uint8_t read(uint16_t a) override { return m[a]; }
  void write(uint16_t a, uint8_t v) override { m[a] = v; }
  void put(uint16_t at, std::vector<uint8_t> bytes) {
    for (uint8_t b : bytes) m[at++] = b;
  }
};

// The functional test: a memory image that exercises every documented opcode and
// ends in a jump to itself, at its success address when everything passed.
TEST(FunctionalTest, ReachesTheSuccessAddress) {
  const char* path = ORBIX_SOURCE_DIR "/tests/data/third-party/6502/6502_functional_test.bin";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "the functional test image is missing: " << path;
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 65536u) << path;
  Ram ram;
  std::copy(image.begin(), image.end(), ram.m.begin());
  Cpu cpu;
  cpu.pc = 0x0400;
  uint16_t before = 0;
  for (long i = 0; i < 200'000'000; ++i) {
    before = cpu.pc;
    ASSERT_GT(step(cpu, ram), 0) << cpu.stop_reason;
    if (cpu.pc == before) break;  // a jump or branch to itself: the test has ended
  }
  EXPECT_EQ(cpu.pc, 0x3469) << std::hex << "trapped at $" << cpu.pc << " (see 6502_functional_test.lst)";
}

struct CycleCase {
  const char* what;
  std::vector<uint8_t> code;  // at $0200
  uint8_t x, y;
  int cycles;
};

// Cycle counts of single instructions at $0200, with the index registers given.
TEST(Cycles, CountPageCrossingsAndBranchPenalties) {
  const std::vector<CycleCase> cases = {
      {"LDA abs,X same page", {0xBD, 0x10, 0x30}, 0x05, 0, 4},
      {"LDA abs,X crossing", {0xBD, 0xFF, 0x30}, 0x01, 0, 5},
      {"LDA (zp),Y crossing", {0xB1, 0x80}, 0, 0x01, 6},
      {"LDA (zp),Y same page", {0xB1, 0x80}, 0, 0x00, 5},
      {"STA abs,X never pays", {0x9D, 0xFF, 0x30}, 0x01, 0, 5},
      {"INC abs,X", {0xFE, 0x00, 0x30}, 0x00, 0, 7},
      {"BNE not taken (Z set)", {0xD0, 0x10}, 0, 0, 2},
      {"BEQ taken same page", {0xF0, 0x10}, 0, 0, 3},
      {"BEQ taken crossing", {0xF0, 0x80}, 0, 0, 4},
      {"JSR", {0x20, 0x00, 0x30}, 0, 0, 6},
      {"JMP (ind)", {0x6C, 0x00, 0x30}, 0, 0, 5},
      {"BRK", {0x00}, 0, 0, 7},
  };
  for (const CycleCase& k : cases) {
    Ram ram;
    ram.put(0x0200, k.code);
    ram.put(0x0080, {0xFF, 0x30});  // the (zp),Y pointer: $30FF
    Cpu cpu;
    cpu.pc = 0x0200;
    cpu.x = k.x;
    cpu.y = k.y;
    cpu.p |= flag_z;
    EXPECT_EQ(step(cpu, ram), k.cycles) << k.what;
  }
}

TEST(Cycles, BranchBackwardsAcrossAPage) {
  Ram ram;
  ram.put(0x0300, {0xD0, 0xFC});  // BNE to $02FE
  Cpu cpu;
  cpu.pc = 0x0300;
  EXPECT_EQ(step(cpu, ram), 4);
  EXPECT_EQ(cpu.pc, 0x02FE);
}

TEST(Jumps, IndirectJumpTakesTheHighByteFromTheSamePage) {
  Ram ram;
  ram.put(0x0200, {0x6C, 0xFF, 0x30});  // JMP ($30FF)
  ram.put(0x30FF, {0x34});
  ram.put(0x3000, {0x12});  // not $3100
  ram.put(0x3100, {0x56});
  Cpu cpu;
  cpu.pc = 0x0200;
  step(cpu, ram);
  EXPECT_EQ(cpu.pc, 0x1234);
}

struct Interrupts : ::testing::Test {
  Ram ram;
  Cpu cpu;
  void SetUp() override {
    ram.put(0xFFFA, {0x00, 0x90, 0x00, 0x02, 0x00, 0xA0});  // NMI $9000, RESET $0200, IRQ $A000
    ram.put(0x0200, {0xEA, 0xEA});
    reset(cpu, ram);
  }
};

TEST_F(Interrupts, IrqWaitsForTheInterruptFlagAndPushesTheStateWithoutB) {
  EXPECT_EQ(cpu.pc, 0x0200);
  cpu.irq_line = true;
  EXPECT_EQ(step(cpu, ram), 2);  // I is set after reset: the NOP runs
  cpu.p &= ~flag_i;
  EXPECT_EQ(step(cpu, ram), 7);
  EXPECT_EQ(cpu.pc, 0xA000);
  EXPECT_TRUE(cpu.p & flag_i);
  EXPECT_EQ(ram.m[0x01FD], 0x02);  // return address $0201
  EXPECT_EQ(ram.m[0x01FC], 0x01);
  EXPECT_EQ(ram.m[0x01FB] & flag_b, 0);
  EXPECT_EQ(cpu.s, 0xFA);
}

TEST_F(Interrupts, IrqComesOneInstructionAfterCliAndCanStillComeAfterSei) {
  ram.put(0x0200, {0x58, 0xEA, 0xEA});  // CLI, NOP, NOP
  cpu.irq_line = true;
  EXPECT_EQ(step(cpu, ram), 2);  // CLI
  EXPECT_EQ(step(cpu, ram), 2);  // the NOP after it still runs
  EXPECT_EQ(step(cpu, ram), 7);
  EXPECT_EQ(ram.m[0x01FC], 0x02);  // return address $0202
}

TEST_F(Interrupts, IrqArrivingDuringSeiIsStillTaken) {
  ram.put(0x0200, {0x78, 0xEA, 0xEA});  // SEI, NOP, NOP
  cpu.p &= ~flag_i;
  EXPECT_EQ(step(cpu, ram), 2);  // SEI, the line still quiet
  cpu.irq_line = true;
  EXPECT_EQ(step(cpu, ram), 7);  // the look after SEI saw the old flag
  EXPECT_EQ(ram.m[0x01FC], 0x01);  // return address $0201
  cpu.pc = 0x0201;
  EXPECT_EQ(step(cpu, ram), 2);  // masked from now on
  EXPECT_EQ(step(cpu, ram), 2);
}

TEST_F(Interrupts, NmiIsTakenOnceEvenWithInterruptsDisabled) {
  trigger_nmi(cpu);
  EXPECT_EQ(step(cpu, ram), 7);
  EXPECT_EQ(cpu.pc, 0x9000);
  ram.put(0x9000, {0xEA});
  EXPECT_EQ(step(cpu, ram), 2);
  EXPECT_EQ(cpu.pc, 0x9001);
}

TEST_F(Interrupts, BrkPushesTheBFlagAndSkipsAByte) {
  ram.put(0x0200, {0x00, 0xFF});
  step(cpu, ram);
  EXPECT_EQ(cpu.pc, 0xA000);
  EXPECT_EQ(ram.m[0x01FC], 0x02);  // return address $0202
  EXPECT_NE(ram.m[0x01FB] & flag_b, 0);
}

TEST(Undocumented, OpcodeStopsTheCoreNamingItAndItsAddress) {
  Ram ram;
  ram.put(0x1234, {0x02});  // a jam opcode
  Cpu cpu;
  cpu.pc = 0x1234;
  EXPECT_EQ(step(cpu, ram), 0);
  EXPECT_TRUE(cpu.stopped());
  EXPECT_EQ(cpu.stop_reason, "undocumented opcode $02 at $1234");
  EXPECT_EQ(cpu.pc, 0x1234);
  EXPECT_EQ(step(cpu, ram), 0);  // stays stopped
}

// Decimal mode results with the NMOS flags the functional test leaves unchecked.
TEST(Decimal, NmosFlagsOfAddAndSubtract) {
  struct Case {
    uint8_t op, a, operand;
    bool carry_in;
    uint8_t result;
    uint8_t flags;  // N V Z C of the result
  };
  const Case cases[] = {
      {0x69, 0x58, 0x46, true, 0x05, flag_n | flag_v | flag_c},  // N, V from the unadjusted $A5
      {0x69, 0x99, 0x01, false, 0x00, flag_c | flag_n},  // Z from the binary sum ($9A): clear
      {0x69, 0x79, 0x00, true, 0x80, flag_n | flag_v},
      {0xE9, 0x46, 0x12, true, 0x34, flag_c},
      {0xE9, 0x12, 0x21, true, 0x91, flag_n},
      {0xE9, 0x00, 0x00, true, 0x00, flag_c | flag_z},
  };
  for (const Case& k : cases) {
    Ram ram;
    ram.put(0x0200, {k.op, k.operand});
    Cpu cpu;
    cpu.pc = 0x0200;
    cpu.a = k.a;
    cpu.p = flag_u | flag_d | (k.carry_in ? flag_c : 0);
    step(cpu, ram);
    EXPECT_EQ(cpu.a, k.result) << std::hex << int(k.op) << " " << int(k.a) << " " << int(k.operand);
    EXPECT_EQ(cpu.p & (flag_n | flag_v | flag_z | flag_c), k.flags)
        << std::hex << int(k.op) << " " << int(k.a) << " " << int(k.operand);
  }
}

TEST(ReadModifyWrite, WritesTheOldValueBeforeTheNew) {
  struct Recorder : Ram {
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    void write(uint16_t a, uint8_t v) override {
      writes.emplace_back(a, v);
      Ram::write(a, v);
    }
  } ram;
  ram.put(0x0200, {0xEE, 0x19, 0xD0});  // INC $D019
  ram.m[0xD019] = 0xF1;
  Cpu cpu;
  cpu.pc = 0x0200;
  step(cpu, ram);
  ASSERT_EQ(ram.writes.size(), 2u);
  EXPECT_EQ(ram.writes[0], std::make_pair(uint16_t{0xD019}, uint8_t{0xF1}));
  EXPECT_EQ(ram.writes[1], std::make_pair(uint16_t{0xD019}, uint8_t{0xF2}));
}

}  // namespace
}  // namespace orbix::cpu6502
