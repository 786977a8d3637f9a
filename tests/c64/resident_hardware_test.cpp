// The resident program ORBIX.64 as real hardware runs it, on the emulated C64 against a real server: the lines at rest between bytes, no server, STOP, skewed cable lines, a foreign port direction, RESTORE during a transfer, and loads into the program's own memory.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "c64/c64_machine.h"
#include "c64/machine_run.h"
#include "c64/screen_text.h"
#include "c64/system_roms.h"
#include "cpu6502/cpu6502.h"
#include "e2e/resident_client.h"
#include "platform/cable.h"
#include "platform/cable_layout.h"

namespace orbix::c64 {
namespace {

using e2e::fs::path;
using e2e::read_file;
using e2e::pattern_bytes;
using e2e::program_file;
using e2e::write_file;

// KERNAL entry points.
constexpr uint16_t kernal_setlfs = 0xFFBA, kernal_setnam = 0xFFBD, kernal_open = 0xFFC0, kernal_close = 0xFFC3,
                   kernal_chkout = 0xFFC9, kernal_clrchn = 0xFFCC, kernal_chrout = 0xFFD2;
// A scratch page for the calls below: a JSR and a JMP to itself, then a file name.
constexpr uint16_t call_stub = 0xCF00, name_address = 0xCF80;

struct CallResult {
  uint8_t a = 0, x = 0, y = 0;
  bool carry = false;
  uint64_t cycles = 0;
  bool returned = false;
};

// Calls the routine at `address` with A, X and Y from the machine's current
// state (BASIC waiting at READY.), as a program's JSR would, and puts the
// processor back where it was. The machine runs in real time while the program
// waits on the cable, as every run here does: the resident program's limit for
// an absent server is then some 2 seconds, not the moment a host takes to run
// 2 million cycles.
CallResult call(C64& m, uint16_t address, uint8_t a = 0, uint8_t x = 0, uint8_t y = 0,
                const std::function<void(const C64&)>& before_each = {}) {
  const cpu6502::Cpu saved = m.cpu;
  const uint8_t code[] = {0x20, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0x4C,
                          static_cast<uint8_t>(call_stub + 3), static_cast<uint8_t>((call_stub + 3) >> 8)};
  std::copy(std::begin(code), std::end(code), m.ram.begin() + call_stub);
  m.cpu.pc = call_stub;
  m.cpu.a = a;
  m.cpu.x = x;
  m.cpu.y = y;
  CallResult r;
  const uint64_t start = m.cpu.cycles;
  r.returned = run_machine(m, e2e::command_cycles, {}, [&](C64& c) {
    if (before_each) before_each(c);
    return c.cpu.pc == call_stub + 3;
  });
  r.cycles = m.cpu.cycles - start;
  r.a = m.cpu.a;
  r.x = m.cpu.x;
  r.y = m.cpu.y;
  r.carry = (m.cpu.p & cpu6502::flag_c) != 0;
  const uint64_t cycles = m.cpu.cycles;
  m.cpu = saved;
  m.cpu.cycles = cycles;
  return r;
}

// Whether the instruction at the program counter is a store (STA, STX or STY,
// absolute) to `address`.
bool stores_to(const C64& m, uint16_t address) {
  const uint8_t opcode = m.ram[m.cpu.pc];
  const bool absolute_store = opcode == 0x8D || opcode == 0x8E || opcode == 0x8C;
  return absolute_store && m.ram[static_cast<uint16_t>(m.cpu.pc + 1)] == (address & 0xFF) &&
         m.ram[static_cast<uint16_t>(m.cpu.pc + 2)] == (address >> 8);
}

// OPEN logical, device 8, secondary, name through the KERNAL.
CallResult open_file(C64& m, uint8_t logical, uint8_t secondary, const std::string& name) {
  std::copy(name.begin(), name.end(), m.ram.begin() + name_address);
  call(m, kernal_setnam, static_cast<uint8_t>(name.size()), name_address & 0xFF, name_address >> 8);
  call(m, kernal_setlfs, logical, 8, secondary);
  return call(m, kernal_open);
}

using ResidentHardware = e2e::ResidentClientTest;

// After every byte sent, whatever its bits 6 and 7, the lines rest low, and the
// next request starts without the pause that a disturbed cable costs (some
// 80,000 cycles): PRINT# of any byte costs about the same. A request that takes
// the lines for disturbed sets the port's direction again before that pause;
// that store is watched, since the cycles a request spends waiting for the
// server's poll follow the host's load while the machine keeps real time.
TEST_F(ResidentHardware, LinesRestLowAfterEveryByte) {
  install_client();
  ASSERT_FALSE(open_file(*machine, 1, 1, "BYTES").carry) << server->output();
  ASSERT_FALSE(call(*machine, kernal_chkout, 0, 1).carry);
  for (const int byte : {0x01, 0x20, 0x40, 0x41, 0x80, 0xC1, 0xFF, 0x01}) {
    SCOPED_TRACE(byte);
    bool direction_set = false;
    const CallResult r = call(*machine, kernal_chrout, static_cast<uint8_t>(byte), 0x5A, 0xA5, [&](const C64& m) {
      direction_set = direction_set || stores_to(m, 0xDD03);
    });
    ASSERT_TRUE(r.returned);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.a, byte);
    EXPECT_EQ(r.x, 0x5A) << "CHROUT keeps X";
    EXPECT_EQ(r.y, 0xA5) << "CHROUT keeps Y";
    EXPECT_EQ(machine->cia2.prb & 0x07, 0) << "the lines rest low";
    EXPECT_FALSE(direction_set) << "the request took the lines for disturbed and waited for a quiet cable";
  }
  call(*machine, kernal_clrchn);
  call(*machine, kernal_close, 1);
  EXPECT_EQ(machine->ram[0x98], 0) << "the file is closed";
}

// A server that does not answer: the request ends as a real drive's absence
// does, after a short wait, and STOP ends the wait at once.
TEST_F(ResidentHardware, NoServerIsADeviceNotPresent) {
  install_client();
  server.reset();  // the server leaves: its data lines go low
  struct Case {
    const char* command;
    bool stop;
    const char* shown;
  };
  const Case cases[] = {
      {"LOAD \"$\",8", false, "?DEVICE NOT PRESENT"},
      {"SAVE \"X\",8", false, "?DEVICE NOT PRESENT"},
      {"LOAD \"$\",8", true, "BREAK"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    hold_stop_key(*machine, k.stop);
    const uint64_t before = machine->cpu.cycles;
    command(k.command);
    hold_stop_key(*machine, false);
    EXPECT_NE(screen().find(k.shown), std::string::npos) << screen();
    // The limit is about 2 seconds; STOP is seen within some milliseconds.
    EXPECT_LT(machine->cpu.cycles - before, (k.stop ? 1 : 5) * 1'000'000u);
    if (!k.stop) {
      EXPECT_EQ(machine->ram[0x90] & 0x80, 0x80) << "ST shows the absent device";
    }
  }
  // A channel: OPEN ends with the absent device too.
  const CallResult opened = open_file(*machine, 2, 1, "OUT");
  EXPECT_TRUE(opened.carry);
  EXPECT_EQ(opened.a, 5);
  // The start-up sequence cut off leaves BASIC's end of program alone (the load
  // address at $C3/$C4 is from before, not the server's).
  const uint16_t end_of_program = word_at(45);
  machine->ram[0xC3] = 0x00;
  machine->ram[0xC4] = 0x40;
  command("SYS 49156");
  EXPECT_EQ(word_at(45), end_of_program);
}

// STOP ends a wait in the middle of an exchange too, where the server is known
// to be there and no time limit applies: here a server that stopped answering.
TEST_F(ResidentHardware, StopEndsAWaitInAnExchange) {
  install_client();
  write_file(root / "BIG.PRG", program_file(0x1000, pattern_bytes(30000)));
  // The load begins; then the server stops while the program waits on it.
  bool stopped = false;
  machine->on_keys_taken = [](const C64&) {};
  type_keys(*machine, std::string(1, '\x93') + "LOAD \"BIG.PRG\",8,1\r");
  run_machine(*machine, e2e::command_cycles, [&](const C64& m) {
    if (!stopped && screen_shows(m, "LOADING")) {
      server.reset();
      stopped = true;
    }
    return stopped;
  });
  ASSERT_TRUE(stopped) << screen();
  const uint64_t before = machine->cpu.cycles;
  run_machine(*machine, 5'000'000);
  EXPECT_FALSE(screen_shows(*machine, "READY.")) << "without STOP the program waits for the server";
  hold_stop_key(*machine, true);
  EXPECT_TRUE(run_machine(*machine, 2'000'000, [](const C64& m) { return screen_shows(m, "READY."); }))
      << screen();
  hold_stop_key(*machine, false);
  EXPECT_NE(screen().find("BREAK"), std::string::npos) << screen();
  EXPECT_GT(machine->cpu.cycles - before, 5'000'000u);
}

// The cable's flag line switches a moment before its data lines: every nibble
// is taken from a read after the one that saw the flag, so a load comes whole.
TEST_F(ResidentHardware, SkewedLinesLoadWhole) {
  install_client();
  const std::string data = pattern_bytes(40 * 1024, 3);
  write_file(root / "SKEW.PRG", program_file(0x1000, data));
  machine->port_skew = true;
  command("LOAD \"SKEW.PRG\",8,1");
  EXPECT_NE(screen().find("LOADING"), std::string::npos) << screen();
  EXPECT_EQ(screen().find("ERROR"), std::string::npos) << screen();
  EXPECT_TRUE(memory(0x1000, data.size()) == data);
  // The server's answers to single bytes (the time) come whole too.
  command("SYS 49159");
  EXPECT_NE(screen().find(":"), std::string::npos) << screen();
}

// The boot loader under skewed lines: the 2 KiB come whole and the program
// starts; an image with one byte changed fails the loader's check, which then
// says so and starts nothing.
TEST_F(ResidentHardware, BootTransferIsChecked) {
  boot_client();
  const std::string boot_code = e2e::read_file(path(ORBIX_BINARY_DIR) / "client" / "boot.bin");
  ASSERT_FALSE(boot_code.empty());
  const path served = root / "ORBIX" / "ORBIX.64";
  const std::string image = e2e::read_file(served);
  ASSERT_EQ(image.size(), 2048u);
  std::string garbled = image;
  garbled[0x123] = static_cast<char>(garbled[0x123] ^ 0x10);
  struct Case {
    const std::string* served;
    bool skew;
    bool starts;
  };
  // The garbled one first: a started program takes over the KERNAL vectors.
  const Case cases[] = {{&garbled, false, false}, {&image, true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.starts ? "the image" : "a garbled image");
    write_file(served, *k.served);
    std::fill(machine->ram.begin() + e2e::resident_address, machine->ram.begin() + e2e::resident_address + 2048, 0);
    std::copy(boot_code.begin(), boot_code.end(), machine->ram.begin() + 51200);
    machine->port_skew = k.skew;
    const std::string shown = command("SYS 51200");
    machine->port_skew = false;
    EXPECT_NE(shown.find("FILE SENT"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("ORBIX.64 ON DEVICE 8") != std::string::npos, k.starts) << shown;
    EXPECT_EQ(shown.find("CHECK ERROR") != std::string::npos, !k.starts) << shown;
    if (k.starts) {
      EXPECT_TRUE(memory(e2e::resident_address + 0x700, 0x100) == image.substr(0x700));
    }
  }
}

// A user program that left the user port's direction or output latch as it
// liked: the next request makes the direction exactly $07, with the latch
// cleared first, so that no stale level and no data line of the PC is driven.
TEST_F(ResidentHardware, ForeignPortDirectionIsPutRight) {
  install_client();
  const std::string data = pattern_bytes(600, 5);
  write_file(root / "DDR.PRG", program_file(0x2000, data));
  struct Case {
    const char* pokes;
  };
  const Case cases[] = {
      {"POKE 56579,255"},                   // every bit an output
      {"POKE 56577,2:POKE 56579,0"},        // inputs, with PB1 high in the latch
      {"POKE 56577,250:POKE 56579,248"},    // PB3..PB7 outputs, PB0..PB2 inputs
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pokes);
    command(k.pokes);
    // The first change of the lines the program drives, once the load begins.
    const uint32_t lines_before = machine->cable_lines;
    std::optional<uint32_t> first_change;
    bool taken = false;
    machine->on_keys_taken = [&](const C64&) { taken = true; };
    type_keys(*machine, std::string(1, '\x93') + "LOAD \"DDR.PRG\",8,1\r");
    const bool ready = run_machine(
        *machine, e2e::command_cycles, [&](const C64& m) { return taken && screen_shows(m, "READY."); },
        [&](C64& m) {
          if (!first_change && m.cable_lines != lines_before) first_change = m.cable_lines;
          return false;
        });
    machine->on_keys_taken = nullptr;
    ASSERT_TRUE(ready) << screen();
    if (lines_before != 0) {
      EXPECT_EQ(first_change.value_or(~0u), 0u) << "the lines go from where they were straight to rest";
    }
    EXPECT_EQ(machine->cia2.ddrb, 0x07);
    EXPECT_EQ(screen().find("ERROR"), std::string::npos) << screen();
    EXPECT_TRUE(memory(0x2000, data.size()) == data);
  }
}

// RESTORE during a transfer: the NMI returns at once (its vector points at an
// RTI of the program's while a request runs) and the transfer comes whole; the
// KERNAL's vector is back afterwards.
TEST_F(ResidentHardware, RestoreDuringATransfer) {
  install_client();
  const std::string data = pattern_bytes(20000, 9);
  write_file(root / "NMI.PRG", program_file(0x1000, data));
  const uint16_t kernal_nmi = word_at(0x0318);
  bool taken = false;
  machine->on_keys_taken = [&](const C64&) { taken = true; };
  type_keys(*machine, std::string(1, '\x93') + "LOAD \"NMI.PRG\",8,1\r");
  // An NMI every 3,000 cycles while the program waits on the cable (its reads
  // of port B): while a request runs, the NMI vector points at an RTI of its own.
  int nmis = 0;
  uint64_t next_nmi = machine->cpu.cycles;
  uint64_t reads = machine->cable_reads;
  std::optional<uint16_t> wrong_vector;  // the NMI vector when it did not point at an RTI of the program's
  run_machine(
      *machine, e2e::command_cycles, [&](const C64& m) { return taken && screen_shows(m, "READY."); },
      [&](C64& m) {
        if (m.cable_reads == reads) return false;
        reads = m.cable_reads;
        if (m.cpu.cycles < next_nmi) return false;
        const uint16_t vector = static_cast<uint16_t>(m.ram[0x0318] | (m.ram[0x0319] << 8));
        if (vector == kernal_nmi || m.ram[vector] != 0x40) {
          wrong_vector = vector;
          return true;
        }
        cpu6502::trigger_nmi(m.cpu);
        ++nmis;
        next_nmi = m.cpu.cycles + 3000;
        return false;
      });
  machine->on_keys_taken = nullptr;
  ASSERT_FALSE(wrong_vector.has_value())
      << "the NMI vector during a request points at $" << std::hex << *wrong_vector << " (the KERNAL's is $"
      << kernal_nmi << "), not at an RTI";
  EXPECT_GT(nmis, 10);
  EXPECT_EQ(word_at(0x0318), kernal_nmi) << "the KERNAL's vector is back";
  EXPECT_EQ(screen().find("ERROR"), std::string::npos) << screen();
  EXPECT_TRUE(memory(0x1000, data.size()) == data);
}

// A load into the program's own memory is refused with ?OUT OF MEMORY: the
// server's data is not taken, and the program goes on working.
TEST_F(ResidentHardware, LoadIntoTheProgramIsRefused) {
  install_client();
  const std::string table = memory(0xC700, 0x100);  // the program's last page: a table it never writes
  struct Case {
    const char* name;
    uint16_t address;
    size_t size;
    bool refused;
  };
  const Case cases[] = {
      {"INSIDE.PRG", 0xC100, 300, true},   // wholly inside
      {"ACROSS.PRG", 0xBF00, 1000, true},  // from below into it
      {"LAST.PRG", 0xC7F0, 16, true},      // its last bytes
      {"BELOW.PRG", 0xBF00, 256, false},   // up to the byte before it
      {"ABOVE.PRG", 0xC800, 256, false},   // from the byte after it
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string data = pattern_bytes(k.size, 13);
    write_file(root / k.name, program_file(k.address, data));
    command(std::string("LOAD \"") + k.name + "\",8,1");
    EXPECT_EQ(screen().find("?OUT OF MEMORY") != std::string::npos, k.refused) << screen();
    EXPECT_TRUE(memory(0xC700, 0x100) == table) << "the program is unchanged";
    if (!k.refused) EXPECT_TRUE(memory(k.address, data.size()) == data);
    else EXPECT_FALSE(memory(0xC100, 300) == pattern_bytes(300, 13)) << "nothing stored in the program";
  }
}

}  // namespace
// The block loops with every kind of block: the receive loop takes two bytes a
// round (an odd count starts with the second half), the send loop carries a
// byte's bits from pair to pair. LOADs whose last block is odd or even, and
// SAVEs of the same bytes, come whole and touch nothing around them; once with
// the modelled PC's prompt answers and once with none, so that every read of
// the lines waits and each wait's way out of its loop and back is taken.
TEST_F(ResidentHardware, BlocksOfEveryLengthComeWhole) {
  install_client();
  constexpr uint16_t address = 0x1000;
  constexpr uint8_t guard = 0xEE;
  for (const uint32_t response : {default_pc_response_cycles, 0u}) {
    machine->pc_response_cycles = response;
    for (const size_t size : {size_t{1}, size_t{2}, size_t{253}, size_t{254}, size_t{255}, size_t{507}}) {
      SCOPED_TRACE("response " + std::to_string(response) + ", " + std::to_string(size) + " bytes");
      const std::string data = pattern_bytes(size, static_cast<int>(size));
      const std::string name = "B" + std::to_string(size) + "R" + std::to_string(response);
      write_file(root / (name + ".PRG"), program_file(address, data));
      std::fill(machine->ram.begin() + address - 1, machine->ram.begin() + address + size + 1, guard);
      command("LOAD \"" + name + ".PRG\",8,1");
      EXPECT_EQ(screen().find("ERROR"), std::string::npos) << screen();
      EXPECT_TRUE(memory(address, size) == data);
      EXPECT_EQ(machine->ram[address - 1], guard) << "the byte before";
      EXPECT_EQ(machine->ram[address + size], guard) << "the byte after";
      // BASIC's SAVE takes its start and end pointers.
      const uint16_t end = static_cast<uint16_t>(address + size);
      machine->ram[43] = address & 0xFF;
      machine->ram[44] = address >> 8;
      machine->ram[45] = end & 0xFF;
      machine->ram[46] = end >> 8;
      command("SAVE \"S" + name + "\",8");
      EXPECT_EQ(screen().find("ERROR"), std::string::npos) << screen();
      // BASIC's program starts where it did, so that a LOAD does not relink
      // the bytes at $1000 as BASIC lines; the saved file loads back whole.
      machine->ram[43] = 0x01;
      machine->ram[44] = 0x08;
      std::fill(machine->ram.begin() + address - 1, machine->ram.begin() + address + size + 1, guard);
      command("LOAD \"S" + name + "\",8,1");
      EXPECT_TRUE(memory(address, size) == data) << "saved and loaded back";
      EXPECT_EQ(machine->ram[address + size], guard) << "the byte after";
    }
  }
}

// A request byte the server gives up half-way (the C64 stalls for longer than
// the server's poll time-out, as an emulator process can): the server's ready
// pattern shows in place of an answer, the byte goes again from its first pair
// once the lines are quiet, and the request is carried out once and whole.
TEST_F(ResidentHardware, AByteGivenUpGoesAgainWhole) {
  install_client();
  bool taken = false;
  machine->on_keys_taken = [&](const C64&) { taken = true; };
  type_keys(*machine, std::string(1, '\x93') + "SYS 49159\r");
  // The request's first byte: the C64 stops after its second pair.
  int clock_edges = 0;
  uint32_t lines = machine->cable_lines;
  const uint64_t start = machine->cpu.cycles;
  run_machine(
      *machine, e2e::command_cycles, [&](const C64& m) { return taken && screen_shows(m, "READY."); },
      [&](C64& m) {
        if (!taken || m.cable_lines == lines) return false;
        if (((m.cable_lines ^ lines) & orbix::cable::line_clock) && ++clock_edges == 2)
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lines = m.cable_lines;
        return false;
      });
  machine->on_keys_taken = nullptr;
  EXPECT_EQ(screen().find("ERROR"), std::string::npos) << screen();
  EXPECT_NE(screen().find(":"), std::string::npos) << "the server's time" << screen();
  EXPECT_GT(machine->cpu.cycles - start, 78'000u) << "the byte went again after a quiet pause";
  EXPECT_EQ(machine->cia2.prb & 0x07, 0) << "the lines rest low";
}

}  // namespace orbix::c64
