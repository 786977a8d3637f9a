// A 6526 CIA: two I/O ports with direction registers, timers A and B, the interrupt control register and the FLAG input.
#pragma once

#include <array>
#include <cstdint>

namespace orbix::c64 {

// Register numbers (the chip repeats them every 16 bytes).
inline constexpr int cia_pra = 0x0, cia_prb = 0x1, cia_ddra = 0x2, cia_ddrb = 0x3;
inline constexpr int cia_ta_lo = 0x4, cia_ta_hi = 0x5, cia_tb_lo = 0x6, cia_tb_hi = 0x7;
inline constexpr int cia_tod_10ths = 0x8, cia_sdr = 0xC, cia_icr = 0xD, cia_cra = 0xE, cia_crb = 0xF;

// Interrupt sources in the interrupt control register.
inline constexpr uint8_t cia_int_ta = 0x01, cia_int_tb = 0x02, cia_int_alarm = 0x04, cia_int_sp = 0x08,
                         cia_int_flag = 0x10;

struct CiaTimer {
  uint16_t counter = 0xFFFF;
  uint16_t latch = 0xFFFF;
  uint8_t control = 0;  // CRA / CRB as written, without the force-load strobe
  // The timer's output on port B (PB6 for A, PB7 for B) while control bit 1 is
  // set: in toggle mode (bit 2) it changes at every underflow and goes high
  // when the timer starts; in pulse mode it is high for the cycle after an
  // underflow only, which a read at the end of an instruction never sees.
  bool toggle = true;
  bool output_on() const { return control & 0x02; }
  bool toggle_mode() const { return control & 0x04; }
  bool running() const { return control & 0x01; }
  bool one_shot() const { return control & 0x08; }
};

struct Cia {
  uint8_t pra = 0, prb = 0, ddra = 0, ddrb = 0;
  // The levels that outside circuits put on input pins (a pin the chip does not
  // drive reads what is put here; 1 = high, as the pull-ups leave an open pin).
  uint8_t port_a_in = 0xFF, port_b_in = 0xFF;
  CiaTimer ta, tb;
  uint8_t icr_data = 0;  // interrupt sources that have occurred
  uint8_t icr_mask = 0;  // sources enabled to drive the IRQ output
  bool flag_level = true;
  // Time of day and serial registers: kept as written (the clock does not run).
  std::array<uint8_t, 4> tod{};
  uint8_t sdr = 0;
};

// Port B with the timers' outputs: a timer whose output is on drives its bit
// (PB6, PB7) whatever the direction register says.
inline uint8_t cia_timer_outputs(const Cia& c, uint8_t port) {
  if (c.ta.output_on())
    port = static_cast<uint8_t>((port & ~0x40) | (c.ta.toggle_mode() && c.ta.toggle ? 0x40 : 0));
  if (c.tb.output_on())
    port = static_cast<uint8_t>((port & ~0x80) | (c.tb.toggle_mode() && c.tb.toggle ? 0x80 : 0));
  return port;
}

// The pin levels of a port: outputs as the chip drives them, inputs as the
// outside puts them.
inline uint8_t cia_port_a_pins(const Cia& c) { return static_cast<uint8_t>((c.pra & c.ddra) | (c.port_a_in & ~c.ddra)); }
inline uint8_t cia_port_b_pins(const Cia& c) {
  return cia_timer_outputs(c, static_cast<uint8_t>((c.prb & c.ddrb) | (c.port_b_in & ~c.ddrb)));
}
// The output levels only, every input pin taken as pulled high.
inline uint8_t cia_port_b_outputs(const Cia& c) { return cia_timer_outputs(c, static_cast<uint8_t>(c.prb | ~c.ddrb)); }

inline bool cia_irq(const Cia& c) { return (c.icr_data & c.icr_mask) != 0; }

void cia_reset(Cia& c);
// Register access; a read of the interrupt control register clears it.
uint8_t cia_read(Cia& c, int reg);
void cia_write(Cia& c, int reg, uint8_t value);
// Lets `cycles` clock cycles pass: the timers count and raise their interrupts.
void cia_tick(Cia& c, int cycles);
// The FLAG input's level; a falling edge raises the FLAG interrupt.
void cia_set_flag(Cia& c, bool level);

}  // namespace orbix::c64
