// The emulated user port on a real cable file: port B writes reach the slot's lines and port B reads the server's data lines exactly as the wiring says, reads report data_seen, a program waiting on the cable sleeps, and a byte goes each way with the server's own link code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "c64/c64_machine.h"
#include "c64/machine_fixture.h"
#include "c64/machine_run.h"
#include "c64/system_roms.h"
#include "c64/user_port_wiring.h"
#include "core/server.h"
#include "link/link.h"
#include "platform/cable.h"
#include "platform/cable_layout.h"

namespace orbix::c64 {
namespace {

constexpr uint16_t data_register = 0x378;
constexpr uint16_t status_register = 0x379;

// NOPs everywhere: the tests start their own programs.
SystemRoms blank_roms() { return testing_c64::filled_roms(0xEA, 0xEA, 0x00); }

// A server's ports and a C64 on slot 1 of a private cable file; `slot` shows the file's words.
struct CableBench : ::testing::Test {
  std::string path;
  std::unique_ptr<ParallelPorts> server;
  std::unique_ptr<CableClient> client;
  cable::Mapping view;
  cable::Slot* slot = nullptr;
  std::unique_ptr<C64> m;

  void SetUp() override {
    path = "/dev/shm/orbix-c64-test-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::remove(path.c_str());
    server = open_cable_server(path, {std::begin(default_data_registers), std::end(default_data_registers)});
    client = CableClient::attach(path, 1);
    view = cable::map_existing(path);
    slot = cable::slot_at(view.base, 1);
    m = std::make_unique<C64>(blank_roms(), client.get());
    // The wiring as it stands: no modelled answer time (the tests' reads take no cycles).
    m->pc_response_cycles = 0;
  }
  void TearDown() override {
    m.reset();
    client.reset();
    cable::unmap(view);
    server.reset();
    std::remove(path.c_str());
  }
  uint32_t seen() { return cable::word(slot->data_seen).load(); }
  uint32_t changes() { return cable::word(slot->data_changes).load(); }
  // Puts a program at $C000 and starts it there, interrupts disabled.
  void start(const std::vector<uint8_t>& code) {
    std::copy(code.begin(), code.end(), m->ram.begin() + 0xC000);
    m->cpu.pc = 0xC000;
  }
};

TEST_F(CableBench, PortBOutputsReachTheServersStatusRegister) {
  struct Case {
    uint8_t direction, data;
    uint8_t status;  // clock on bit 5, acknowledge on bit 6, busy shown inverted on bit 7
  };
  const Case cases[] = {
      {0x00, 0x00, 0x60},  // all inputs: the pull-ups hold every line high
      {0x07, 0x00, 0x80},
      {0x07, 0x01, 0xA0},  // PB0: clock (paper end)
      {0x07, 0x02, 0xC0},  // PB1: acknowledge
      {0x07, 0x04, 0x00},  // PB2: busy
      {0x07, 0x07, 0x60},
      {0x07, 0xF8, 0x80},  // the input bits carry nothing out
      {0xFF, 0xF9, 0xA0},
      {0x03, 0x00, 0x00},  // PB2 an input again: busy pulled high
  };
  for (const Case& k : cases) {
    m->write(0xDD03, k.direction);
    m->write(0xDD01, k.data);
    EXPECT_EQ(server->read_status(status_register), k.status) << std::hex << int(k.direction) << " " << int(k.data);
  }
}

TEST_F(CableBench, ServerDataLinesReachPortBInputs) {
  m->write(0xDD03, 0x07);
  m->write(0xDD01, 0x05);  // outputs read back as driven
  struct Case {
    uint8_t data, port_b;
  };
  const Case cases[] = {
      {0x08, 0x0D}, {0xF0, 0xF5}, {0x5A, 0x5D}, {0x07, 0x05}, {0x80, 0x85}, {0xFF, 0xFD}, {0x00, 0x05},
  };
  for (const Case& k : cases) {
    server->write_data(data_register, k.data);
    EXPECT_EQ(m->read(0xDD01), k.port_b) << std::hex << int(k.data);
  }
  for (uint8_t data : {0x00, 0x08, 0x10, 0x20, 0x40, 0x80})  // the table, line by line
    EXPECT_EQ(port_b_inputs_of_cable_data(data) & port_b_cable_inputs, data & 0xF8);
}

// LDA $DD01 / JMP $C000: a program that waits for the server.
const std::vector<uint8_t> wait_on_cable = {0xAD, 0x01, 0xDD, 0x4C, 0x00, 0xC0};

// A value counts as seen only once it has stood for the settle time after the
// program's first read of it, so that the program may read it again.
TEST_F(CableBench, OnlyAReadOfPortBMarksTheDataAsSeen) {
  server->write_data(data_register, 0x50);
  EXPECT_NE(seen(), changes());
  m->read(0xDD00);  // port A, the timers: not the cable
  m->read(0xDD04);
  m->write(0xDD01, 0x01);
  EXPECT_NE(seen(), changes());
  start(wait_on_cable);
  step_machine(*m);  // LDA $DD01
  EXPECT_NE(seen(), changes()) << "seen before the settle time";
  run_machine(*m, settle_cycles);
  EXPECT_EQ(seen(), changes());
  EXPECT_EQ(cable::word(slot->client_flags).load() & cable::client_keeps_data_seen, cable::client_keeps_data_seen);
}

TEST_F(CableBench, ProgramWaitingOnTheCableSleepsThroughItsFrames) {
  start(wait_on_cable);
  run_machine(*m, 10 * cycles_per_frame);
  EXPECT_EQ(m->watch.idle_frames, 9u);  // the first frame's first read is news
}

TEST_F(CableBench, ProgramThatWorksOrMovesTheLinesNeverSleeps) {
  // INC $DD01 / LDA $DD01 / JMP $C000 with port B's low bits as outputs: the
  // clock toggles all the time.
  m->write(0xDD03, 0x07);
  start({0xEE, 0x01, 0xDD, 0xAD, 0x01, 0xDD, 0x4C, 0x00, 0xC0});
  run_machine(*m, 10 * cycles_per_frame);
  EXPECT_EQ(m->watch.idle_frames, 0u);
  start({0x4C, 0x00, 0xC0});  // JMP $C000: busy, not waiting on the cable
  run_machine(*m, 10 * cycles_per_frame);
  EXPECT_EQ(m->watch.idle_frames, 0u);
}

TEST(NothingPlugged, ProgramWaitingOnAnOpenUserPortSleepsAndReadsHigh) {
  C64 m(blank_roms(), nullptr);
  EXPECT_EQ(m.read(0xDD01), 0xFF);
  std::copy(wait_on_cable.begin(), wait_on_cable.end(), m.ram.begin() + 0xC000);
  m.cpu.pc = 0xC000;
  run_machine(m, 3 * cycles_per_frame);
  EXPECT_EQ(m.watch.idle_frames, 3u);  // the read above has seen the value already
}

// The client's side of a byte each way, as a program: it sends $FB (pairs on
// acknowledge and busy with the clock, waiting for each acknowledge pattern),
// then receives a byte into $C100 and waits on the cable.
const std::vector<uint8_t> exchange_program = [] {
  std::vector<uint8_t> p = {
      0xA9, 0x07, 0x8D, 0x03, 0xDD,  // C000 LDA #$07 / STA $DD03: PB0..2 out
      0xA2, 0x00,                    // C005 LDX #0
      0xA5, 0xFB, 0x29, 0x03, 0x0A,  // C007 LDA $FB / AND #3 / ASL: the pair on PB1, PB2
      0x1D, 0x80, 0xC0,              // C00C ORA clock,X
      0x8D, 0x01, 0xDD,              // C00F STA $DD01
      0xAD, 0x01, 0xDD, 0x29, 0xF0,  // C012 LDA $DD01 / AND #$F0
      0xDD, 0x84, 0xC0, 0xD0, 0xF6,  // C017 CMP pattern,X / BNE C012
      0x46, 0xFB, 0x46, 0xFB,        // C01C LSR $FB / LSR $FB
      0xE8, 0xE0, 0x04, 0xD0, 0xE2,  // C020 INX / CPX #4 / BNE C007
      0xA9, 0x01, 0x8D, 0x01, 0xDD,  // C025 clock high
      0xAD, 0x01, 0xDD, 0x29, 0x08, 0xF0, 0xF9,  // C02A wait for the nibble flag
      0xAD, 0x01, 0xDD, 0x29, 0xF0, 0x85, 0xFC,  // C031 low nibble to $FC
      0xA9, 0x00, 0x8D, 0x01, 0xDD,              // C038 clock low
      0xAD, 0x01, 0xDD, 0x29, 0x08, 0xD0, 0xF9,  // C03D wait for the flag to clear
      0xAD, 0x01, 0xDD, 0x29, 0xF0, 0x85, 0xFD,  // C044 high nibble to $FD
      0xA5, 0xFC, 0x4A, 0x4A, 0x4A, 0x4A,        // C04B low nibble down
      0x05, 0xFD, 0x8D, 0x00, 0xC1,              // C051 ORA $FD / STA $C100
      0xAD, 0x01, 0xDD, 0x4C, 0x56, 0xC0,        // C056 wait on the cable
  };
  p.resize(0x80, 0xEA);
  p.insert(p.end(), {0x01, 0x00, 0x01, 0x00, 0x50, 0x20, 0x60, 0x10});  // C080 clock levels, C084 patterns
  return p;
}();

TEST_F(CableBench, ProgramExchangesABytePairWithTheServersLink) {
  start(exchange_program);
  m->ram[0xFB] = 0xA7;
  std::atomic<bool> done{false};
  std::thread machine([&] {
    run_machine(*m, 100'000'000, [](const C64& c) { return c.cpu.pc >= 0xC056; });
    done = true;
  });
  Server s;
  s.platform.ports = server.get();
  s.current_data_register = data_register;
  s.current_status_register = status_register;
  s.link_stall_seconds = 30;
  int received = -1;
  try {
    received = link_receive_byte(s);
    link_send_byte(s, 0x3C);
  } catch (const LinkStalled&) {
  }
  machine.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(received, 0xA7);
  EXPECT_EQ(m->ram[0xC100], 0x3C);
  EXPECT_FALSE(m->cpu.stopped()) << m->cpu.stop_reason;
}

}  // namespace
}  // namespace orbix::c64
