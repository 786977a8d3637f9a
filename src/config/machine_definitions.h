// Machine definitions: the client memory addresses the server uses, per kind of client machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orbix {

struct Server;

// A client routine with the register values it is called with.
struct ClientRoutine {
  int32_t address = 0;
  uint8_t a = 0, x = 0, y = 0;
};

// A patch of one client byte: (byte AND and_mask) XOR xor_mask.
struct ClientPatch {
  int32_t address = 0;
  uint8_t and_mask = 0, xor_mask = 0;
};

// One slot of the definition table. Addresses are client addresses, 0 = not given.
struct MachineDefinition {
  int machine_id = -1;               // -1 = free slot
  std::string machine_name;
  std::string colour_text = "\x05";  // one character
  ClientRoutine load_message, save_message, searching_message;
  int32_t status_byte = 0;
  int32_t device_number = 0;
  std::array<ClientPatch, 5> fast_patch{};  // 1..4
  std::array<ClientPatch, 4> slow_patch{};  // 1..3
  int32_t basic_new = 0;
  int32_t x_return = 0, y_return = 0;
  int32_t key_count = 0;
  int32_t key_buffer = 0;            // queue address - 1
  int32_t logical_address = 0;
  int32_t open_file_count = 0;
  int32_t secondary_address = 0;
  int32_t lat_table = 0, fat_table = 0, sat_table = 0;  // table address - 1
  int32_t save_start = 0;            // location of the save start, - 1 (key STAL)
  int32_t save_end = 0;              // location of the save end, - 1 (key MEMUSS)
};

inline constexpr int machine_definition_slots = 16;

struct MachineDefinitions {
  std::array<MachineDefinition, machine_definition_slots + 1> slots{};  // 1..16
};

// Reads \ORBIX\ORBIX.MDF into the table. Returns false after printing its " ! "
// line when start-up must end (file missing, a line outside a definition, a 17th
// definition).
bool load_machine_definitions(Server& s);

// The first slot 1..16 whose machine_id is `id`; 0 when none.
int find_machine_definition(const Server& s, int id);

// The definition of the current client (an empty one while it is unidentified).
const MachineDefinition& client_machine(const Server& s);

}  // namespace orbix
