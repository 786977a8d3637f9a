// The virtual client's machine: 64 KiB of memory laid out like a freshly started C64 or C128, screen, keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace orbix::vc {

enum class MachineKind { c64, c128 };

// The device number of the server's disk drives.
inline constexpr int device_disk = 8;

// The client memory locations the server uses, as the shipped machine definitions
// name them (the stored values: tables and the keyboard queue one below their first
// entry, the save pointers where the server reads them); the defaults are the C64's.
struct MachineLayout {
  int type_code = 64;         // the identification byte
  uint16_t status_byte = 0x90;
  uint16_t device_number = 0xBA;
  uint16_t logical_address = 0xB8;
  uint16_t secondary_address = 0xB9;
  uint16_t open_file_count = 0x98;
  uint16_t lat_table = 0x258, fat_table = 0x262, sat_table = 0x26C;
  uint16_t key_count = 0xC6;
  uint16_t key_buffer = 0x276;
  uint16_t save_start = 0xC1, save_end = 0xAE;  // the KERNAL's STAL and EAL
  uint16_t x_return = 0xC3, y_return = 0xC4;
  uint16_t basic_start_pointer = 43, basic_end_pointer = 45;
  uint16_t basic_start = 0x0801;
  uint16_t memory_top_pointer = 55;  // the top of BASIC memory (MEMSIZ; MAX_MEM_0 on a C128)
  uint16_t memory_top = 0xA000;
};

struct RoutineCall {
  uint16_t address = 0;
  uint8_t a = 0, x = 0, y = 0;
};

struct MemoryWrite {
  uint16_t address = 0;
  size_t length = 0;
  bool after_separator = false;  // a single 0x00 or 0x20 came just before it
};

struct ClientMachine {
  MachineLayout layout;
  std::array<uint8_t, 65536> memory{};
  std::string screen;              // every byte the server printed (PETSCII) in this command
  std::string printed;             // what earlier commands of the session printed
  std::deque<uint8_t> keys;        // the scripted keyboard (PETSCII)
  std::vector<RoutineCall> calls;  // routines the server called
  std::vector<MemoryWrite> writes; // memory writes of the current exchange
};

// A machine as it is right after power-on with the resident program started.
ClientMachine power_on(MachineKind kind);

uint16_t peek_word(const ClientMachine& m, uint16_t address);
void poke_word(ClientMachine& m, uint16_t address, uint16_t value);
uint16_t basic_start(const ClientMachine& m);
uint16_t basic_end(const ClientMachine& m);

// The operating system's table of open files.
int open_file_count(const ClientMachine& m);
// Sets the current logical file, device and secondary address, as OPEN does first.
void set_current_file(ClientMachine& m, int logical_file, int device, int secondary);
// Removes the table entry of a logical file (as the operating system's CLOSE does).
void remove_file_entry(ClientMachine& m, int logical_file);
bool has_file_entry(const ClientMachine& m, int logical_file);

}  // namespace orbix::vc
