// An NMOS 6502 core: registers, the bus it runs on, reset, interrupts and one instruction at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orbix::cpu6502 {

// What the processor sees on its address and data lines. The machine that owns
// the core decides what answers at each address.
class Bus {
 public:
  virtual uint8_t read(uint16_t address) = 0;
  virtual void write(uint16_t address, uint8_t value) = 0;

 protected:
  ~Bus() = default;
};

// Status register bits.
inline constexpr uint8_t flag_c = 0x01;  // carry
inline constexpr uint8_t flag_z = 0x02;  // zero
inline constexpr uint8_t flag_i = 0x04;  // interrupts disabled
inline constexpr uint8_t flag_d = 0x08;  // decimal mode
inline constexpr uint8_t flag_b = 0x10;  // only in a pushed copy: pushed by BRK or PHP
inline constexpr uint8_t flag_u = 0x20;  // always 1 in a pushed copy
inline constexpr uint8_t flag_v = 0x40;  // overflow
inline constexpr uint8_t flag_n = 0x80;  // negative

// Interrupt and reset vectors.
inline constexpr uint16_t nmi_vector = 0xFFFA;
inline constexpr uint16_t reset_vector = 0xFFFC;
inline constexpr uint16_t irq_vector = 0xFFFE;

struct Cpu {
  uint16_t pc = 0;
  uint8_t a = 0, x = 0, y = 0;
  uint8_t s = 0xFD;
  uint8_t p = flag_u | flag_i;
  // The IRQ input as a level: true while any source holds it active.
  bool irq_line = false;
  // An NMI edge not yet taken.
  bool nmi_pending = false;
  // CLI, SEI and PLP change the interrupt flag after the chip has looked for an
  // IRQ, so the look before the next instruction still sees the old flag: an
  // IRQ waits one instruction after CLI and can still come one after SEI.
  // This holds that old flag for one look (nothing: the look reads `p`).
  std::optional<bool> irq_masked_once;
  // Cycles run since power-on.
  uint64_t cycles = 0;
  // Why the core stopped (an undocumented opcode); empty while it runs.
  std::string stop_reason;

  bool stopped() const { return !stop_reason.empty(); }
};

// Power-on or RESET: stack pointer and flags as the chip leaves them, the
// program counter from the reset vector; the stop reason is cleared.
void reset(Cpu& cpu, Bus& bus);

// A falling edge on the NMI input: taken before the next instruction.
inline void trigger_nmi(Cpu& cpu) { cpu.nmi_pending = true; }

// Runs one instruction, or takes a pending NMI or an enabled IRQ, and returns the
// cycles it took (including page-crossing and branch penalties). A stopped core
// runs nothing and returns 0; an undocumented opcode stops it with a reason that
// names the opcode and its address, leaving the program counter on the opcode.
int step(Cpu& cpu, Bus& bus);

}  // namespace orbix::cpu6502
