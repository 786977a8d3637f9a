// The emulation mode's command line, run and output.
#include "vclient/emulate_mode.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "c64/c64_machine.h"
#include "c64/machine_run.h"
#include "c64/screen_text.h"
#include "c64/system_roms.h"
#include "platform/cable.h"
#include "platform/ports.h"
#include "vclient/emulated_terminal.h"
#include "vclient/petscii_text.h"
#include "vclient/virtual_client.h"

namespace orbix::vc {

namespace {

using namespace orbix::c64;

struct ProgramFile {
  std::string path;
  std::optional<uint16_t> address;
};

struct EmulationOptions {
  std::string link = "cable";
  int port = 1;
  std::string rom_dir;
  std::vector<ProgramFile> programs;
  std::string typed;  // PETSCII
  std::string until;
  uint64_t cycles = 20'000'000;
  bool screen = false;
  bool interactive = false;  // the screen and keyboard at the terminal
  TerminalSession session;
  uint32_t pc_response_us = default_pc_response_cycles;  // 1 cycle is about 1 microsecond
};

// Options that take a value, of either mode.
bool takes_value(const std::string& a) {
  return a == "--link" || a == "--port" || a == "--machine" || a == "--keys" || a == "--timeout" ||
         a == "--rom-dir" || a == "--load-prg" || a == "--pc-response";
}

// The user's own ROM directory when it holds ROMs, else the free ROMs shipped
// with the program (share/orbix/c64-roms beside bin/, or the source tree's copy
// for a program run from its build directory).
std::string default_rom_dir() {
  std::string own;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) own = std::string(data) + "/orbix/c64-roms";
  else if (const char* home = std::getenv("HOME"); home && *home) own = std::string(home) + "/.local/share/orbix/c64-roms";
  std::error_code ec;
  if (!own.empty() && std::filesystem::is_directory(own, ec)) return own;
  std::vector<std::filesystem::path> shipped;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) shipped.push_back(program.parent_path() / ORBIX_DATA_FROM_PROGRAM / "c64-roms");
  shipped.push_back(ORBIX_SOURCE_ROM_DIR);
  for (const auto& dir : shipped)
    if (std::filesystem::is_directory(dir, ec)) return dir.lexically_normal().string();
  return own.empty() ? "c64-roms" : own;
}

// A hexadecimal address: "C000", "$C000" or "0xC000".
std::optional<uint16_t> parse_address(std::string t) {
  if (!t.empty() && t[0] == '$') t = t.substr(1);
  else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  if (t.empty() || t.size() > 4) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 16);
  if (*end != '\0' || v < 0) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// FILE or FILE@ADDR.
std::optional<ProgramFile> parse_program(const std::string& v) {
  const size_t at = v.rfind('@');
  if (at == std::string::npos) return ProgramFile{v, std::nullopt};
  const auto address = parse_address(v.substr(at + 1));
  if (!address || at == 0) return std::nullopt;
  return ProgramFile{v.substr(0, at), address};
}

// Reads the command line; nothing after printing the usage text (asked for, or
// with the reason of a usage error, when `status` is set to exit_usage).
std::optional<EmulationOptions> parse_emulation(int argc, char** argv, int& status) {
  EmulationOptions o;
  o.rom_dir = default_rom_dir();
  int i = 1;
  auto value = [&](std::string& v) {
    if (i + 1 >= argc) return false;
    v = argv[++i];
    return true;
  };
  std::string v;
  auto fail = [&status](const std::string& why) -> std::optional<EmulationOptions> {
    status = usage_error(why);
    return std::nullopt;
  };
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--emulate") continue;
    if (a == "--help" || a == "-h") {
      std::cout << usage_text();
      return std::nullopt;
    }
    if (a == "--link") {
      if (!value(o.link)) return fail("--link needs a value");
    } else if (a == "--port") {
      if (!value(v)) return fail("--port needs a value");
      o.port = std::atoi(v.c_str());
      if (o.port < 1 || o.port > 4) return fail("--port must be 1..4");
    } else if (a == "--rom-dir") {
      if (!value(o.rom_dir)) return fail("--rom-dir needs a value");
    } else if (a == "--pc-response") {
      if (!value(v)) return fail("--pc-response needs a number of microseconds");
      char* end = nullptr;
      const unsigned long n = std::strtoul(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || v[0] == '-' || n > 100000) return fail("bad --pc-response " + v);
      o.pc_response_us = static_cast<uint32_t>(n);
    } else if (a == "--load-prg") {
      if (!value(v)) return fail("--load-prg needs FILE or FILE@ADDR");
      const auto p = parse_program(v);
      if (!p) return fail("bad --load-prg " + v + " (FILE or FILE@ADDR, ADDR in hexadecimal)");
      o.programs.push_back(*p);
    } else if (a.rfind("--", 0) == 0) {
      return fail(a + " is not an option of --emulate");
    } else {
      break;
    }
  }
  if (i >= argc) return fail("no command given (--emulate runs \"run\")");
  if (std::string(argv[i]) != "run") return fail(std::string("--emulate runs only \"run\", not ") + argv[i]);
  for (++i; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--type") {
      if (!value(v)) return fail("--type needs a TEXT");
      const auto keys = petscii_from_user(v, true);
      if (!keys) return fail("bad escape in --type");
      o.typed += *keys;
    } else if (a == "--until") {
      if (!value(o.until) || o.until.empty()) return fail("--until needs a TEXT");
    } else if (a == "--cycles") {
      if (!value(v)) return fail("--cycles needs a number");
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n == 0 || v[0] == '-') return fail("bad --cycles " + v);
      o.cycles = n;
    } else if (a == "--screen") {
      o.screen = true;
    } else if (a == "--interactive") {
      o.interactive = true;
    } else if (a == "--warp") {
      o.session.warp = true;
    } else if (a == "--speed") {
      if (!value(v)) return fail("--speed needs a number");
      char* end = nullptr;
      const double n = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(n > 0) || n > 1000) return fail("bad --speed " + v);
      o.session.speed = n;
    } else {
      return fail("unknown run argument " + a);
    }
  }
  if (o.link != "none" && o.link != "cable" && o.link.rfind("cable:", 0) != 0)
    return fail("--link must be cable[:PATH] or none");
  if (o.interactive && !o.until.empty()) return fail("--interactive runs until the user ends it: no --until");
  return o;
}

bool read_program_file(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Waits for a text on the screen. After typed keys it must appear anew: on
// more rows than showed it when the program took the last key (or than the
// fewest since, when rows that showed it have scrolled away), so that a
// "READY." from before the typed command, or the typed line itself, does not
// count.
struct AwaitedText {
  std::string text;
  bool typed = false;
  std::optional<int> rows_before;

  void keys_taken(const C64& m) { rows_before = rows_showing(m, text); }
  bool shown(const C64& m) {
    const int rows = rows_showing(m, text);
    if (!typed) return rows > 0;
    if (!rows_before) return false;
    if (rows < *rows_before) rows_before = rows;
    return rows > *rows_before;
  }
};

}  // namespace

bool wants_emulation(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--emulate") return true;
    if (a.rfind("--", 0) != 0) return false;  // the command: options end here
    if (takes_value(a)) ++i;
  }
  return false;
}

int run_emulation(int argc, char** argv, std::ostream& out) {
  int status = 0;
  const auto options = parse_emulation(argc, argv, status);
  if (!options) return status;
  const EmulationOptions& o = *options;

  SystemRoms roms;
  std::vector<std::vector<uint8_t>> programs;
  try {
    roms = load_system_roms(o.rom_dir);
  } catch (const std::exception& e) {
    std::cerr << "orbix-vc: " << e.what() << "\n";
    return exit_usage;
  }
  for (const ProgramFile& p : o.programs) {
    programs.emplace_back();
    if (!read_program_file(p.path, programs.back())) {
      std::cerr << "orbix-vc: cannot read " << p.path << "\n";
      return exit_usage;
    }
  }

  std::unique_ptr<CableClient> cable;
  if (o.link != "none") {
    try {
      cable = CableClient::attach(o.link == "cable" ? default_cable_path() : o.link.substr(6), o.port);
    } catch (const std::exception& e) {
      std::cerr << "orbix-vc: " << e.what() << "\n";
      return exit_no_answer;
    }
  }
  C64 machine(std::move(roms), cable.get());
  // A microsecond is about one cycle of the PAL C64 (985,248 Hz).
  machine.pc_response_cycles = o.pc_response_us;
  auto finish = [&](int exit_status, const std::string& why) {
    if (!why.empty()) std::cerr << "orbix-vc: " << why << "\n";
    if (o.screen) out << screen_text(machine);
    if (cable) cable->detach();
    return exit_status;
  };
  auto stopped = [&] { return "the processor stopped: " + machine.cpu.stop_reason; };

  if (!boot_to_basic(machine))
    return finish(exit_no_answer, machine.cpu.stopped() ? stopped() : "the machine did not boot to READY.");
  for (size_t k = 0; k < programs.size(); ++k) {
    try {
      load_program(machine, programs[k], o.programs[k].address);
    } catch (const std::exception& e) {
      return finish(exit_usage, o.programs[k].path + ": " + e.what());
    }
  }
  AwaitedText awaited{o.until, !o.typed.empty(), std::nullopt};
  machine.on_keys_taken = [&](const C64& m) { awaited.keys_taken(m); };
  type_keys(machine, o.typed);
  if (o.interactive) {
    if (!run_at_terminal(machine, o.session))
      return finish(exit_usage, "--interactive needs a terminal on standard input and output");
    return finish(machine.cpu.stopped() ? exit_no_answer : 0, machine.cpu.stopped() ? stopped() : "");
  }
  std::function<bool(const C64&)> done;
  if (!o.until.empty()) done = [&](const C64& m) { return awaited.shown(m); };
  const bool seen = run_machine(machine, o.cycles, done);
  if (machine.cpu.stopped()) return finish(exit_no_answer, stopped());
  if (done && !seen)
    return finish(exit_no_answer,
                  "the screen did not show \"" + o.until + "\" within " + std::to_string(o.cycles) + " cycles");
  return finish(0, "");
}

}  // namespace orbix::vc
