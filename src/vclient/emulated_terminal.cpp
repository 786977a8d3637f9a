// The emulated C64 at the terminal: screen codes and colours as ANSI text, terminal keys as PETSCII, frames kept to real time.
#include "vclient/emulated_terminal.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "c64/machine_run.h"
#include "c64/screen_text.h"
#include "c64/vic.h"
#include "cpu6502/cpu6502.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace orbix::vc {

namespace {

using namespace orbix::c64;
using Clock = std::chrono::steady_clock;

// The C64's sixteen colours as 24-bit terminal colours.
constexpr std::array<uint32_t, 16> palette = {0x000000, 0xFFFFFF, 0x880000, 0xAAFFEE, 0xCC44CC, 0x00CC55,
                                              0x0000AA, 0xEEEE77, 0xDD8855, 0x664400, 0xFF7777, 0x333333,
                                              0x777777, 0xAAFF66, 0x0088FF, 0xBBBBBB};

// PETSCII of the keys the session types.
constexpr uint8_t petscii_return = 0x0D, petscii_delete = 0x14, petscii_home = 0x13, petscii_up = 0x91,
                  petscii_down = 0x11, petscii_left = 0x9D, petscii_right = 0x1D;
// F1..F7 of the PC as the C64's F1..F7 (its F2, F4, F6 are shifted F1, F3, F5).
constexpr uint8_t petscii_f[7] = {0x85, 0x89, 0x86, 0x8A, 0x87, 0x8B, 0x88};
constexpr uint8_t key_end_session = 0x18;  // Ctrl-X
constexpr int stop_frames = 6;             // how long ESC holds RUN/STOP down

// A screen code as UTF-8: the text characters as screen_text reads them, the
// common graphic characters of the upper-case set as their Unicode look-alikes.
std::string glyph(uint8_t code, bool lower_case) {
  const uint8_t c = code & 0x7F;
  if (!lower_case || c < 0x40) {
    switch (c) {
      case 0x1C: return "\xC2\xA3";          // £
      case 0x1E: return "\xE2\x86\x91";      // ↑
      case 0x1F: return "\xE2\x86\x90";      // ←
      default: break;
    }
  }
  if (!lower_case) {
    switch (c) {
      case 0x40: case 0x43: return "\xE2\x94\x80";  // ─
      case 0x42: case 0x5D: return "\xE2\x94\x82";  // │
      case 0x41: return "\xE2\x99\xA0";             // ♠
      case 0x53: return "\xE2\x99\xA5";             // ♥
      case 0x58: return "\xE2\x99\xA3";             // ♣
      case 0x5A: return "\xE2\x99\xA6";             // ♦
      case 0x51: return "\xE2\x97\x8F";             // ●
      case 0x57: return "\xE2\x97\x8B";             // ○
      case 0x5B: return "\xE2\x94\xBC";             // ┼
      case 0x5E: return "\xCF\x80";                 // π
      case 0x60: return " ";
      case 0x61: return "\xE2\x96\x8C";             // ▌
      case 0x62: return "\xE2\x96\x84";             // ▄
      case 0x66: return "\xE2\x96\x92";             // ▒
      case 0x6B: return "\xE2\x94\x9C";             // ├
      case 0x6D: return "\xE2\x94\x94";             // └
      case 0x6E: return "\xE2\x94\x90";             // ┐
      case 0x70: return "\xE2\x94\x8C";             // ┌
      case 0x71: return "\xE2\x94\xB4";             // ┴
      case 0x72: return "\xE2\x94\xAC";             // ┬
      case 0x73: return "\xE2\x94\xA4";             // ┤
      case 0x7D: return "\xE2\x94\x98";             // ┘
      default: break;
    }
  }
  const char t = text_of_screen_code(c, lower_case);
  if (t == '.' && c != 0x2E) return "\xE2\x96\x92";  // another graphic character
  return std::string(1, t);
}

std::string colour(bool background, uint8_t index) {
  const uint32_t rgb = palette[index & 0x0F];
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[%d;2;%u;%u;%um", background ? 48 : 38, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF,
                rgb & 0xFF);
  return text;
}

// What the screen shows: the video matrix, its colours and the background.
struct ScreenImage {
  std::array<uint8_t, screen_columns * screen_rows> codes{}, colours{};
  uint8_t background = 0;
  bool lower_case = false;
  bool operator==(const ScreenImage&) const = default;
};

ScreenImage screen_image(const C64& m) {
  ScreenImage s;
  const uint16_t base = screen_address(m);
  for (int i = 0; i < screen_columns * screen_rows; ++i) {
    s.codes[i] = m.ram[static_cast<uint16_t>(base + i)];
    s.colours[i] = m.colour_ram[i] & 0x0F;
  }
  s.background = m.vic.regs[0x21] & 0x0F;
  s.lower_case = vic_lower_case(m.vic);
  return s;
}

void draw(const ScreenImage& s) {
  std::string out = "\x1b[H" + colour(true, s.background);
  for (int r = 0; r < screen_rows; ++r) {
    int ink = -1;
    bool reversed = false;
    for (int c = 0; c < screen_columns; ++c) {
      const int i = r * screen_columns + c;
      const bool reverse = (s.codes[i] & 0x80) != 0;
      if (reverse != reversed) {
        out += reverse ? "\x1b[7m" : "\x1b[27m";
        reversed = reverse;
      }
      if (s.colours[i] != ink) {
        ink = s.colours[i];
        out += colour(false, static_cast<uint8_t>(ink));
      }
      out += glyph(s.codes[i], s.lower_case);
    }
    out += "\x1b[0m" + colour(true, s.background) + "\r\n";
  }
  out += "\x1b[0m(Ctrl-X ends, ESC is RUN/STOP, Page Up is RESTORE)\x1b[K";
  (void)!::write(STDOUT_FILENO, out.data(), out.size());
}

// Types a terminal key; false for the key that ends the session.
bool type_key(C64& m, const Key& k, int& stop_held) {
  if (!k.extended()) {
    const uint8_t a = k.ascii;
    if (a == key_end_session) return false;
    if (a == 0x1B) {
      hold_stop_key(m, true);
      stop_held = stop_frames;
      return true;
    }
    uint8_t p = 0;
    if (a == '\r' || a == '\n') p = petscii_return;
    else if (a == 0x7F || a == 0x08) p = petscii_delete;
    else if (a >= 'a' && a <= 'z') p = static_cast<uint8_t>(a - 'a' + 0x41);
    else if (a >= 'A' && a <= 'Z') p = static_cast<uint8_t>(a - 'A' + 0x41);
    else if (a >= 0x20 && a < 0x40) p = a;
    else if (a == '@' || a == '[' || a == ']' || a == '^') p = a;
    if (p) type_keys(m, std::string(1, static_cast<char>(p)));
    return true;
  }
  uint8_t p = 0;
  switch (k.scan) {
    case scan_up: p = petscii_up; break;
    case scan_down: p = petscii_down; break;
    case scan_left: p = petscii_left; break;
    case scan_right: p = petscii_right; break;
    case scan_home: p = petscii_home; break;
    case scan_page_up: cpu6502::trigger_nmi(m.cpu); return true;  // RESTORE
    default:
      if (k.scan >= scan_f1 && k.scan <= scan_f7) p = petscii_f[k.scan - scan_f1];
      break;
  }
  if (p) type_keys(m, std::string(1, static_cast<char>(p)));
  return true;
}

// The bytes waiting on standard input, fed to the decoder; false at its end.
bool read_terminal(KeyDecoder& d) {
  bool any = false;
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
    uint8_t buffer[64];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) key_decoder_feed(d, buffer[i]);
    any = true;
  }
  if (!any && key_decoder_waiting(d)) key_decoder_flush(d);  // a lone ESC: nothing followed within a frame
  return true;
}

}  // namespace

bool run_at_terminal(C64& m, const TerminalSession& session) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO) || !terminal_enter_raw()) return false;
  const std::string start = "\x1b[?25l\x1b[2J";  // no cursor of the terminal's own; cleared
  (void)!::write(STDOUT_FILENO, start.data(), start.size());
  const double speed = session.speed > 0 ? session.speed : 1.0;
  const auto frame_time = std::chrono::nanoseconds(static_cast<int64_t>(cycles_per_frame * 1e9 / pal_clock_hz / speed));
  KeyDecoder decoder;
  std::optional<ScreenImage> shown;
  int stop_held = 0;
  bool running = true;
  auto next_frame = Clock::now();
  while (running && !m.cpu.stopped()) {
    const uint64_t end = m.cpu.cycles + cycles_per_frame;
    while (m.cpu.cycles < end)
      if (step_machine(m) == 0) break;
    if (stop_held > 0 && --stop_held == 0) hold_stop_key(m, false);
    if (!read_terminal(decoder)) break;
    while (auto k = key_decoder_take(decoder))
      if (!type_key(m, *k, stop_held)) running = false;
    const ScreenImage now = screen_image(m);
    if (!shown || !(*shown == now)) {
      draw(now);
      shown = now;
    }
    // Real time (or the chosen speed): the host sleeps out the rest of the frame.
    next_frame += frame_time;
    const auto t = Clock::now();
    if (session.warp || next_frame < t - frame_time * 5) next_frame = t;  // behind: do not race to catch up
    else std::this_thread::sleep_until(next_frame);
  }
  const std::string end = "\x1b[0m\x1b[?25h\r\n";
  (void)!::write(STDOUT_FILENO, end.data(), end.size());
  terminal_restore();
  return true;
}

}  // namespace orbix::vc
