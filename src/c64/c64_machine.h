// The emulated C64: memory with the processor port's banking, colour RAM, the system ROMs, CIA 1 and 2, the VIC-II, and the user port wired to a cable slot.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "c64/cia.h"
#include "c64/system_roms.h"
#include "c64/vic.h"
#include "cpu6502/cpu6502.h"
#include "platform/cable.h"

namespace orbix::c64 {

// What reads where no chip answers (the SID, the expansion area, the upper
// nibble of colour RAM).
inline constexpr uint8_t open_bus = 0xFF;

// KERNAL locations of the keyboard buffer.
inline constexpr uint16_t keyboard_buffer = 0x0277;
inline constexpr uint16_t keyboard_count = 0x00C6;
inline constexpr int keyboard_buffer_size = 10;

// How the emulated program uses the cable in the current frame, to tell a
// program that only waits for the server (it reads port B again and again and
// nothing changes) from one that works.
struct CableWatch {
  uint32_t port_b_reads = 0;      // reads of CIA 2 port B in this frame
  bool port_b_changed = false;    // a read saw another value than the read before it, or the lines changed
  uint8_t last_port_b = 0;        // the value of the last read
  uint32_t last_data_writes = 0;  // the server's write count at the last read
  uint64_t idle_frames = 0;       // frames the machine slept through (since power-on)
};

// How long a value read on the cable stands before the server may replace it:
// some 200 microseconds, the settle time of a real PC's port.
inline constexpr uint64_t settle_cycles = 200;
// How quickly a real PC answers a clock edge (a port read and a port write, a
// few microseconds), in C64 cycles; and how long the emulation waits for the
// server process's answer with emulated time standing still.
inline constexpr uint32_t default_pc_response_cycles = 4;
inline constexpr std::chrono::milliseconds answer_wait{100};

struct C64 final : cpu6502::Bus {
  // `cable` is the slot the user port is plugged into; nullptr leaves it open
  // (every port B input reads high). The machine does not own it. A new machine
  // has its memory map and chips as after a reset but has not started its
  // processor: power_on (or boot_to_basic) does that.
  C64(SystemRoms roms, CableClient* cable);
  C64(const C64&) = delete;  // the memory map points into its own ROMs
  C64& operator=(const C64&) = delete;

  uint8_t read(uint16_t address) override;
  void write(uint16_t address, uint8_t value) override;

  cpu6502::Cpu cpu;
  std::array<uint8_t, 65536> ram{};
  std::array<uint8_t, 1024> colour_ram{};
  SystemRoms roms;
  uint8_t port_direction = 0;  // $00
  uint8_t port_data = 0;       // $01
  Cia cia1, cia2;
  Vic vic;
  CableClient* cable = nullptr;
  uint32_t cable_lines = ~0u;  // the slot lines last set (~0: not yet set)
  bool nmi_level = false;      // CIA 2's interrupt output, which drives NMI
  std::deque<uint8_t> typed;   // keys typed and not yet in the keyboard buffer
  // Called once when the program has taken the last typed key out of the
  // keyboard buffer (before it has acted on that key).
  std::function<void(const C64&)> on_keys_taken;
  bool keys_in_buffer = false;  // typed keys are queued or in the buffer, on_keys_taken not yet called
  CableWatch watch;
  // The keyboard matrix: for each column (the CIA 1 port A line that selects
  // it, driven low) the rows (port B bits) of the keys held down in it.
  std::array<uint8_t, 8> keys_down{};
  // The skew of real cable lines: the first read of port B after the server
  // changed its data lines sees the new nibble flag but the old data bits (the
  // flag line switched a moment before the others).
  bool port_skew = false;
  uint8_t skew_data = 0;  // the server's data value at the last port B read
  // A value of the server's data lines counts as seen (the server may replace
  // it) only `settle_cycles` after the program first read it, as a real PC's
  // value stands on the lines for its settle time: a program may read it again.
  uint32_t seen_count = 0;     // the server's write count of the value read last
  bool seen_pending = false;   // not yet reported
  uint64_t seen_due = 0;       // the cycle from which it is reported
  uint64_t cable_reads = 0;    // port B reads since power-on
  // Emulated time on the cable. The emulated C64 runs as fast as the host
  // allows, the server at its own pace: left alone, every wait of the program
  // for the server would cost emulated cycles for as long as the host takes to
  // run the server. So when the program changes its clock line, the server's
  // answer (its next write) counts as coming `pc_response_cycles` later, as a
  // real PC's would; the first read that finds no answer yet waits in host
  // time (at most `answer_wait`) with emulated time standing still. An answer
  // that takes longer (the server is busy elsewhere) comes when it comes.
  // 0 cycles of response turns this off (every wait costs what the host takes).
  uint32_t pc_response_cycles = default_pc_response_cycles;
  bool answer_expected = false;        // the clock changed; no answer read yet
  uint64_t clock_changed_at = 0;       // the cycle of that change
  uint32_t writes_at_clock_change = 0;  // the server's write count then
  uint8_t data_at_clock_change = 0;    // its data lines then
  uint64_t answer_shows_at = 0;        // the cycle from which its answer shows
  bool server_silent = false;          // a wait ran out; none until the server writes again

 private:
  uint8_t io_read(uint16_t address);
  void io_write(uint16_t address, uint8_t value);
  void map_banks();
  void update_cable_lines();

  // The 4 KiB pages as the processor reads them (nullptr: the I/O area).
  std::array<const uint8_t*, 16> read_map_{};
  bool io_visible_ = true;
};

// The keyboard matrix position of the STOP key (column 7, row 7).
inline constexpr int stop_key_column = 7;
inline constexpr uint8_t stop_key_row = 0x80;
// Holds STOP down or lets it go.
inline void hold_stop_key(C64& m, bool down) {
  m.keys_down[stop_key_column] =
      static_cast<uint8_t>(down ? (m.keys_down[stop_key_column] | stop_key_row)
                                : (m.keys_down[stop_key_column] & ~stop_key_row));
}


// Power-on: memory cleared, chips reset, the processor started at the reset vector.
void power_on(C64& m);

// Runs one instruction and lets its cycles pass on the chips; feeds typed keys
// while the processor takes interrupts, and calls on_keys_taken when the last
// is out of the buffer. Returns the cycles (with those the VIC took meanwhile),
// 0 when the core stopped.
int step_machine(C64& m);

// Queues PETSCII keys for the KERNAL keyboard buffer: at most its ten bytes at a
// time, more as the program takes them out.
void type_keys(C64& m, const std::string& petscii);
// Moves queued keys into the keyboard buffer as far as it has room.
void feed_keyboard(C64& m);

// Puts a program file (a 2-byte load address, then the data) into RAM at its own
// address, or at `address`. A program at the BASIC start becomes BASIC's program
// (its end pointers are set as LOAD sets them). Returns the address after its
// last byte. Throws std::runtime_error when it is too short or does not fit.
uint16_t load_program(C64& m, const std::vector<uint8_t>& file, std::optional<uint16_t> address);

// The VIC's bank as CIA 2 port A selects it, and the text screen's address in RAM.
uint16_t vic_bank_base(const C64& m);
uint16_t screen_address(const C64& m);

}  // namespace orbix::c64
