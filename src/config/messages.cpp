// The message table: the built-in English texts, the language file chosen by country, and its console lines.
#include "config/messages.h"

#include <string>

#include "config/message_file.h"
#include "console/console_lines.h"
#include "core/server.h"

namespace orbix {

namespace {

// The built-in texts, numbered from 1 (entry 0 unused).
const std::array<std::string, message_count + 1> builtin_texts = {
    "",
    "PLEASE WAIT...",
    "ENTER PASSWORD PLEASE:",
    "WELCOME",
    "*** INVALID ID ***",
    "ACCESS PROVIDED",
    "Unknown",
    "STARTUP",
    "STARTUP SEQUENCE",
    "NO CHANNEL",
    "FILE EXISTS",  // 10
    "Loading Directory Entry",
    "PRESS SPACE FOR NEXT PAGE",
    "BLOCKS LISTED.",
    "BLOCKS FREE.",
    "FILES SCRATCHED",
    "SYNTAX ERROR",
    "SUBDIRECTORY REMOVED",
    "DIR NOT FOUND",
    "SUBDIRECTORY CREATED",
    "SUBDIRECTORY EXISTS",  // 20
    "NOT 4040",
    "OK",
    "NOT COMPATIBLE",
    "NO FORMAT",
    "PRIVELIGE ERROR",
    "ANONYMOUS",
    "GOODBYE",
    "OPTIONS SET",
    "Stream block read",
    "Stream block write",  // 30
    "ESC - Quit  ! - DOS Shell  K - Kick  B - Backgrnd  F1-F6 - Choose Display",
    "Status",
    "Current Operation",
    "",
    "Current User",
    "DOS Messages",
    "",
    "SYSTEM OPTIONS",
    "NETWORK STATUS",
    "USER STATUS",  // 40
    "DOS STATUS",
    "FILE NOT FOUND",
    "Loading Directory",
    "Loading Subdirectory Information",
    "Loading DOS Status Information",
    "Loading  ORBIX Format File",
    "Loading Block",
    "Loading PC-DOS Format File",
    "- SEARCHING -",
    "Waiting for network request..",  // 50
    "Checking For Sync Signal",
    "Responding to Service Call...",
    "Analysing Request",
    "Saving",
    "Loading",
    "Opening File",
    "Closing File",
    "Auto Loading Startup-Sequence",
    "4510 Memory Monitor...",
    "Pipeing I/O",  // 60
    "ORBIX 4510 MONITOR",
    "BOOKMARKS CLEARED",
    "Compiling Network Stats",
    "",
    "USER NUMBER",
    "USER NAME",
    "PRIVILEGE LEVEL",
    "FILE TYPE MISMATCH",
    "WRITE PROTECT ON",
    "Sending System Option Info.",  // 70
    "\xAC BURST LOADING ENABLED",
    "\xAC BURST LOADING DISABLED",
    "\xAC PERCENTAGE LOADING DISPLAY ENABLED",
    "\xAC ADDRESS LOADING DISPLAY ENABLED",
    "Invalid Command Line Option.",
    "Display Percentage loaded.",
    "Display load/transfer addresses.",
    "Load directories when changing.",
    "Refer to documentation for more information.",
    "PARTITION LINKS",  // 80
    "Only 256 Partition links can be defined",
    "Error in Partition Links region of configuration file.",
    "SECURITY",
    "Default security class set to",
    "Clients will be prompted for login",
    "Visitors will be allowed to login after initial connection",
    "PREFERENCES",
    "Percentage display enabled",
    "Address display enabled",
    "Directory loading enabled",  // 90
    "Setting default directory to current (",
    "Burst loading enabled",
    "Configuration File Error:  Unknown Command",
    "Saving PC-DOS Format File",
    "Saving  ORBIX Format File",
    "TRUE",
    "Compiling User Statistics.",
    "ENTER USER NAME:",
    "System Performance",
    "RECORD NOT PRESENT",  // 100
    "User Status",
    "WRITE FILE OPEN",
    "User Directories",
    "DRIVE NOT READY",
    "\xAC LOGON PROMPTING ENABLED",  // 105
};

struct CountryName {
  int code;
  const char* name;
};

const CountryName country_names[] = {
    {1, "United States"},
    {2, "Canada (French)"},
    {3, "Latin America"},
    {31, "Nederland"},
    {32, "Belgi\x89/Belgique"},
    {33, "France"},
    {34, "Espana"},
    {36, "Hungary"},
    {38, "Jugoslavia"},
    {39, "Italia"},
    {41, "Suisse/Switzerland"},
    {42, "Czechoslovakia"},
    {44, "England"},
    {45, "Danmark"},
    {46, "Sverige"},
    {47, "Norge"},
    {48, "Polska"},
    {49, "Deutschland"},
    {55, "Brasil"},
    {61, "Australia / International English"},
    {81, "Nippon"},
    {82, "Korea"},
    {86, "Peoples Republic of China"},
    {88, "Taiwan"},
    {351, "Portugal"},
    {358, "Suomi"},
    {785, "Middle East (Arabic)"},
    {792, "Israel (Hebrew)"},
};

// File number used while the language file is read (nothing else is open yet).
constexpr int message_file_number = 1;

}  // namespace

const std::string& builtin_message(int n) {
  static const std::string none;
  if (n < 1 || n > message_count) return none;
  return builtin_texts[n];
}

const std::string& message(const Server& s, int n) {
  static const std::string none;
  if (n < 1 || n > message_count) return none;
  return s.messages.texts[n];
}

std::string country_name(int code) {
  for (const auto& c : country_names)
    if (c.code == code) return c.name;
  return "Country #" + std::to_string(code);
}

std::string message_file_name(Server& s) {
  if (!s.message_file_announced) {
    s.message_file_announced = true;
    print_text_line(s, " \xfe Attempting to read messages for " + country_name(s.country_code));
  }
  std::string digits = std::to_string(s.country_code < 0 ? -s.country_code : s.country_code);
  if (digits.size() > 3) digits.resize(3);
  return "ORBIXMSG." + digits;
}

void load_builtin_messages(Server& s) {
  for (int n = 1; n <= message_count; ++n) s.messages.texts[n] = builtin_texts[n];
}

void load_messages(Server& s) {
  print_text_line(s, "ORBIX Language daemon.");
  print_text_line(s, " \xfe Reading Language Specific Messages");
  const std::string path = s.home_directory + message_file_name(s);
  Dos* dos = s.platform.dos;
  if (dos && dos->exists(path) && !dos->is_directory(path) &&
      dos->open_file(message_file_number, path, OpenMode::input)) {
    print_text_line(s, " \xfe External Messages found for language :-)");
    // A short file keeps the built-in text for the lines it lacks.
    load_builtin_messages(s);
    std::string line;
    for (int n = 1; n <= message_count && dos->read_line(message_file_number, line); ++n)
      s.messages.texts[n] = line;
    dos->close_file(message_file_number);
  } else {
    // The normal case when no language file is installed: not an error.
    print_text_line(s, " \xfe No message file " + message_file_name(s) + " for this language");
    print_text_line(s, "   Using the built-in English texts.");
    load_builtin_messages(s);
  }
  print_text_line(s, "");
}

}  // namespace orbix
