// The virtual client's memory after power-on and the operating system's table of open files.
#include "vclient/machine.h"

namespace orbix::vc {

namespace {

MachineLayout c128_layout() {
  MachineLayout l;
  l.type_code = 128;
  l.lat_table = 0x361;
  l.fat_table = 0x36B;
  l.sat_table = 0x375;
  l.key_count = 0xD0;
  l.key_buffer = 0x349;
  // In its own mode the BASIC pointers sit two bytes higher.
  l.basic_start_pointer = 45;
  l.basic_end_pointer = 47;
  l.basic_start = 0x1C01;
  l.memory_top_pointer = 0x1212;
  l.memory_top = 0xFF00;
  return l;
}

}  // namespace

ClientMachine power_on(MachineKind kind) {
  ClientMachine m;
  m.layout = kind == MachineKind::c128 ? c128_layout() : MachineLayout{};
  const MachineLayout& l = m.layout;
  // An empty BASIC program: the start, two zero bytes of the end link, the end.
  poke_word(m, l.basic_start_pointer, l.basic_start);
  poke_word(m, l.basic_end_pointer, static_cast<uint16_t>(l.basic_start + 2));
  poke_word(m, l.memory_top_pointer, l.memory_top);
  m.memory[l.basic_start - 1] = 0;
  m.memory[l.device_number] = device_disk;
  return m;
}

uint16_t peek_word(const ClientMachine& m, uint16_t address) {
  return static_cast<uint16_t>(m.memory[address] | (m.memory[static_cast<uint16_t>(address + 1)] << 8));
}

void poke_word(ClientMachine& m, uint16_t address, uint16_t value) {
  m.memory[address] = static_cast<uint8_t>(value & 0xFF);
  m.memory[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
}

uint16_t basic_start(const ClientMachine& m) { return peek_word(m, m.layout.basic_start_pointer); }
uint16_t basic_end(const ClientMachine& m) { return peek_word(m, m.layout.basic_end_pointer); }

int open_file_count(const ClientMachine& m) { return m.memory[m.layout.open_file_count]; }

void set_current_file(ClientMachine& m, int logical_file, int device, int secondary) {
  m.memory[m.layout.logical_address] = static_cast<uint8_t>(logical_file);
  m.memory[m.layout.device_number] = static_cast<uint8_t>(device);
  m.memory[m.layout.secondary_address] = static_cast<uint8_t>(secondary);
}

bool has_file_entry(const ClientMachine& m, int logical_file) {
  const int n = open_file_count(m);
  for (int k = 1; k <= n && k <= 10; ++k)
    if (m.memory[m.layout.lat_table + k] == logical_file) return true;
  return false;
}

void remove_file_entry(ClientMachine& m, int logical_file) {
  const MachineLayout& l = m.layout;
  const int n = open_file_count(m);
  for (int k = 1; k <= n && k <= 10; ++k) {
    if (m.memory[l.lat_table + k] != logical_file) continue;
    // The last entry moves into the gap, as the operating system's CLOSE does.
    m.memory[l.lat_table + k] = m.memory[l.lat_table + n];
    m.memory[l.fat_table + k] = m.memory[l.fat_table + n];
    m.memory[l.sat_table + k] = m.memory[l.sat_table + n];
    m.memory[l.open_file_count] = static_cast<uint8_t>(n - 1);
    return;
  }
}

}  // namespace orbix::vc
