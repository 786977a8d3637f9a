// The C64's address space: RAM, ROMs and I/O as the processor port banks them, the chips' registers, and the instruction step.
#include "c64/c64_machine.h"

#include <algorithm>
#include <stdexcept>

#include "c64/user_port_wiring.h"
#include "link/handshake.h"
#include "platform/cable_layout.h"

namespace orbix::c64 {

using cpu6502::flag_i;

C64::C64(SystemRoms r, CableClient* c) : roms(std::move(r)), cable(c) {
  if (roms.kernal.size() != kernal_rom_size || roms.basic.size() != basic_rom_size ||
      roms.chargen.size() != chargen_rom_size)
    throw std::runtime_error("the system ROMs do not have their sizes");
  map_banks();
}

// The processor port: bits 0..2 (LORAM, HIRAM, CHAREN) choose what the processor
// sees at $A000, $D000 and $E000; a bit set as input reads high (pulled up).
void C64::map_banks() {
  const uint8_t bits = static_cast<uint8_t>((port_data & port_direction) | (~port_direction & 0x07));
  const bool loram = bits & 0x01, hiram = bits & 0x02, charen = bits & 0x04;
  for (int page = 0; page < 16; ++page) read_map_[page] = ram.data() + page * 0x1000;
  if (loram && hiram) read_map_[0xA] = roms.basic.data(), read_map_[0xB] = roms.basic.data() + 0x1000;
  if (hiram) read_map_[0xE] = roms.kernal.data(), read_map_[0xF] = roms.kernal.data() + 0x1000;
  io_visible_ = (loram || hiram) && charen;
  if (io_visible_)
    read_map_[0xD] = nullptr;
  else if (loram || hiram)
    read_map_[0xD] = roms.chargen.data();
}

uint8_t C64::read(uint16_t a) {
  if (a < 2) return a == 0 ? port_direction : static_cast<uint8_t>((port_data & port_direction) | (~port_direction & 0x17));
  if (const uint8_t* page = read_map_[a >> 12]) return page[a & 0x0FFF];
  return io_read(a);
}

void C64::write(uint16_t a, uint8_t v) {
  if (a < 2) {
    (a == 0 ? port_direction : port_data) = v;
    map_banks();
  } else if (io_visible_ && (a >> 12) == 0xD) {
    io_write(a, v);
  } else {
    ram[a] = v;  // under a ROM too: writes always reach RAM
  }
}

uint8_t C64::io_read(uint16_t a) {
  switch ((a >> 8) & 0x0F) {
    case 0x0: case 0x1: case 0x2: case 0x3: return vic_read(vic, a);
    case 0x8: case 0x9: case 0xA: case 0xB:
      return static_cast<uint8_t>((open_bus & 0xF0) | colour_ram[a & 0x3FF]);
    case 0xC: {
      // The keyboard matrix joins port A (columns) and port B (rows): a key held
      // down pulls the lines of its row and column together, so a column driven
      // low reads low on the key's row, and a row driven low on its column. No
      // joystick is plugged in.
      const uint8_t columns = cia_port_a_pins(cia1), rows = static_cast<uint8_t>((cia1.prb | ~cia1.ddrb));
      uint8_t row_in = 0xFF, column_in = 0xFF;
      for (int c = 0; c < 8; ++c) {
        if (!keys_down[c]) continue;
        if (!(columns & (1u << c))) row_in = static_cast<uint8_t>(row_in & ~keys_down[c]);
        if ((rows & keys_down[c]) != keys_down[c]) column_in = static_cast<uint8_t>(column_in & ~(1u << c));
      }
      cia1.port_a_in = column_in;
      cia1.port_b_in = row_in;
      return cia_read(cia1, a);
    }
    case 0xD: {
      const int reg = a & 0x0F;
      if (reg == cia_pra) {
        // The serial bus: the outputs drive ATN, CLK and DATA low through
        // inverters, bits 6 and 7 read CLK and DATA; no drive is connected.
        const uint8_t out = static_cast<uint8_t>(cia2.pra | ~cia2.ddra);
        cia2.port_a_in = static_cast<uint8_t>(0x3F | ((out & 0x10) ? 0 : 0x40) | ((out & 0x20) ? 0 : 0x80));
      }
      if (reg != cia_prb) return cia_read(cia2, reg);
      if (cable) {
        // What the program reads is what it has seen: the cable records it.
        uint32_t count = 0;
        uint8_t data = cable->read_data_unreported(&count);
        if (answer_expected) {
          answer_expected = false;
          if (count == writes_at_clock_change && !server_silent) {
            if (cable->wait_data_write(count, answer_wait))
              data = cable->read_data_unreported(&count);
            else
              server_silent = true;  // it does not answer this clock: no more waits until it writes
          }
          if (count != writes_at_clock_change) answer_shows_at = clock_changed_at + pc_response_cycles;
        }
        if (count != writes_at_clock_change) server_silent = false;
        if (cpu.cycles < answer_shows_at) {
          // The answer is on its way: the lines still show what they showed.
          data = data_at_clock_change;
          count = writes_at_clock_change;
        }
        watch.last_data_writes = count;
        if (count != seen_count || cable_reads == 0) {
          seen_count = count;
          seen_pending = true;
          seen_due = cpu.cycles + settle_cycles;
        }
        ++cable_reads;
        uint8_t shown = data;
        if (port_skew && data != skew_data)
          shown = static_cast<uint8_t>((data & handshake::nibble_flag) | (skew_data & ~handshake::nibble_flag));
        skew_data = data;
        cia2.port_b_in = port_b_inputs_of_cable_data(shown);
      }
      const uint8_t v = cia_read(cia2, reg);
      ++watch.port_b_reads;
      if (v != watch.last_port_b) watch.port_b_changed = true;  // also against the last read of the frame before
      watch.last_port_b = v;
      return v;
    }
    default: return open_bus;  // the SID, the expansion area
  }
}

void C64::io_write(uint16_t a, uint8_t v) {
  switch ((a >> 8) & 0x0F) {
    case 0x0: case 0x1: case 0x2: case 0x3: vic_write(vic, a, v); break;
    case 0x8: case 0x9: case 0xA: case 0xB: colour_ram[a & 0x3FF] = v & 0x0F; break;
    case 0xC: cia_write(cia1, a, v); break;
    case 0xD:
      cia_write(cia2, a, v);
      if ((a & 0x0F) == cia_prb || (a & 0x0F) == cia_ddrb) update_cable_lines();
      break;
    default: break;
  }
}

// The user port's outputs reach the slot's lines through the cable's wiring.
void C64::update_cable_lines() {
  const uint32_t lines = cable_lines_of_port_b(cia_port_b_outputs(cia2));
  if (lines == cable_lines) return;
  if (cable && pc_response_cycles > 0 && cable_lines != ~0u &&
      ((lines ^ cable_lines) & orbix::cable::line_clock)) {
    answer_expected = true;
    clock_changed_at = cpu.cycles;
    data_at_clock_change = cable->read_data_unreported(&writes_at_clock_change);
  }
  cable_lines = lines;
  watch.port_b_changed = true;
  if (cable)
    cable->set_lines(lines & orbix::cable::line_clock, lines & orbix::cable::line_ack, lines & orbix::cable::line_busy);
}

void power_on(C64& m) {
  m.ram.fill(0);
  m.colour_ram.fill(0);
  m.port_direction = 0;
  m.port_data = 0;
  m.write(0, 0);  // maps the banks for the port's reset state
  cia_reset(m.cia1);
  cia_reset(m.cia2);
  m.vic = Vic{};
  m.nmi_level = false;
  m.typed.clear();
  m.keys_in_buffer = false;
  m.watch = CableWatch{};
  m.cable_reads = 0;
  m.seen_pending = false;
  m.answer_expected = false;
  m.answer_shows_at = 0;
  m.server_silent = false;
  m.cable_lines = ~0u;
  m.write(0xDD03, 0);  // port B all inputs: the slot's lines go high, as the pull-ups leave them
  m.cpu = cpu6502::Cpu{};
  cpu6502::reset(m.cpu, m);
}

int step_machine(C64& m) {
  const int n = cpu6502::step(m.cpu, m);
  if (n == 0) return 0;
  if (m.seen_pending && m.cpu.cycles >= m.seen_due && m.cable) {
    m.cable->report_seen(m.seen_count);
    m.seen_pending = false;
  }
  // The chips run with the instruction's cycles. The processor looks at IRQ
  // before an instruction's last cycle: a source that rises in that cycle is
  // taken only after the next instruction.
  if (n > 1) {
    vic_tick(m.vic, n - 1);
    cia_tick(m.cia1, n - 1);
    cia_tick(m.cia2, n - 1);
  }
  const bool irq_before_last = vic_irq(m.vic) || cia_irq(m.cia1);
  vic_tick(m.vic, 1);
  cia_tick(m.cia1, 1);
  cia_tick(m.cia2, 1);
  // The cycles the VIC took for its bad lines pass on the chips too.
  int total = n;
  while (m.vic.stolen_cycles > 0) {
    const int stolen = m.vic.stolen_cycles;
    m.vic.stolen_cycles = 0;
    total += stolen;
    m.cpu.cycles += static_cast<uint64_t>(stolen);
    vic_tick(m.vic, stolen);
    cia_tick(m.cia1, stolen);
    cia_tick(m.cia2, stolen);
  }
  m.cpu.irq_line = vic_irq(m.vic) || cia_irq(m.cia1);
  if (m.cpu.irq_line && !irq_before_last && !m.cpu.irq_masked_once && !(m.cpu.p & flag_i))
    m.cpu.irq_masked_once = true;
  const bool nmi = cia_irq(m.cia2);
  if (nmi && !m.nmi_level) cpu6502::trigger_nmi(m.cpu);
  m.nmi_level = nmi;
  // Keys arrive as the KERNAL's keyboard scan would put them, never while the
  // program works on the buffer with interrupts disabled.
  if (!m.typed.empty()) {
    if (!(m.cpu.p & flag_i)) feed_keyboard(m);
  } else if (m.keys_in_buffer && m.ram[keyboard_count] == 0) {
    m.keys_in_buffer = false;
    if (m.on_keys_taken) m.on_keys_taken(m);
  }
  return total;
}

void type_keys(C64& m, const std::string& petscii) {
  for (char c : petscii) m.typed.push_back(static_cast<uint8_t>(c));
  if (!petscii.empty()) m.keys_in_buffer = true;
}

void feed_keyboard(C64& m) {
  int count = m.ram[keyboard_count];
  if (count >= keyboard_buffer_size) return;
  while (count < keyboard_buffer_size && !m.typed.empty()) {
    m.ram[keyboard_buffer + count++] = m.typed.front();
    m.typed.pop_front();
  }
  m.ram[keyboard_count] = static_cast<uint8_t>(count);
}

uint16_t load_program(C64& m, const std::vector<uint8_t>& file, std::optional<uint16_t> address) {
  if (file.size() < 3) throw std::runtime_error("a program file needs a 2-byte load address and at least one byte");
  const uint16_t start = address ? *address : static_cast<uint16_t>(file[0] | (file[1] << 8));
  const size_t length = file.size() - 2;
  if (start + length > 0x10000) throw std::runtime_error("the program does not fit below $FFFF");
  std::copy(file.begin() + 2, file.end(), m.ram.begin() + start);
  const uint16_t end = static_cast<uint16_t>(start + length);
  if (start == (m.ram[0x2B] | (m.ram[0x2C] << 8))) {
    // As LOAD leaves a BASIC program: the variables start after it.
    m.ram[0x2D] = m.ram[0xAE] = static_cast<uint8_t>(end);
    m.ram[0x2E] = m.ram[0xAF] = static_cast<uint8_t>(end >> 8);
  }
  return end;
}

uint16_t vic_bank_base(const C64& m) { return static_cast<uint16_t>((3 - (cia_port_a_pins(m.cia2) & 3)) * 0x4000); }

uint16_t screen_address(const C64& m) { return static_cast<uint16_t>(vic_bank_base(m) + vic_screen_offset(m.vic)); }

}  // namespace orbix::c64
