// When the emulated machine takes an IRQ: an IRQ that rises in an instruction's last cycle waits one instruction, one that rises earlier is taken after it.
#include <gtest/gtest.h>

#include <memory>

#include "c64/c64_machine.h"
#include "c64/cia.h"
#include "c64/machine_fixture.h"
#include "cpu6502/cpu6502.h"

namespace orbix::c64 {
namespace {

TEST(InterruptTiming, IrqIsSampledBeforeTheLastCycle) {
  struct Case {
    uint16_t counter;      // timer A's count when a two-cycle NOP starts
    int nops_before_irq;   // NOPs run before the IRQ is taken
  };
  const Case cases[] = {
      {0, 1},  // runs out in the NOP's first cycle: taken after it
      {1, 2},  // runs out in its last cycle: one more NOP first
      {2, 2},  // runs out in the next NOP's first cycle
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.counter);
    // NOPs everywhere, the IRQ vector too ($EAEA).
    auto m = std::make_unique<C64>(testing_c64::filled_roms(0xEA, 0xEA, 0x00), nullptr);
    m->write(0, 0x07);
    m->write(1, 0x07);
    m->ram.fill(0xEA);
    m->cpu.pc = 0xC000;
    m->cpu.p = cpu6502::flag_u;  // interrupts enabled
    m->cpu.s = 0xFF;
    cia_write(m->cia1, cia_icr, 0x80 | cia_int_ta);
    m->cia1.ta.latch = 100;
    m->cia1.ta.counter = k.counter;
    m->cia1.ta.control = 0x01;  // running, continuous
    int nops = 0;
    for (int step = 0; step < 5 && m->cpu.pc != 0xEAEA; ++step)
      if (step_machine(*m) == 2) ++nops;
    EXPECT_EQ(m->cpu.pc, 0xEAEA);
    EXPECT_EQ(nops, k.nops_before_irq);
  }
}

}  // namespace
}  // namespace orbix::c64
