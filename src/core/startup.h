// Start-up: the steps that prepare the tables, read the files and open the sector images, in their order.
#pragma once

#include <string>

namespace orbix {

struct Server;

// The end of start-up: go on into the service loop, or end the program.
struct StartupOutcome {
  bool serve = true;
  int exit_code = 0;
};

// All start-up steps in order, up to and including drawing the console frame.
StartupOutcome run_startup(Server& s);

// The steps, in the order run_startup calls them.
void create_tables(Server& s);                  // 1
void set_home_directory(Server& s);             // 2
void calibrate_link_timeout(Server& s);         // 3
void read_cache_size_switch(Server& s);         // 4
void clear_console(Server& s);                  // 5
void load_port_defaults(Server& s);             // 6
void load_name_tables(Server& s);               // 7 (after the messages)
void choose_server_directory(Server& s);        // 8
void load_selection_defaults(Server& s);        // 9
bool startup_read_user_file(Server& s);         // 10: users
bool startup_read_config_file(Server& s);       // 10: configuration file
bool startup_read_command_line(Server& s);      // 11
void initialise_clients(Server& s);             // 12
bool startup_load_opcode_table(Server& s);      // 13
void startup_fill_cache(Server& s);             // 14
void open_sector_images(Server& s);             // 15
void open_virtual_memory_file(Server& s);       // 16

// The cache size the command line asks for: the number after "/C:" when the line
// begins with it, else 128.
int cache_size_switch(const std::string& command_line);

// The power-on status message: "73, ORBIX " + version + " QM40(TM),00,00".
std::string power_on_message(const Server& s);

}  // namespace orbix
