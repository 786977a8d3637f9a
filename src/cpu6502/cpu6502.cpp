// The 6502 instruction set: addressing modes, the documented opcodes with their cycle counts, decimal arithmetic and interrupts.
#include "cpu6502/cpu6502.h"

#include <array>
#include <cstdio>

namespace orbix::cpu6502 {

namespace {

// Base cycles of every opcode; 0 marks an undocumented one.
constexpr std::array<uint8_t, 256> base_cycles = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 0, 0, 0, 3, 5, 0, 3, 2, 2, 0, 0, 4, 6, 0,  // 0
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 1
    6, 6, 0, 0, 3, 3, 5, 0, 4, 2, 2, 0, 4, 4, 6, 0,  // 2
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 3
    6, 6, 0, 0, 0, 3, 5, 0, 3, 2, 2, 0, 3, 4, 6, 0,  // 4
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 5
    6, 6, 0, 0, 0, 3, 5, 0, 4, 2, 2, 0, 5, 4, 6, 0,  // 6
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // 7
    0, 6, 0, 0, 3, 3, 3, 0, 2, 0, 2, 0, 4, 4, 4, 0,  // 8
    2, 6, 0, 0, 4, 4, 4, 0, 2, 5, 2, 0, 0, 5, 0, 0,  // 9
    2, 6, 2, 0, 3, 3, 3, 0, 2, 2, 2, 0, 4, 4, 4, 0,  // A
    2, 5, 0, 0, 4, 4, 4, 0, 2, 4, 2, 0, 4, 4, 4, 0,  // B
    2, 6, 0, 0, 3, 3, 5, 0, 2, 2, 2, 0, 4, 4, 6, 0,  // C
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // D
    2, 6, 0, 0, 3, 3, 5, 0, 2, 2, 2, 0, 4, 4, 6, 0,  // E
    2, 5, 0, 0, 0, 4, 6, 0, 2, 4, 0, 0, 0, 4, 7, 0,  // F
};

// One instruction being run: the registers and the bus, and the extra cycles
// that page crossings and taken branches add.
struct Exec {
  Cpu& c;
  Bus& bus;
  int extra = 0;

  uint8_t read(uint16_t a) { return bus.read(a); }
  void write(uint16_t a, uint8_t v) { bus.write(a, v); }
  uint8_t fetch() { return read(c.pc++); }
  uint16_t fetch_word() {
    const uint8_t lo = fetch();
    return static_cast<uint16_t>(lo | (fetch() << 8));
  }
  uint16_t read_word(uint16_t a) { return static_cast<uint16_t>(read(a) | (read(static_cast<uint16_t>(a + 1)) << 8)); }
  // A pointer in page zero wraps within the page.
  uint16_t read_zp_word(uint8_t a) { return static_cast<uint16_t>(read(a) | (read(static_cast<uint8_t>(a + 1)) << 8)); }

  void push(uint8_t v) { write(static_cast<uint16_t>(0x100 | c.s--), v); }
  uint8_t pull() { return read(static_cast<uint16_t>(0x100 | ++c.s)); }
  void push_word(uint16_t v) {
    push(static_cast<uint8_t>(v >> 8));
    push(static_cast<uint8_t>(v));
  }
  uint16_t pull_word() {
    const uint8_t lo = pull();
    return static_cast<uint16_t>(lo | (pull() << 8));
  }

  void set(uint8_t flag, bool on) { c.p = on ? (c.p | flag) : (c.p & ~flag); }
  bool is(uint8_t flag) const { return (c.p & flag) != 0; }
  uint8_t nz(uint8_t v) {
    c.p = (c.p & ~(flag_n | flag_z)) | (v & flag_n) | (v == 0 ? flag_z : 0);
    return v;
  }

  // Effective addresses. The indexed modes of reading instructions take one more
  // cycle when the index carries into the next page (`penalty`).
  uint16_t zp() { return fetch(); }
  uint16_t zp_x() { return static_cast<uint8_t>(fetch() + c.x); }
  uint16_t zp_y() { return static_cast<uint8_t>(fetch() + c.y); }
  uint16_t abs() { return fetch_word(); }
  uint16_t indexed(uint16_t base, uint8_t index, bool penalty) {
    const uint16_t a = static_cast<uint16_t>(base + index);
    if (penalty && ((a ^ base) & 0xFF00)) ++extra;
    return a;
  }
  uint16_t abs_x(bool penalty) { return indexed(fetch_word(), c.x, penalty); }
  uint16_t abs_y(bool penalty) { return indexed(fetch_word(), c.y, penalty); }
  uint16_t ind_x() { return read_zp_word(static_cast<uint8_t>(fetch() + c.x)); }
  uint16_t ind_y(bool penalty) { return indexed(read_zp_word(fetch()), c.y, penalty); }

  void branch(bool taken) {
    const int8_t offset = static_cast<int8_t>(fetch());
    if (!taken) return;
    const uint16_t target = static_cast<uint16_t>(c.pc + offset);
    extra += ((target ^ c.pc) & 0xFF00) ? 2 : 1;
    c.pc = target;
  }

  void adc(uint8_t v) {
    const unsigned carry = is(flag_c) ? 1 : 0;
    if (!is(flag_d)) {
      const unsigned sum = c.a + v + carry;
      set(flag_v, (~(c.a ^ v) & (c.a ^ sum) & 0x80) != 0);
      set(flag_c, sum > 0xFF);
      c.a = nz(static_cast<uint8_t>(sum));
      return;
    }
    // NMOS decimal mode: Z from the binary sum, N and V from the high digit
    // before its adjustment, C from the adjusted high digit.
    unsigned lo = (c.a & 0x0F) + (v & 0x0F) + carry;
    if (lo > 9) lo += 6;
    unsigned hi = (c.a >> 4) + (v >> 4) + (lo > 0x0F ? 1 : 0);
    set(flag_z, static_cast<uint8_t>(c.a + v + carry) == 0);
    set(flag_n, (hi & 0x08) != 0);
    set(flag_v, (~(c.a ^ v) & (c.a ^ (hi << 4)) & 0x80) != 0);
    if (hi > 9) hi += 6;
    set(flag_c, hi > 0x0F);
    c.a = static_cast<uint8_t>((hi << 4) | (lo & 0x0F));
  }

  void sbc(uint8_t v) {
    const unsigned borrow = is(flag_c) ? 0 : 1;
    const unsigned diff = c.a - v - borrow;
    // The flags are those of the binary difference, in decimal mode too.
    set(flag_v, ((c.a ^ v) & (c.a ^ diff) & 0x80) != 0);
    set(flag_c, diff < 0x100);
    const uint8_t binary = static_cast<uint8_t>(diff);
    if (!is(flag_d)) {
      c.a = nz(binary);
      return;
    }
    nz(binary);
    int lo = (c.a & 0x0F) - (v & 0x0F) - static_cast<int>(borrow);
    int hi = (c.a >> 4) - (v >> 4);
    if (lo < 0) {
      lo -= 6;
      --hi;
    }
    if (hi < 0) hi -= 6;
    c.a = static_cast<uint8_t>(((hi & 0x0F) << 4) | (lo & 0x0F));
  }

  void compare(uint8_t reg, uint8_t v) {
    set(flag_c, reg >= v);
    nz(static_cast<uint8_t>(reg - v));
  }
  void bit(uint8_t v) {
    set(flag_z, (c.a & v) == 0);
    c.p = (c.p & ~(flag_n | flag_v)) | (v & (flag_n | flag_v));
  }
  uint8_t inc(uint8_t v) { return nz(static_cast<uint8_t>(v + 1)); }
  uint8_t dec(uint8_t v) { return nz(static_cast<uint8_t>(v - 1)); }
  uint8_t asl(uint8_t v) {
    set(flag_c, v & 0x80);
    return nz(static_cast<uint8_t>(v << 1));
  }
  uint8_t lsr(uint8_t v) {
    set(flag_c, v & 0x01);
    return nz(static_cast<uint8_t>(v >> 1));
  }
  uint8_t rol(uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v << 1) | (is(flag_c) ? 1 : 0));
    set(flag_c, v & 0x80);
    return nz(r);
  }
  uint8_t ror(uint8_t v) {
    const uint8_t r = static_cast<uint8_t>((v >> 1) | (is(flag_c) ? 0x80 : 0));
    set(flag_c, v & 0x01);
    return nz(r);
  }

  // Read-modify-write on memory: the chip writes the unchanged value back before
  // the result (a hardware register that reacts to writes sees both).
  template <typename Op>
  void modify(uint16_t a, Op op) {
    const uint8_t v = read(a);
    write(a, v);
    write(a, op(v));
  }

  void interrupt(uint16_t vector, bool from_brk) {
    push_word(c.pc);
    push(static_cast<uint8_t>(c.p | flag_u | (from_brk ? flag_b : 0)));
    c.p |= flag_i;
    c.pc = read_word(vector);
  }

  void run(uint8_t op);
};

void Exec::run(uint8_t op) {
  // The instruction groups: loads and stores, arithmetic and logic, shifts,
  // increments, compares, branches, jumps and the stack, flags and transfers.
  switch (op) {
    // LDA, LDX, LDY
    case 0xA9: c.a = nz(fetch()); break;
    case 0xA5: c.a = nz(read(zp())); break;
    case 0xB5: c.a = nz(read(zp_x())); break;
    case 0xAD: c.a = nz(read(abs())); break;
    case 0xBD: c.a = nz(read(abs_x(true))); break;
    case 0xB9: c.a = nz(read(abs_y(true))); break;
    case 0xA1: c.a = nz(read(ind_x())); break;
    case 0xB1: c.a = nz(read(ind_y(true))); break;
    case 0xA2: c.x = nz(fetch()); break;
    case 0xA6: c.x = nz(read(zp())); break;
    case 0xB6: c.x = nz(read(zp_y())); break;
    case 0xAE: c.x = nz(read(abs())); break;
    case 0xBE: c.x = nz(read(abs_y(true))); break;
    case 0xA0: c.y = nz(fetch()); break;
    case 0xA4: c.y = nz(read(zp())); break;
    case 0xB4: c.y = nz(read(zp_x())); break;
    case 0xAC: c.y = nz(read(abs())); break;
    case 0xBC: c.y = nz(read(abs_x(true))); break;
    // STA, STX, STY
    case 0x85: write(zp(), c.a); break;
    case 0x95: write(zp_x(), c.a); break;
    case 0x8D: write(abs(), c.a); break;
    case 0x9D: write(abs_x(false), c.a); break;
    case 0x99: write(abs_y(false), c.a); break;
    case 0x81: write(ind_x(), c.a); break;
    case 0x91: write(ind_y(false), c.a); break;
    case 0x86: write(zp(), c.x); break;
    case 0x96: write(zp_y(), c.x); break;
    case 0x8E: write(abs(), c.x); break;
    case 0x84: write(zp(), c.y); break;
    case 0x94: write(zp_x(), c.y); break;
    case 0x8C: write(abs(), c.y); break;
    // ADC, SBC
    case 0x69: adc(fetch()); break;
    case 0x65: adc(read(zp())); break;
    case 0x75: adc(read(zp_x())); break;
    case 0x6D: adc(read(abs())); break;
    case 0x7D: adc(read(abs_x(true))); break;
    case 0x79: adc(read(abs_y(true))); break;
    case 0x61: adc(read(ind_x())); break;
    case 0x71: adc(read(ind_y(true))); break;
    case 0xE9: sbc(fetch()); break;
    case 0xE5: sbc(read(zp())); break;
    case 0xF5: sbc(read(zp_x())); break;
    case 0xED: sbc(read(abs())); break;
    case 0xFD: sbc(read(abs_x(true))); break;
    case 0xF9: sbc(read(abs_y(true))); break;
    case 0xE1: sbc(read(ind_x())); break;
    case 0xF1: sbc(read(ind_y(true))); break;
    // AND, ORA, EOR
    case 0x29: c.a = nz(c.a & fetch()); break;
    case 0x25: c.a = nz(c.a & read(zp())); break;
    case 0x35: c.a = nz(c.a & read(zp_x())); break;
    case 0x2D: c.a = nz(c.a & read(abs())); break;
    case 0x3D: c.a = nz(c.a & read(abs_x(true))); break;
    case 0x39: c.a = nz(c.a & read(abs_y(true))); break;
    case 0x21: c.a = nz(c.a & read(ind_x())); break;
    case 0x31: c.a = nz(c.a & read(ind_y(true))); break;
    case 0x09: c.a = nz(c.a | fetch()); break;
    case 0x05: c.a = nz(c.a | read(zp())); break;
    case 0x15: c.a = nz(c.a | read(zp_x())); break;
    case 0x0D: c.a = nz(c.a | read(abs())); break;
    case 0x1D: c.a = nz(c.a | read(abs_x(true))); break;
    case 0x19: c.a = nz(c.a | read(abs_y(true))); break;
    case 0x01: c.a = nz(c.a | read(ind_x())); break;
    case 0x11: c.a = nz(c.a | read(ind_y(true))); break;
    case 0x49: c.a = nz(c.a ^ fetch()); break;
    case 0x45: c.a = nz(c.a ^ read(zp())); break;
    case 0x55: c.a = nz(c.a ^ read(zp_x())); break;
    case 0x4D: c.a = nz(c.a ^ read(abs())); break;
    case 0x5D: c.a = nz(c.a ^ read(abs_x(true))); break;
    case 0x59: c.a = nz(c.a ^ read(abs_y(true))); break;
    case 0x41: c.a = nz(c.a ^ read(ind_x())); break;
    case 0x51: c.a = nz(c.a ^ read(ind_y(true))); break;
    // CMP, CPX, CPY, BIT
    case 0xC9: compare(c.a, fetch()); break;
    case 0xC5: compare(c.a, read(zp())); break;
    case 0xD5: compare(c.a, read(zp_x())); break;
    case 0xCD: compare(c.a, read(abs())); break;
    case 0xDD: compare(c.a, read(abs_x(true))); break;
    case 0xD9: compare(c.a, read(abs_y(true))); break;
    case 0xC1: compare(c.a, read(ind_x())); break;
    case 0xD1: compare(c.a, read(ind_y(true))); break;
    case 0xE0: compare(c.x, fetch()); break;
    case 0xE4: compare(c.x, read(zp())); break;
    case 0xEC: compare(c.x, read(abs())); break;
    case 0xC0: compare(c.y, fetch()); break;
    case 0xC4: compare(c.y, read(zp())); break;
    case 0xCC: compare(c.y, read(abs())); break;
    case 0x24: bit(read(zp())); break;
    case 0x2C: bit(read(abs())); break;
    // ASL, LSR, ROL, ROR
    case 0x0A: c.a = asl(c.a); break;
    case 0x06: modify(zp(), [this](uint8_t v) { return asl(v); }); break;
    case 0x16: modify(zp_x(), [this](uint8_t v) { return asl(v); }); break;
    case 0x0E: modify(abs(), [this](uint8_t v) { return asl(v); }); break;
    case 0x1E: modify(abs_x(false), [this](uint8_t v) { return asl(v); }); break;
    case 0x4A: c.a = lsr(c.a); break;
    case 0x46: modify(zp(), [this](uint8_t v) { return lsr(v); }); break;
    case 0x56: modify(zp_x(), [this](uint8_t v) { return lsr(v); }); break;
    case 0x4E: modify(abs(), [this](uint8_t v) { return lsr(v); }); break;
    case 0x5E: modify(abs_x(false), [this](uint8_t v) { return lsr(v); }); break;
    case 0x2A: c.a = rol(c.a); break;
    case 0x26: modify(zp(), [this](uint8_t v) { return rol(v); }); break;
    case 0x36: modify(zp_x(), [this](uint8_t v) { return rol(v); }); break;
    case 0x2E: modify(abs(), [this](uint8_t v) { return rol(v); }); break;
    case 0x3E: modify(abs_x(false), [this](uint8_t v) { return rol(v); }); break;
    case 0x6A: c.a = ror(c.a); break;
    case 0x66: modify(zp(), [this](uint8_t v) { return ror(v); }); break;
    case 0x76: modify(zp_x(), [this](uint8_t v) { return ror(v); }); break;
    case 0x6E: modify(abs(), [this](uint8_t v) { return ror(v); }); break;
    case 0x7E: modify(abs_x(false), [this](uint8_t v) { return ror(v); }); break;
    // INC, DEC, INX, INY, DEX, DEY
    case 0xE6: modify(zp(), [this](uint8_t v) { return inc(v); }); break;
    case 0xF6: modify(zp_x(), [this](uint8_t v) { return inc(v); }); break;
    case 0xEE: modify(abs(), [this](uint8_t v) { return inc(v); }); break;
    case 0xFE: modify(abs_x(false), [this](uint8_t v) { return inc(v); }); break;
    case 0xC6: modify(zp(), [this](uint8_t v) { return dec(v); }); break;
    case 0xD6: modify(zp_x(), [this](uint8_t v) { return dec(v); }); break;
    case 0xCE: modify(abs(), [this](uint8_t v) { return dec(v); }); break;
    case 0xDE: modify(abs_x(false), [this](uint8_t v) { return dec(v); }); break;
    case 0xE8: c.x = inc(c.x); break;
    case 0xC8: c.y = inc(c.y); break;
    case 0xCA: c.x = dec(c.x); break;
    case 0x88: c.y = dec(c.y); break;
    // Branches
    case 0x10: branch(!is(flag_n)); break;
    case 0x30: branch(is(flag_n)); break;
    case 0x50: branch(!is(flag_v)); break;
    case 0x70: branch(is(flag_v)); break;
    case 0x90: branch(!is(flag_c)); break;
    case 0xB0: branch(is(flag_c)); break;
    case 0xD0: branch(!is(flag_z)); break;
    case 0xF0: branch(is(flag_z)); break;
    // Jumps, subroutines, interrupts
    case 0x4C: c.pc = fetch_word(); break;
    case 0x6C: {
      // The pointer's high byte comes from the same page (the chip does not carry).
      const uint16_t ptr = fetch_word();
      c.pc = static_cast<uint16_t>(read(ptr) | (read(static_cast<uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0xFF))) << 8));
      break;
    }
    case 0x20: {
      const uint16_t target = fetch_word();
      push_word(static_cast<uint16_t>(c.pc - 1));
      c.pc = target;
      break;
    }
    case 0x60: c.pc = static_cast<uint16_t>(pull_word() + 1); break;
    case 0x00:
      ++c.pc;  // BRK skips a padding byte
      interrupt(irq_vector, true);
      break;
    case 0x40:
      c.p = static_cast<uint8_t>((pull() & ~flag_b) | flag_u);
      c.pc = pull_word();
      break;
    // Stack
    case 0x48: push(c.a); break;
    case 0x68: c.a = nz(pull()); break;
    case 0x08: push(static_cast<uint8_t>(c.p | flag_b | flag_u)); break;
    case 0x28: c.p = static_cast<uint8_t>((pull() & ~flag_b) | flag_u); break;
    // Flags
    case 0x18: set(flag_c, false); break;
    case 0x38: set(flag_c, true); break;
    case 0x58: set(flag_i, false); break;
    case 0x78: set(flag_i, true); break;
    case 0xB8: set(flag_v, false); break;
    case 0xD8: set(flag_d, false); break;
    case 0xF8: set(flag_d, true); break;
    // Transfers
    case 0xAA: c.x = nz(c.a); break;
    case 0xA8: c.y = nz(c.a); break;
    case 0x8A: c.a = nz(c.x); break;
    case 0x98: c.a = nz(c.y); break;
    case 0xBA: c.x = nz(c.s); break;
    case 0x9A: c.s = c.x; break;
    case 0xEA: break;  // NOP
    default: break;    // undocumented: never reached (step stops the core first)
  }
}

}  // namespace

void reset(Cpu& cpu, Bus& bus) {
  cpu.s = 0xFD;
  cpu.p = flag_u | flag_i;
  cpu.nmi_pending = false;
  cpu.irq_masked_once.reset();
  cpu.stop_reason.clear();
  cpu.pc = static_cast<uint16_t>(bus.read(reset_vector) | (bus.read(reset_vector + 1) << 8));
  cpu.cycles += 7;
}

int step(Cpu& cpu, Bus& bus) {
  if (cpu.stopped()) return 0;
  Exec e{cpu, bus};
  if (cpu.nmi_pending) {
    cpu.nmi_pending = false;
    e.interrupt(nmi_vector, false);
    cpu.cycles += 7;
    return 7;
  }
  const bool masked = cpu.irq_masked_once.value_or((cpu.p & flag_i) != 0);
  cpu.irq_masked_once.reset();
  if (cpu.irq_line && !masked) {
    e.interrupt(irq_vector, false);
    cpu.cycles += 7;
    return 7;
  }
  const uint16_t at = cpu.pc;
  const uint8_t op = e.fetch();
  const int cycles = base_cycles[op];
  if (cycles == 0) {
    cpu.pc = at;
    char text[64];
    std::snprintf(text, sizeof text, "undocumented opcode $%02X at $%04X", op, at);
    cpu.stop_reason = text;
    return 0;
  }
  const bool masked_before = (cpu.p & flag_i) != 0;
  e.run(op);
  if (op == 0x58 || op == 0x78 || op == 0x28) cpu.irq_masked_once = masked_before;  // CLI, SEI, PLP
  cpu.cycles += static_cast<uint64_t>(cycles + e.extra);
  return cycles + e.extra;
}

}  // namespace orbix::cpu6502
