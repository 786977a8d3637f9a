// The VIC-II as far as the system ROMs need it: its registers, a PAL raster counter that advances with the cycles, and the raster interrupt.
#pragma once

#include <array>
#include <cstdint>

namespace orbix::c64 {

// PAL timing: 63 cycles a raster line, 312 lines a frame.
inline constexpr int cycles_per_line = 63;
inline constexpr int lines_per_frame = 312;
inline constexpr int cycles_per_frame = cycles_per_line * lines_per_frame;  // 19,656
inline constexpr double pal_clock_hz = 985248.0;

inline constexpr uint8_t vic_int_raster = 0x01;

struct Vic {
  std::array<uint8_t, 0x40> regs{};
  int line = 0;        // current raster line 0..311
  int line_cycle = 0;  // cycle within the line 0..62
  uint16_t raster_compare = 0;
  uint8_t irq_latch = 0;   // $D019: sources that have occurred
  uint8_t irq_enable = 0;  // $D01A
  // Cycles the VIC has taken from the processor and not yet charged to it: on
  // a bad line (every eighth line of the display window while the screen is
  // on) it fetches the line's 40 character codes and holds the processor for
  // some 40 cycles. Sprites' fetches are not counted.
  int stolen_cycles = 0;
};

inline constexpr int bad_line_cycles = 40;
inline constexpr int first_display_line = 0x30, last_display_line = 0xF7;

// Whether `line` is a bad line: in the display window, the screen switched on
// ($D011 bit 4), and the line's low three bits equal the vertical scroll.
inline bool vic_bad_line(const Vic& v, int line) {
  return line >= first_display_line && line <= last_display_line && (v.regs[0x11] & 0x10) &&
         (line & 7) == (v.regs[0x11] & 7);
}

inline bool vic_irq(const Vic& v) { return (v.irq_latch & v.irq_enable & 0x0F) != 0; }

// Register access ($D000-$D3FF, repeating every 64 bytes).
uint8_t vic_read(Vic& v, int reg);
void vic_write(Vic& v, int reg, uint8_t value);
// Lets `cycles` clock cycles pass; a line that reaches the compare value raises
// the raster interrupt.
void vic_tick(Vic& v, int cycles);

// The offset of the video matrix (the text screen) in the VIC's 16 KiB bank.
inline uint16_t vic_screen_offset(const Vic& v) { return static_cast<uint16_t>(((v.regs[0x18] >> 4) & 0x0F) * 0x400); }
// True while the lower-case character set is selected.
inline bool vic_lower_case(const Vic& v) { return (v.regs[0x18] & 0x02) != 0; }

}  // namespace orbix::c64
