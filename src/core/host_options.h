// The host options of the orbix program (arguments beginning "--") and the DOS command line left after them.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace orbix {

struct HostOptions {
  std::optional<std::filesystem::path> root;     // --root DIR: host directory of drive C:
  std::map<int, std::filesystem::path> drives;   // --drive L=DIR (0 = A:)
  std::string link = "cable";                    // --link SPEC
  std::optional<std::string> cable_group;        // --cable-group GROUP: who may attach to the cable
  bool headless = false;                         // --headless
  std::optional<int> country;                    // --country N
  std::optional<double> stall_limit;             // --stall-limit SECONDS
  std::optional<double> request_limit;           // --request-limit SECONDS
  std::optional<double> input_idle;              // --input-idle SECONDS
  std::optional<int> settle_microseconds;        // --settle MICROSECONDS
  std::map<int, std::string> printer_devices;    // --printer-device N=DEVICE (LPT1..LPT4)
  std::map<int, std::string> printer_commands;   // --printer-command N="COMMAND WORDS"
  int print_time_limit = default_print_time_limit;  // --print-time-limit SECONDS
  bool help = false;                             // --help, -h
  bool version = false;                          // --version
  bool switch_help = false;                      // "/?" on the DOS command line
  std::optional<std::filesystem::path> log_file; // --log FILE: the request log goes there
  bool quiet = false;                            // --quiet: no request log
  std::string command_line;                      // the other arguments, joined by blanks
  std::string error;                             // set when the options are unusable
};

// Reads the arguments after the program name.
HostOptions parse_host_options(const std::vector<std::string>& arguments);

// The text of "orbix --help"; the switch part alone is what "/?" prints.
std::string host_options_help();
std::string dos_switches_help();

}  // namespace orbix
