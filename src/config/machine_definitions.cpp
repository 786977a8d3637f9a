// Machine definitions: the ORBIX.MDF loader with its fixed columns, and the lookup by identification byte.
#include "config/machine_definitions.h"

#include <string>
#include <string_view>

#include "config/text_values.h"
#include "console/console_lines.h"
#include "core/server.h"

namespace orbix {

namespace {

constexpr int definition_file_number = 1;
const char* const definition_file = "\\ORBIX\\ORBIX.MDF";

// One fixed-column field of a definition line: columns counted from 1.
struct Columns {
  int first, count;
};

// The layout of the definition lines: where each value stands.
constexpr Columns id_columns{4, 2};
constexpr int colour_first_column = 12;
constexpr Columns routine_columns[4] = {{6, 4}, {11, 2}, {14, 2}, {17, 2}};     // LOAD, SAVE
constexpr Columns searching_columns[4] = {{11, 4}, {16, 2}, {19, 2}, {22, 2}};  // SEARCHING
constexpr Columns patch_columns[3] = {{7, 4}, {12, 2}, {15, 2}};                // FASTn, SLOWn

struct AddressKey {
  const char* key;
  Columns columns;
  int32_t MachineDefinition::*field;
  int32_t adjust;  // -1 where the definition keeps address - 1
};

const AddressKey address_keys[] = {
    {"ST ", {4, 4}, &MachineDefinition::status_byte, 0},
    {"DEVNUM ", {8, 4}, &MachineDefinition::device_number, 0},
    {"BASICNEW ", {10, 4}, &MachineDefinition::basic_new, 0},
    {"XRETURN ", {9, 4}, &MachineDefinition::x_return, 0},
    {"YRETURN ", {9, 4}, &MachineDefinition::y_return, 0},
    {"KEYCOUNT ", {10, 4}, &MachineDefinition::key_count, 0},
    {"KEYBUFF ", {9, 4}, &MachineDefinition::key_buffer, 0},
    {"LA ", {4, 4}, &MachineDefinition::logical_address, 0},
    {"SA ", {4, 4}, &MachineDefinition::secondary_address, 0},
    {"LDTND ", {7, 4}, &MachineDefinition::open_file_count, 0},
    {"LAT ", {5, 4}, &MachineDefinition::lat_table, -1},
    {"FAT ", {5, 4}, &MachineDefinition::fat_table, -1},
    {"SAT ", {5, 4}, &MachineDefinition::sat_table, -1},
    {"STAL ", {6, 4}, &MachineDefinition::save_start, -1},
    {"MEMUSS ", {8, 4}, &MachineDefinition::save_end, -1},
};

// The text of a field, as far as the line reaches.
std::string_view field(std::string_view line, Columns c) {
  const size_t first = static_cast<size_t>(c.first - 1);
  if (first >= line.size()) return {};
  return line.substr(first, static_cast<size_t>(c.count));
}

int32_t hex_field(std::string_view line, Columns c) {
  return static_cast<int32_t>(hex_value(field(line, c)));
}

ClientRoutine routine(std::string_view line, const Columns (&c)[4]) {
  ClientRoutine r;
  r.address = hex_field(line, c[0]);
  r.a = static_cast<uint8_t>(hex_field(line, c[1]));
  r.x = static_cast<uint8_t>(hex_field(line, c[2]));
  r.y = static_cast<uint8_t>(hex_field(line, c[3]));
  return r;
}

ClientPatch patch(std::string_view line) {
  ClientPatch p;
  p.address = hex_field(line, patch_columns[0]);
  p.and_mask = static_cast<uint8_t>(hex_field(line, patch_columns[1]));
  p.xor_mask = static_cast<uint8_t>(hex_field(line, patch_columns[2]));
  return p;
}

// Applies every key the line carries to the definition; lines with none are ignored.
void apply_definition_line(MachineDefinition& d, std::string_view line) {
  if (line.starts_with("ID")) d.machine_id = static_cast<int>(hex_field(line, id_columns)) & 0xFF;
  if (line.starts_with("COLOURCHAR ")) {
    const std::string_view rest = line.size() >= colour_first_column
                                      ? line.substr(colour_first_column - 1)
                                      : std::string_view{};
    d.colour_text = std::string(1, static_cast<char>(decimal_value(rest) & 0xFF));
  }
  if (line.starts_with("LOAD ")) d.load_message = routine(line, routine_columns);
  if (line.starts_with("SAVE ")) d.save_message = routine(line, routine_columns);
  if (line.starts_with("SEARCHING ")) d.searching_message = routine(line, searching_columns);
  for (int n = 1; n <= 4; ++n)
    if (line.starts_with("FAST" + std::to_string(n) + " ")) d.fast_patch[n] = patch(line);
  for (int n = 1; n <= 3; ++n)
    if (line.starts_with("SLOW" + std::to_string(n) + " ")) d.slow_patch[n] = patch(line);
  for (const auto& k : address_keys)
    if (line.starts_with(k.key)) d.*k.field = hex_field(line, k.columns) + k.adjust;
}

// Opens the definition a "[" line names; 0 when all slots are taken.
int open_definition(Server& s, const std::string& line) {
  int slot = 0;
  for (int i = 1; i <= machine_definition_slots && slot == 0; ++i)
    if (s.machines.slots[i].machine_id == -1) slot = i;
  if (slot == 0) return 0;
  MachineDefinition& d = s.machines.slots[slot];
  d = MachineDefinition{};
  const std::string header = trim_blanks(line);
  d.machine_name = header.size() >= 2 ? header.substr(1, header.size() - 2) : std::string{};
  print_text_line(s, " \xfe Defining machine specification for " + d.machine_name);
  return slot;
}

}  // namespace

bool load_machine_definitions(Server& s) {
  print_text_line(s, "");
  print_text_line(s, "ORBIX Machine definition loader.");
  Dos* dos = s.platform.dos;
  if (!dos || !dos->exists(definition_file) || dos->is_directory(definition_file) ||
      !dos->open_file(definition_file_number, definition_file, OpenMode::input)) {
    print_text_line(s, " ! No client machines described.");
    return false;
  }
  dos->change_directory("\\ORBIX");
  int slot = 0;  // the definition being read; 0 = outside one
  bool ok = true;
  std::string raw;
  while (ok && dos->read_line(definition_file_number, raw)) {
    const std::string upper = upper_case(raw);
    const std::string line = slot ? trim_blanks(upper) : upper;
    if (!line.empty() && line[0] == '[') {
      slot = open_definition(s, line);
      if (slot == 0) {
        print_text_line(s, " ! You may only define 16 different machine specs.");
        ok = false;
      }
    } else if (slot) {
      apply_definition_line(s.machines.slots[slot], line);
    } else if (line.empty() || line[0] != '#') {
      print_text_line(s, " ! Error in ORBIX.MDF");
      ok = false;
    }
  }
  dos->close_file(definition_file_number);
  return ok;
}

int find_machine_definition(const Server& s, int id) {
  if (id < 0) return 0;  // -1 marks a free slot, never an identification byte
  for (int i = 1; i <= machine_definition_slots; ++i)
    if (s.machines.slots[i].machine_id == id) return i;
  return 0;
}

const MachineDefinition& client_machine(const Server& s) {
  static const MachineDefinition none;
  if (s.current_port < 1 || s.current_port > max_ports) return none;
  const int m = s.clients[s.current_port].machine;
  if (m < 1 || m > machine_definition_slots) return none;
  return s.machines.slots[m];
}

}  // namespace orbix
