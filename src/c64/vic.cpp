// The VIC-II's registers and raster counter.
#include "c64/vic.h"

namespace orbix::c64 {

uint8_t vic_read(Vic& v, int reg) {
  reg &= 0x3F;
  switch (reg) {
    case 0x11: return static_cast<uint8_t>((v.regs[0x11] & 0x7F) | ((v.line & 0x100) ? 0x80 : 0));
    case 0x12: return static_cast<uint8_t>(v.line);
    case 0x16: return static_cast<uint8_t>(v.regs[0x16] | 0xC0);
    case 0x18: return static_cast<uint8_t>(v.regs[0x18] | 0x01);
    case 0x19: return static_cast<uint8_t>(0x70 | v.irq_latch | (vic_irq(v) ? 0x80 : 0));
    case 0x1A: return static_cast<uint8_t>(0xF0 | v.irq_enable);
    case 0x1E: case 0x1F: return 0;  // no sprites collide
    default:
      if (reg >= 0x20 && reg <= 0x2E) return static_cast<uint8_t>(v.regs[reg] | 0xF0);
      if (reg > 0x2E) return 0xFF;
      return v.regs[reg];
  }
}

void vic_write(Vic& v, int reg, uint8_t value) {
  reg &= 0x3F;
  switch (reg) {
    case 0x11:
      v.regs[0x11] = value;
      v.raster_compare = static_cast<uint16_t>((v.raster_compare & 0xFF) | ((value & 0x80) << 1));
      break;
    case 0x12: v.raster_compare = static_cast<uint16_t>((v.raster_compare & 0x100) | value); break;
    case 0x19: v.irq_latch &= ~value & 0x0F; break;  // a 1 bit acknowledges its source
    case 0x1A: v.irq_enable = value & 0x0F; break;
    default: v.regs[reg] = value; break;
  }
}

void vic_tick(Vic& v, int cycles) {
  v.line_cycle += cycles;
  while (v.line_cycle >= cycles_per_line) {
    v.line_cycle -= cycles_per_line;
    if (++v.line == lines_per_frame) v.line = 0;
    if (v.line == v.raster_compare) v.irq_latch |= vic_int_raster;
    if (vic_bad_line(v, v.line)) v.stolen_cycles += bad_line_cycles;
  }
}

}  // namespace orbix::c64
