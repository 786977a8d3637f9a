// The CIA's timers, their port B outputs, interrupt register, ports and FLAG input; the VIC's raster counter, raster interrupt and bad lines.
#include <gtest/gtest.h>

#include "c64/cia.h"
#include "c64/vic.h"

namespace orbix::c64 {
namespace {

Cia started_timer_a(uint16_t latch, uint8_t control) {
  Cia c;
  cia_write(c, cia_ta_lo, static_cast<uint8_t>(latch));
  cia_write(c, cia_ta_hi, static_cast<uint8_t>(latch >> 8));
  cia_write(c, cia_icr, 0x80 | cia_int_ta);
  cia_write(c, cia_cra, control);
  return c;
}

TEST(CiaTimer, ContinuousTimerRunsOutEveryLatchPlusOneCycles) {
  Cia c = started_timer_a(99, 0x11);  // start, force load
  cia_tick(c, 99);
  EXPECT_EQ(cia_read(c, cia_ta_lo), 0);
  EXPECT_FALSE(cia_irq(c));
  cia_tick(c, 1);
  EXPECT_TRUE(cia_irq(c));
  EXPECT_EQ(cia_read(c, cia_ta_lo), 99);  // reloaded
  EXPECT_EQ(cia_read(c, cia_icr), 0x80 | cia_int_ta);
  EXPECT_FALSE(cia_irq(c));  // the read cleared it
  EXPECT_EQ(cia_read(c, cia_icr), 0);
  cia_tick(c, 100 * 3);  // three more periods in one step: one interrupt, still running
  EXPECT_TRUE(cia_irq(c));
  EXPECT_EQ(cia_read(c, cia_ta_lo), 99);
}

TEST(CiaTimer, OneShotStopsAfterRunningOut) {
  Cia c = started_timer_a(10, 0x19);  // start, one-shot, force load
  cia_tick(c, 11);
  EXPECT_TRUE(cia_irq(c));
  EXPECT_EQ(cia_read(c, cia_cra) & 0x01, 0);
  cia_read(c, cia_icr);
  cia_tick(c, 1000);
  EXPECT_FALSE(cia_irq(c));
  EXPECT_EQ(cia_read(c, cia_ta_lo), 10);
}

TEST(CiaTimer, MaskedSourceIsLatchedButRaisesNoInterrupt) {
  Cia c = started_timer_a(5, 0x11);
  cia_write(c, cia_icr, cia_int_ta);  // bit 7 clear: disable
  cia_tick(c, 6);
  EXPECT_FALSE(cia_irq(c));
  EXPECT_EQ(cia_read(c, cia_icr), cia_int_ta);
}

TEST(CiaTimer, TimerBCountsTimerAUnderflows) {
  Cia c = started_timer_a(9, 0x11);
  cia_write(c, cia_tb_lo, 2);
  cia_write(c, cia_tb_hi, 0);
  cia_write(c, cia_icr, 0x80 | cia_int_tb);
  cia_write(c, cia_crb, 0x51);  // count timer A underflows, force load, start
  cia_tick(c, 10 * 2);
  EXPECT_EQ(cia_read(c, cia_tb_lo), 0);
  EXPECT_EQ(cia_read(c, cia_icr) & cia_int_tb, 0);
  cia_tick(c, 10);
  EXPECT_NE(cia_read(c, cia_icr) & cia_int_tb, 0);
}

TEST(CiaTimer, LatchWriteLoadsAStoppedTimerOnly) {
  Cia c;
  cia_write(c, cia_ta_lo, 0x34);
  cia_write(c, cia_ta_hi, 0x12);
  EXPECT_EQ(cia_read(c, cia_ta_hi), 0x12);
  EXPECT_EQ(cia_read(c, cia_ta_lo), 0x34);
  cia_write(c, cia_cra, 0x01);
  cia_tick(c, 4);
  cia_write(c, cia_ta_hi, 0x56);  // running: only the latch changes
  EXPECT_EQ(cia_read(c, cia_ta_hi), 0x12);
  EXPECT_EQ(cia_read(c, cia_ta_lo), 0x30);
}

TEST(CiaPorts, OutputsDriveAndInputsReadTheOutside) {
  Cia c;
  c.port_b_in = 0xA5;
  cia_write(c, cia_prb, 0x0F);
  EXPECT_EQ(cia_read(c, cia_prb), 0xA5);  // all inputs
  cia_write(c, cia_ddrb, 0x07);
  EXPECT_EQ(cia_read(c, cia_prb), 0xA7);
  EXPECT_EQ(cia_port_b_outputs(c), 0xFF);  // inputs count as pulled high
  cia_write(c, cia_prb, 0x02);
  EXPECT_EQ(cia_port_b_outputs(c), 0xFA);
  EXPECT_EQ(cia_read(c, cia_ddrb), 0x07);
}

// With CRA/CRB bit 1 set the timers drive PB6 and PB7 whatever the direction
// register says: in toggle mode high from the start and changing at each
// underflow; in pulse mode low (the one-cycle pulse is over by the next read).
TEST(CiaTimer, TimersShowOnPortBWhenTheirOutputIsOn) {
  struct Case {
    uint8_t control;  // CRA
    uint8_t after_start, after_one, after_two;  // PB6 after 0, 1, 2 underflows
  };
  const Case cases[] = {
      {0x17, 0x40, 0x00, 0x40},  // start, output on, toggle, force load
      {0x13, 0x00, 0x00, 0x00},  // pulse mode
      {0x15, 0x40, 0x40, 0x40},  // output off: the input pin reads pulled high
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.control));
    Cia c = started_timer_a(9, k.control);
    auto pb6 = [&] { return static_cast<uint8_t>(cia_read(c, cia_prb) & 0x40); };
    EXPECT_EQ(pb6(), k.after_start);
    cia_tick(c, 10);
    EXPECT_EQ(pb6(), k.after_one);
    cia_tick(c, 10);
    EXPECT_EQ(pb6(), k.after_two);
  }
  // Timer B on PB7, and the output reaches the port's outputs too.
  Cia c;
  cia_write(c, cia_tb_lo, 4);
  cia_write(c, cia_tb_hi, 0);
  cia_write(c, cia_crb, 0x17);
  EXPECT_EQ(cia_port_b_outputs(c) & 0x80, 0x80);
  cia_tick(c, 5);
  EXPECT_EQ(cia_port_b_outputs(c) & 0x80, 0);
}

TEST(CiaFlag, FallingEdgeRaisesTheFlagInterrupt) {
  Cia c;
  cia_write(c, cia_icr, 0x80 | cia_int_flag);
  cia_set_flag(c, true);
  EXPECT_FALSE(cia_irq(c));
  cia_set_flag(c, false);
  EXPECT_TRUE(cia_irq(c));
  EXPECT_EQ(cia_read(c, cia_icr), 0x80 | cia_int_flag);
  cia_set_flag(c, false);  // no new edge
  EXPECT_FALSE(cia_irq(c));
}

TEST(VicRaster, AdvancesALineEvery63CyclesAndWrapsAfter312) {
  Vic v;
  vic_tick(v, 62);
  EXPECT_EQ(vic_read(v, 0x12), 0);
  vic_tick(v, 1);
  EXPECT_EQ(vic_read(v, 0x12), 1);
  vic_tick(v, 63 * 255);
  EXPECT_EQ(vic_read(v, 0x12), 0x00);
  EXPECT_EQ(vic_read(v, 0x11) & 0x80, 0x80);  // line 256
  vic_tick(v, 63 * 55);
  EXPECT_EQ(vic_read(v, 0x12), 311 - 256);
  vic_tick(v, 63);
  EXPECT_EQ(vic_read(v, 0x12), 0);
  EXPECT_EQ(vic_read(v, 0x11) & 0x80, 0);
  EXPECT_EQ(vic_read(v, 0x40 + 0x12), 0);  // the registers repeat every 64 bytes
}

TEST(VicRaster, CompareLineRaisesTheInterruptUntilAcknowledged) {
  Vic v;
  vic_write(v, 0x11, 0x9B);  // bit 8 of the compare line set
  vic_write(v, 0x12, 0x05);  // line 261
  vic_write(v, 0x1A, vic_int_raster);
  vic_tick(v, 63 * 260);
  EXPECT_FALSE(vic_irq(v));
  vic_tick(v, 63);
  EXPECT_TRUE(vic_irq(v));
  EXPECT_EQ(vic_read(v, 0x19), 0xF1);
  vic_write(v, 0x19, 0x01);
  EXPECT_FALSE(vic_irq(v));
  EXPECT_EQ(vic_read(v, 0x19), 0x70);
  EXPECT_EQ(vic_read(v, 0x11) & 0x7F, 0x1B);
}

}  // namespace
}  // namespace orbix::c64

namespace orbix::c64 {
namespace {

// With the screen on, every eighth line of the display window is a bad line
// on which the VIC takes 40 cycles: 25 in a frame; none with the screen off.
TEST(VicBadLines, ScreenOnTakesFortyCyclesOnEachOfTwentyFiveLines) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    Vic v;
    vic_write(v, 0x11, on ? 0x1B : 0x0B);
    vic_tick(v, cycles_per_frame);
    EXPECT_EQ(v.stolen_cycles, on ? 25 * bad_line_cycles : 0);
  }
}

}  // namespace
}  // namespace orbix::c64
