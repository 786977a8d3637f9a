// The CIA's registers, timers and interrupts.
#include "c64/cia.h"

namespace orbix::c64 {

namespace {

// Counts `ticks` down on a running timer; returns how many times it ran out.
// A timer runs out when it counts past 0, then reloads from its latch, so a
// continuous timer with latch N runs out every N + 1 ticks.
int count_down(CiaTimer& t, int ticks) {
  int underflows = 0;
  while (t.running() && ticks > 0) {
    if (t.counter >= ticks) {
      t.counter = static_cast<uint16_t>(t.counter - ticks);
      break;
    }
    ticks -= t.counter + 1;
    t.counter = t.latch;
    ++underflows;
    t.toggle = !t.toggle;
    if (t.one_shot()) t.control &= ~0x01;
  }
  return underflows;
}

void write_control(CiaTimer& t, uint8_t value) {
  if (value & 0x10) t.counter = t.latch;  // force load: a strobe, not kept
  if ((value & 0x01) && !t.running()) t.toggle = true;  // a timer started: its toggle output goes high
  t.control = value & ~0x10;
}

void write_latch_high(CiaTimer& t, uint8_t value) {
  t.latch = static_cast<uint16_t>((t.latch & 0x00FF) | (value << 8));
  if (!t.running()) t.counter = t.latch;  // a stopped timer loads at once
}

}  // namespace

void cia_reset(Cia& c) {
  const uint8_t a_in = c.port_a_in, b_in = c.port_b_in;
  c = Cia{};
  c.port_a_in = a_in;
  c.port_b_in = b_in;
}

uint8_t cia_read(Cia& c, int reg) {
  switch (reg & 0x0F) {
    case cia_pra: return cia_port_a_pins(c);
    case cia_prb: return cia_port_b_pins(c);
    case cia_ddra: return c.ddra;
    case cia_ddrb: return c.ddrb;
    case cia_ta_lo: return static_cast<uint8_t>(c.ta.counter);
    case cia_ta_hi: return static_cast<uint8_t>(c.ta.counter >> 8);
    case cia_tb_lo: return static_cast<uint8_t>(c.tb.counter);
    case cia_tb_hi: return static_cast<uint8_t>(c.tb.counter >> 8);
    case 0x8: case 0x9: case 0xA: case 0xB: return c.tod[(reg & 0x0F) - cia_tod_10ths];
    case cia_sdr: return c.sdr;
    case cia_icr: {
      const uint8_t v = static_cast<uint8_t>(c.icr_data | (cia_irq(c) ? 0x80 : 0));
      c.icr_data = 0;
      return v;
    }
    case cia_cra: return c.ta.control;
    default: return c.tb.control;
  }
}

void cia_write(Cia& c, int reg, uint8_t value) {
  switch (reg & 0x0F) {
    case cia_pra: c.pra = value; break;
    case cia_prb: c.prb = value; break;
    case cia_ddra: c.ddra = value; break;
    case cia_ddrb: c.ddrb = value; break;
    case cia_ta_lo: c.ta.latch = static_cast<uint16_t>((c.ta.latch & 0xFF00) | value); break;
    case cia_ta_hi: write_latch_high(c.ta, value); break;
    case cia_tb_lo: c.tb.latch = static_cast<uint16_t>((c.tb.latch & 0xFF00) | value); break;
    case cia_tb_hi: write_latch_high(c.tb, value); break;
    case 0x8: case 0x9: case 0xA: case 0xB: c.tod[(reg & 0x0F) - cia_tod_10ths] = value; break;
    case cia_sdr: c.sdr = value; break;
    case cia_icr:
      if (value & 0x80)
        c.icr_mask |= value & 0x1F;
      else
        c.icr_mask &= ~value;
      break;
    case cia_cra: write_control(c.ta, value); break;
    default: write_control(c.tb, value); break;
  }
}

void cia_tick(Cia& c, int cycles) {
  const int a_underflows = count_down(c.ta, cycles);
  if (a_underflows) c.icr_data |= cia_int_ta;
  // Timer B counts clock cycles (mode 0) or timer A's underflows (modes 2, 3);
  // mode 1 counts edges on CNT, which nothing drives here.
  const int b_mode = (c.tb.control >> 5) & 3;
  const int b_ticks = b_mode == 0 ? cycles : b_mode >= 2 ? a_underflows : 0;
  if (count_down(c.tb, b_ticks)) c.icr_data |= cia_int_tb;
}

void cia_set_flag(Cia& c, bool level) {
  if (c.flag_level && !level) c.icr_data |= cia_int_flag;
  c.flag_level = level;
}

}  // namespace orbix::c64
