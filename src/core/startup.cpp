// Start-up: the steps that prepare the tables, read the files and open the sector images, in their order.
#include "core/startup.h"

#include <chrono>

#include "config/command_line.h"
#include "config/config_file.h"
#include "config/first_run.h"
#include "config/logon.h"
#include "config/users.h"
#include "config/messages.h"
#include "config/text_values.h"
#include "console/console.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "services/virtual_memory.h"
#include "drive/status_messages.h"
#include "services/opcode_table.h"
#include "storage/image_file.h"
#include "storage/directory_listing.h"
#include "storage/file_info_cache.h"
#include "storage/pc_save.h"

namespace orbix {

namespace {

constexpr uint32_t link_timeout_cap = 15000;
constexpr auto calibration_settle = std::chrono::milliseconds(100);
constexpr auto calibration_window = std::chrono::milliseconds(500);
constexpr int largest_cache_size = 32767;
constexpr int first_sector_image_file = 70;
constexpr int sector_image_slots = 4;
constexpr int fatal_exit_code = 1;

const char* const class_name_table[5] = {"NONE", "VISITOR", "LOW", "HIGH", "MASTER"};
const char* const file_type_table[8] = {"DEL", "SEQ", "PRG", "USR", "REL", "IBM", "DIR", "VOL"};

std::string drive_prefix(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

}  // namespace

void create_tables(Server& s) {
  for (int p = 0; p <= max_ports; ++p) s.clients[p] = ClientState{};
  s.messages = MessageTable{};
  s.machines = MachineDefinitions{};
}

void set_home_directory(Server& s) {
  Dos& dos = *s.platform.dos;
  std::string dir = drive_prefix(dos.current_drive()) + dos.current_directory();
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  s.home_directory = dir;
}

// Counts clock reads for half a second after the clock has moved on by a tenth.
// The waits run on the monotonic clock: the seconds-since-midnight value wraps at
// midnight, and a wait for it to pass a target could then last for ever.
void calibrate_link_timeout(Server& s) {
  Clock& clock = *s.platform.clock;
  const auto entry = clock.monotonic();
  do {
    clock.seconds_since_midnight();
  } while (clock.monotonic() - entry < calibration_settle);
  const auto start = clock.monotonic();
  uint32_t reads = 0;
  while (reads < link_timeout_cap) {
    clock.seconds_since_midnight();
    ++reads;
    if (clock.monotonic() - start >= calibration_window) break;
  }
  s.link_timeout = reads;
}

int cache_size_switch(const std::string& command_line) {
  if (upper_case(command_line.substr(0, 3)) != "/C:") return default_cache_size;
  const int64_t n = numeric_value(command_line.substr(3));
  return static_cast<int>(n < 0 ? 0 : n > largest_cache_size ? largest_cache_size : n);
}

void read_cache_size_switch(Server& s) {
  s.cache_size = cache_size_switch(s.command_line);
  create_file_info_cache(s, s.cache_size);
  s.file_info_cache.statistics_hook = refresh_cache_statistics;
}

void clear_console(Server& s) {
  screen_set_colour(s.screen, 7, 0);
  screen_clear(s.screen);
}

void load_port_defaults(Server& s) {
  s.current_port = 1;
  s.port_count = max_ports;
  for (int p = 1; p <= max_ports; ++p) {
    s.clients[p].data_register = default_data_registers[p - 1];
    s.clients[p].status_register = static_cast<uint16_t>(default_data_registers[p - 1] + 1);
  }
}

void load_name_tables(Server& s) {
  for (int i = 0; i < 5; ++i) s.class_names[i] = class_name_table[i];
  for (int i = 0; i < 8; ++i) s.file_type_names[i] = file_type_table[i];
  s.version = server_version;
}

void choose_server_directory(Server& s) {
  s.server_directory = s.platform.dos->is_directory("\\ORBIX") ? "\\ORBIX" : "\\";
}

void load_selection_defaults(Server& s) {
  s.current_data_register = s.clients[1].data_register;
  s.current_status_register = s.clients[1].status_register;
  s.settings.default_class = "HIGH";
  s.settings.allow_visitor_logons = true;
  s.settings.prompt_logon = false;
  for (int i = 1; i <= machine_definition_slots; ++i) s.machines.slots[i].machine_id = -1;
}

bool startup_read_user_file(Server& s) {
  load_user_file(s);
  return true;
}

bool startup_read_config_file(Server& s) { return read_config_file(s); }

bool startup_read_command_line(Server& s) { return read_command_line(s); }

std::string power_on_message(const Server& s) { return status_text(s, Status::power_on); }

void initialise_clients(Server& s) {
  const int drive = s.platform.dos->current_drive();
  const auto& st = s.settings;
  for (int p = 1; p <= s.port_count; ++p) {
    ClientState& c = s.clients[p];
    c.machine = 0;
    c.current_directory = s.server_directory;
    c.status_message = power_on_message(s);
    c.current_drive = drive;
    c.preferences = preference_flags(st);
  }
  init_logon_state(s);
  // The registers were taken from the default port list before the configuration
  // could replace it: the first polls go to the current port as configured.
  s.current_data_register = s.clients[s.current_port].data_register;
  s.current_status_register = s.clients[s.current_port].status_register;
}

bool startup_load_opcode_table(Server& s) { return load_opcode_table(s); }

// Writing one listing of the server directory fills the file-information cache.
void startup_fill_cache(Server& s) {
  print_text_line(s, "ORBIX Cache daemon");
  print_text_line(s, " \xfe Giving the cache something to chew on");
  s.request.secondary_address = 1;
  fill_cache_with_listing(s);
}

void open_sector_images(Server& s) {
  Dos& dos = *s.platform.dos;
  dos.forget_all();
  for (int slot = 1; slot <= sector_image_slots; ++slot)
    dos.open_file(first_sector_image_file + slot, s.home_directory + "DEFAULT.D64", OpenMode::existing);
}

void open_virtual_memory_file(Server& s) { open_vm_file(s, 1); }

StartupOutcome run_startup(Server& s) {
  const StartupOutcome fatal{false, fatal_exit_code};
  create_tables(s);
  prepare_start_directory(s);
  set_home_directory(s);
  calibrate_link_timeout(s);
  read_cache_size_switch(s);
  clear_console(s);
  load_port_defaults(s);
  load_messages(s);
  load_name_tables(s);
  choose_server_directory(s);
  load_selection_defaults(s);
  if (!startup_read_user_file(s)) return fatal;
  if (!load_machine_definitions(s)) return fatal;
  if (!startup_read_config_file(s)) return fatal;
  if (!startup_read_command_line(s)) return fatal;
  initialise_clients(s);
  remove_save_leftovers(s);
  remove_image_leftovers(*s.platform.dos);
  if (!startup_load_opcode_table(s)) return fatal;
  startup_fill_cache(s);
  open_sector_images(s);
  open_virtual_memory_file(s);
  draw_console_frame(s);
  return {};
}

}  // namespace orbix
