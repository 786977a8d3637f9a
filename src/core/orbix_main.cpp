// The orbix program: host options, the platform services, start-up and the service loop.
#include <grp.h>
#include <sys/stat.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "console/console.h"
#include "console/terminal_renderer.h"
#include "core/host_notes.h"
#include "core/host_options.h"
#include "core/server.h"
#include "core/service_loop.h"
#include "core/startup.h"
#include "platform/screen.h"

namespace {

// How long the last value of an exchange stands on real ports (--settle).
std::chrono::nanoseconds settle_time(const orbix::HostOptions& options) {
  return options.settle_microseconds ? std::chrono::microseconds(*options.settle_microseconds)
                                     : orbix::default_settle_time;
}

volatile std::sig_atomic_t stop_flag = 0;
static_assert(std::is_same_v<std::sig_atomic_t, int>, "the server reads the flag as an int");

extern "C" void on_stop_signal(int) { stop_flag = 1; }

// Every signal that asks the server to go ends it the same clean way (the lines
// quiet, the cable's server_pid cleared). A vanished log reader does not end it.
void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

constexpr int usage_exit_code = 2;
constexpr int host_failure_exit_code = 1;

std::vector<uint16_t> data_registers(const orbix::Server& s) {
  std::vector<uint16_t> registers;
  for (int p = 1; p <= s.port_count && p <= orbix::max_ports; ++p) registers.push_back(s.clients[p].data_register);
  return registers;
}

// The operator's text output, remembering the last error line (" ! ...") so
// that a start that fails says why on standard error too.
class StartupText final : public orbix::TextOut {
 public:
  explicit StartupText(std::unique_ptr<orbix::TextOut> out) : out_(std::move(out)) {}
  void print_line(const std::string& cp437_text) override {
    if (cp437_text.starts_with(" ! ")) last_error = cp437_text.substr(3);
    out_->print_line(cp437_text);
  }
  std::string last_error;

 private:
  std::unique_ptr<orbix::TextOut> out_;
};

struct LogFile {
  std::FILE* file = nullptr;
  ~LogFile() {
    if (file) std::fclose(file);
  }
};

int run_server(const orbix::HostOptions& options) {
  using namespace orbix;
  catch_stop_signals();
  const bool headless = options.headless || !isatty(STDOUT_FILENO);

  // Everything that can refuse the start is checked before anything is created
  // under the root: the log file and the ports (opened with the default
  // registers; the configured ones replace them once start-up has read them).
  LogFile log;
  if (options.log_file) {
    log.file = std::fopen(options.log_file->c_str(), "a");
    if (!log.file) {
      std::cerr << "orbix: cannot open the log file " << *options.log_file << ": " << std::strerror(errno) << "\n";
      return host_failure_exit_code;
    }
  }
  std::optional<unsigned> cable_group;
  if (options.cable_group) {
    const group* g = getgrnam(options.cable_group->c_str());
    if (!g) {
      std::cerr << "orbix: --cable-group: no group named " << *options.cable_group << "\n";
      return host_failure_exit_code;
    }
    cable_group = static_cast<unsigned>(g->gr_gid);
  }
  const std::vector<uint16_t> default_registers(std::begin(default_data_registers), std::end(default_data_registers));
  std::unique_ptr<ParallelPorts> ports =
      open_ports(options.link, default_registers, settle_time(options), cable_group);

  const std::filesystem::path root = options.root ? *options.root : default_root_directory();
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (!std::filesystem::is_directory(root)) {
    std::cerr << "orbix: cannot create the directory of drive C: " << root.string()
              << (ec ? ": " + ec.message() : std::string()) << "\n";
    return host_failure_exit_code;
  }
  // The server directory is made on the first run; say why when it cannot be,
  // rather than let the start fail later on the settings it could not find.
  // (The trial directory goes again: its absence is what makes the first run.)
  if (const std::filesystem::path server_dir = root / "ORBIX"; !std::filesystem::is_directory(server_dir, ec)) {
    if (mkdir(server_dir.c_str(), 0777) != 0) {
      std::cerr << "orbix: cannot create the server directory " << server_dir.string() << ": "
                << std::strerror(errno) << "\n";
      return host_failure_exit_code;
    }
    rmdir(server_dir.c_str());
  }
  DriveMap drives = options.drives;
  drives[2] = root;

  auto dos = make_host_dos(drives);
  auto clock = make_system_clock();
  auto text = std::make_unique<StartupText>(make_stdout_text());
  auto shell = make_host_shell();
  std::map<int, PrinterRoute> printer_routes;
  for (const auto& [lpt, device] : options.printer_devices) printer_routes[lpt].device = device;
  for (const auto& [lpt, command] : options.printer_commands) printer_routes[lpt].command = split_command_words(command);
  for (auto& [lpt, route] : printer_routes) route.time_limit = std::chrono::seconds(options.print_time_limit);
  auto printer = make_host_printer(root / "ORBIX", printer_routes);
  auto keyboard = headless ? make_no_keyboard() : make_terminal_keyboard();

  auto s = std::make_unique<Server>();
  s->platform.dos = dos.get();
  s->platform.clock = clock.get();
  s->platform.text = text.get();
  s->platform.shell = shell.get();
  s->platform.printer = printer.get();
  s->platform.keyboard = keyboard.get();
  s->platform.ports = ports.get();
  s->headless = headless;
  s->stop_signal = &stop_flag;
  s->country_code = detect_country(options.country);
  s->command_line = options.command_line;
  if (options.stall_limit) s->link_stall_seconds = *options.stall_limit;
  if (headless) s->error_log = stderr;
  if (!options.quiet) s->request_log = log.file ? log.file : headless ? stderr : nullptr;
  if (options.request_limit) s->request_wait_seconds = *options.request_limit;
  if (options.input_idle) s->input_idle_seconds = *options.input_idle;

  const StartupOutcome outcome = run_startup(*s);
  if (!outcome.serve) {
    if (!text->last_error.empty()) std::cerr << "orbix: " << cp437_to_utf8(text->last_error) << "\n";
    return outcome.exit_code;
  }

  if (const std::vector<uint16_t> registers = data_registers(*s); registers != default_registers) {
    s->platform.ports = nullptr;
    ports.reset();
    ports = open_ports(options.link, registers, settle_time(options), cable_group);
    s->platform.ports = ports.get();
  }
  for (const std::string& line : where_things_are(drives, options.link, s->port_count, options.cable_group.value_or("")))
    text->print_line(line);

  // The console is shown on the terminal only now: the start-up lines stay plain text.
  TerminalRendererHandle renderer;
  if (!headless) {
    renderer = open_terminal_renderer(stdout, stdin);
    if (!renderer) std::cerr << "orbix: this terminal cannot show the console; going on without it\n";
  }
  s->terminal = renderer.get();
  service_loop(*s);
  release_console(*s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orbix;
  // Large passing buffers (the names of a big directory while it is searched)
  // go back to the system when freed, instead of raising the allocator's
  // threshold and staying in the heap for the rest of the run.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const HostOptions options = parse_host_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.error.empty()) {
    std::cerr << "orbix: " << options.error << " (see orbix --help)\n";
    return usage_exit_code;
  }
  if (options.help) {
    std::cout << host_options_help();
    return 0;
  }
  if (options.version) {
    std::cout << "orbix " ORBIX_PACKAGE_VERSION " (" << server_version << ")\n";
    return 0;
  }
  if (options.switch_help) {
    std::cout << dos_switches_help();
    return 0;
  }
  try {
    return run_server(options);
  } catch (const std::exception& e) {
    // The ports, the log and the cable's server_pid are let go of on the way out.
    std::cerr << "orbix: " << e.what() << "\n";
    return host_failure_exit_code;
  }
}
