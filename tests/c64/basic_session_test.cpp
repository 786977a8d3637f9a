// The emulated C64 on the free ROMs: it boots to BASIC, takes typed lines through the keyboard buffer, runs a loaded program, keeps its jiffy clock and cursor blink, and stops on an undocumented opcode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "c64/machine_fixture.h"

namespace orbix::c64 {
namespace {

using testing_c64::booted_machine;
using testing_c64::hello_program;

// The row below the one that shows `typed`, once the screen shows `answer` there.
bool answered(const C64& m, const std::string& typed, const std::string& answer) {
  const std::vector<std::string> rows = screen_lines(m);
  for (size_t r = 0; r + 1 < rows.size(); ++r)
    if (rows[r] == typed && rows[r + 1] == answer) return true;
  return false;
}

// The free BASIC has no number arithmetic (its number printing and reading
// are empty), so the typed lines work with strings and POKE.
TEST(BasicSession, TypedLinesAreExecuted) {
  struct Case {
    const char* typed;
    const char* answer;
  };
  const Case cases[] = {
      {"PRINT \"HELLO\"", "HELLO"},
      {"A$=\"XY\":PRINT A$+A$+\"Z\"", "XYXYZ"},
      {"PRINT \"ABCDEFGHIJKLMNOPQRSTUVWXYZ012\"", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012"},  // > 10 keys
  };
  auto m = booted_machine();
  for (const Case& k : cases) {
    type_keys(*m, std::string(k.typed) + "\r");
    EXPECT_TRUE(run_machine(*m, 10'000'000, [&](const C64& c) { return answered(c, k.typed, k.answer); }))
        << k.typed << "\n"
        << screen_text(*m);
  }
}

TEST(BasicSession, PokeReachesTheScreen) {
  auto m = booted_machine();
  type_keys(*m, "POKE 1024,8\r");
  EXPECT_TRUE(run_machine(*m, 10'000'000, [](const C64& c) { return c.ram[0x0400] == 8; })) << screen_text(*m);
  EXPECT_EQ(screen_lines(*m)[0][0], 'H');
}

TEST(KeyboardFeed, NeverHoldsMoreThanTheBuffersTenKeys) {
  auto m = booted_machine();
  type_keys(*m, "PRINT \"MORE THAN TEN KEYS\"\r");
  int most = 0;
  for (uint64_t end = m->cpu.cycles + 5'000'000; m->cpu.cycles < end && (!m->typed.empty() || m->ram[keyboard_count]);)
    if (step_machine(*m)) most = std::max<int>(most, m->ram[keyboard_count]);
  EXPECT_TRUE(m->typed.empty());
  EXPECT_EQ(most, keyboard_buffer_size);
  EXPECT_TRUE(run_machine(*m, 5'000'000, [](const C64& c) {
    return answered(c, "PRINT \"MORE THAN TEN KEYS\"", "MORE THAN TEN KEYS");
  })) << screen_text(*m);
}

TEST(KeyboardFeed, ReportsOnceWhenTheLastKeyIsTakenBeforeItIsActedOn) {
  auto m = booted_machine();
  int calls = 0;
  std::string screen_then;
  m->on_keys_taken = [&](const C64& c) {
    ++calls;
    screen_then = screen_text(c);
  };
  type_keys(*m, "PRINT \"NOW\"\r");
  EXPECT_TRUE(run_machine(*m, 5'000'000, [](const C64& c) { return answered(c, "PRINT \"NOW\"", "NOW"); }));
  EXPECT_EQ(calls, 1);
  EXPECT_NE(screen_then.find("PRINT \"NOW\"\n"), std::string::npos) << screen_then;
  EXPECT_EQ(screen_then.find("PRINT \"NOW\"\nNOW"), std::string::npos) << screen_then;
  run_machine(*m, 1'000'000);
  EXPECT_EQ(calls, 1);
}

TEST(KeyboardFeed, WaitsWhileInterruptsAreDisabled) {
  auto m = booted_machine();
  m->ram[keyboard_count] = 0;
  m->cpu.p |= cpu6502::flag_i;
  m->ram[0xC000] = 0x4C;  // JMP $C000 with interrupts disabled
  m->ram[0xC001] = 0x00;
  m->ram[0xC002] = 0xC0;
  m->cpu.pc = 0xC000;
  type_keys(*m, "X");
  for (int i = 0; i < 1000; ++i) step_machine(*m);
  EXPECT_EQ(m->ram[keyboard_count], 0);
  m->cpu.p &= ~cpu6502::flag_i;
  step_machine(*m);
  EXPECT_EQ(m->ram[keyboard_count], 1);
  EXPECT_EQ(m->ram[keyboard_buffer], 'X');
}

TEST(BasicSession, LoadedProgramRunsAndLists) {
  auto m = booted_machine();
  load_program(*m, hello_program(), std::nullopt);
  type_keys(*m, "RUN\r");
  EXPECT_TRUE(run_machine(*m, 10'000'000, [](const C64& c) { return answered(c, "RUN", "HELLO FROM BASIC"); }))
      << screen_text(*m);
  type_keys(*m, "LIST\r");
  EXPECT_TRUE(run_machine(*m, 10'000'000, [](const C64& c) { return screen_shows(c, "10 PRINT \"HELLO FROM BASIC\""); }))
      << screen_text(*m);
}

// The KERNAL's timer interrupt runs: the jiffy clock counts about 60 a second
// and the cursor blinks.
TEST(BasicSession, JiffyClockAndCursorBlinkRun) {
  auto m = booted_machine();
  auto jiffies = [&] { return m->ram[0xA0] << 16 | m->ram[0xA1] << 8 | m->ram[0xA2]; };
  const int before = jiffies();
  bool reversed_seen = false, plain_seen = false;
  for (int frame = 0; frame < 50; ++frame) {  // one second
    run_machine(*m, cycles_per_frame);
    const uint16_t cursor = static_cast<uint16_t>((m->ram[0xD1] | m->ram[0xD2] << 8) + m->ram[0xD3]);
    ((m->ram[cursor] & 0x80) ? reversed_seen : plain_seen) = true;
  }
  const int elapsed = jiffies() - before;
  EXPECT_GE(elapsed, 55);
  EXPECT_LE(elapsed, 65);
  EXPECT_TRUE(reversed_seen);
  EXPECT_TRUE(plain_seen);
}

TEST(BasicSession, UndocumentedOpcodeStopsTheMachine) {
  auto m = booted_machine();
  m->ram[0xC000] = 0x02;
  m->cpu.pc = 0xC000;
  EXPECT_FALSE(run_machine(*m, 1'000'000));
  EXPECT_EQ(m->cpu.stop_reason, "undocumented opcode $02 at $C000");
}

}  // namespace
}  // namespace orbix::c64

namespace orbix::c64 {
namespace {

// Whatever a program file holds, the machine runs it or stops with a reason;
// it never reaches outside its memory (the sanitizer build checks that).
TEST(ArbitraryPrograms, RunOrStopWithAReason) {
  std::mt19937 random(19);
  auto m = testing_c64::booted_machine();
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> program(2 + 0x2000);
    for (uint8_t& b : program) b = static_cast<uint8_t>(random());
    load_program(*m, program, uint16_t{0x1000});
    m->write(0x0001, static_cast<uint8_t>(random()));  // any banking
    m->cpu.pc = static_cast<uint16_t>(0x1000 + random() % 0x2000);
    m->cpu.stop_reason.clear();
    run_machine(*m, 200'000);
    if (m->cpu.stopped()) {
      EXPECT_EQ(m->cpu.stop_reason.rfind("undocumented opcode $", 0), 0u) << m->cpu.stop_reason;
    }
  }
}

}  // namespace
}  // namespace orbix::c64
