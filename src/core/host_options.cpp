// The host options of the orbix program (arguments beginning "--") and the DOS command line left after them.
#include "core/host_options.h"

#include <cctype>
#include <cstdlib>

namespace orbix {

namespace {

// "--name=value" or "--name value": true when argument i is the option; its value
// (taking the next argument when needed) stays "" when it is missing.
bool option_value(const std::vector<std::string>& args, size_t& i, const std::string& name,
                  std::string& value) {
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 < args.size()) value = args[++i];
    return true;
  }
  if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

bool whole_number(const std::string& text, int& out) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  out = std::atoi(text.c_str());
  return true;
}

// "N=TEXT" with N 1..4.
bool printer_setting(const std::string& value, std::map<int, std::string>& into) {
  if (value.size() < 3 || value[0] < '1' || value[0] > '4' || value[1] != '=') return false;
  into[value[0] - '0'] = value.substr(2);
  return true;
}

bool positive_seconds(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0' && out > 0 && out < 1e6;
}

// The link kinds --link knows; the rest of the value is the backend's to judge.
bool known_link(const std::string& spec) {
  const std::string kind = spec.substr(0, spec.find(':'));
  return kind == "cable" || kind == "ppdev" || kind == "ioport";
}

}  // namespace

HostOptions parse_host_options(const std::vector<std::string>& args) {
  HostOptions o;
  std::string dos_line;
  for (size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("-") || a == "-") {
      if (a == "/?") o.switch_help = true;
      if (!dos_line.empty()) dos_line += ' ';
      dos_line += a;
      continue;
    }
    std::string value;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (option_value(args, i, "--log", value)) {
      if (value.empty()) o.error = "--log needs a file";
      else o.log_file = value;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (option_value(args, i, "--root", value)) {
      if (value.empty()) o.error = "--root needs a directory";
      else o.root = value;
    } else if (option_value(args, i, "--drive", value)) {
      const bool letter = value.size() >= 3 && std::isalpha(static_cast<unsigned char>(value[0])) &&
                          value[1] == '=';
      if (!letter) o.error = "--drive needs L=DIR, e.g. --drive D=/srv/c64";
      else o.drives[std::toupper(static_cast<unsigned char>(value[0])) - 'A'] = value.substr(2);
    } else if (option_value(args, i, "--link", value)) {
      if (!known_link(value)) o.error = "--link needs cable[:PATH], ppdev[:DEV,...] or ioport";
      else o.link = value;
    } else if (option_value(args, i, "--cable-group", value)) {
      if (value.empty()) o.error = "--cable-group needs a group name";
      else o.cable_group = value;
    } else if (option_value(args, i, "--country", value)) {
      int code = 0;
      if (!whole_number(value, code)) o.error = "--country needs a country code, e.g. 61";
      else o.country = code;
    } else if (option_value(args, i, "--stall-limit", value)) {
      double seconds = 0;
      if (!positive_seconds(value, seconds)) o.error = "--stall-limit needs a number of seconds above 0";
      else o.stall_limit = seconds;
    } else if (option_value(args, i, "--printer-device", value)) {
      if (!printer_setting(value, o.printer_devices))
        o.error = "--printer-device needs N=DEVICE with N 1..4, e.g. --printer-device 1=/dev/usb/lp0";
    } else if (option_value(args, i, "--printer-command", value)) {
      if (!printer_setting(value, o.printer_commands))
        o.error = "--printer-command needs N=COMMAND with N 1..4, e.g. --printer-command \"1=lp -d office\"";
    } else if (option_value(args, i, "--print-time-limit", value)) {
      int seconds = 0;
      if (!whole_number(value, seconds) || seconds < 1 || seconds > 86400)
        o.error = "--print-time-limit needs a number of seconds from 1 to 86400";
      else o.print_time_limit = seconds;
    } else if (option_value(args, i, "--request-limit", value)) {
      double seconds = 0;
      if (!positive_seconds(value, seconds)) o.error = "--request-limit needs a number of seconds above 0";
      else o.request_limit = seconds;
    } else if (option_value(args, i, "--input-idle", value)) {
      double seconds = 0;
      if (!positive_seconds(value, seconds)) o.error = "--input-idle needs a number of seconds above 0";
      else o.input_idle = seconds;
    } else if (option_value(args, i, "--settle", value)) {
      int microseconds = 0;
      if (!whole_number(value, microseconds)) o.error = "--settle needs a number of microseconds";
      else o.settle_microseconds = microseconds;
    } else {
      o.error = "unknown option " + a;
    }
  }
  o.command_line = dos_line;
  return o;
}

std::string host_options_help() {
  return
      "Usage: orbix [HOST OPTIONS] [SWITCHES]\n"
      "A file server for Commodore 8-bit computers on the PC's parallel ports.\n"
      "\n"
      "Host options:\n"
      "  --root DIR          host directory of drive C: (default $ORBIX_ROOT, else\n"
      "                      $XDG_DATA_HOME/orbix/C, else ~/.local/share/orbix/C);\n"
      "                      created when missing, and C:\\ORBIX is filled with the\n"
      "                      shipped defaults on the first run\n"
      "  --drive L=DIR       host directory of drive L: (A..Z); may be repeated\n"
      "  --link SPEC         the ports: cable[:PATH] (the virtual cable, default),\n"
      "                      ppdev[:DEV,...] (Linux parallel-port devices) or ioport\n"
      "                      (direct register access, needs privileges)\n"
      "  --cable-group GROUP share the virtual cable file with GROUP (mode 0660), so\n"
      "                      that the members of GROUP can attach to this server\n"
      "  --headless          draw nothing and read no keys; SIGINT, SIGTERM, SIGHUP\n"
      "                      or SIGQUIT ends the server (also chosen when standard\n"
      "                      output is not a terminal)\n"
      "  --log FILE          append the request log (a line per request) to FILE\n"
      "                      (default: standard error when headless, else none)\n"
      "  --quiet             write no request log\n"
      "  --country N         country code that picks the language file ORBIXMSG.N\n"
      "                      (default from the locale)\n"
      "  --stall-limit SECS  drop a request when its client stops in the middle of\n"
      "                      an exchange for this long (default 5)\n"
      "  --request-limit SECS drop a request when its client has kept the server\n"
      "                      waiting this long in all, typed input aside (default 60)\n"
      "  --input-idle SECS   drop a client that types nothing at a prompt for this\n"
      "                      long (default 300)\n"
      "  --settle USECS      on real ports (ppdev, ioport): how long the last value of\n"
      "                      an exchange stands before the next poll (default 200)\n"
      "  --printer-device N=DEVICE\n"
      "                      send the bytes of printer LPTN (the configured printer\n"
      "                      port N-1) to a device, e.g. 1=/dev/usb/lp0\n"
      "  --printer-command N=COMMAND\n"
      "                      give each print job of LPTN to a command on its standard\n"
      "                      input, e.g. \"1=lp -d office\" (words split at blanks, no\n"
      "                      shell); without either, LPTN appends to C:\\ORBIX\\lptN.out\n"
      "  --print-time-limit SECS\n"
      "                      end a print command still running this long after its\n"
      "                      job's last byte (default 60); a failed or ended job gets\n"
      "                      a console and a log line\n"
      "  -h, --help          this text\n"
      "  --version           the version\n"
      "\n" +
      dos_switches_help() +
      "\n"
      "Operator keys: ESC quit, B background (Alt+A, sent by a terminal as ESC a,\n"
      "brings the console back), F1..F7 console pages, 1..4 mount selection,\n"
      "! shell, | diagnostic dump.\n"
      "\n"
      "Exit status: 0 after ESC or a stop signal, 1 when start-up fails (also for an\n"
      "unknown switch), 2 for a usage error in the host options.\n";
}

std::string dos_switches_help() {
  return
      "Switches (the other arguments, as on the DOS command line):\n"
      "  /C:n  cache size n (only at the very start of the command line)\n"
      "  /P    display percentage loaded\n"
      "  /A    display load/transfer addresses\n"
      "  /D    load directories when changing\n"
      "  /?    this list of switches\n";
}

}  // namespace orbix
