// The orbix program: host options, the platform services, start-up and the service loop.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "console/console.h"
#include "core/host_options.h"
#include "core/server.h"
#include "core/service_loop.h"
#include "core/startup.h"

namespace {

volatile std::sig_atomic_t stop_flag = 0;
static_assert(std::is_same_v<std::sig_atomic_t, int>, "the server reads the flag as an int");

extern "C" void on_stop_signal(int) { stop_flag = 1; }

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

constexpr int usage_exit_code = 2;
constexpr int host_failure_exit_code = 1;

}  // namespace

int main(int argc, char** argv) {
  using namespace orbix;
  const HostOptions options = parse_host_options(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    std::cout << host_options_help();
    return 0;
  }
  if (!options.error.empty()) {
    std::cerr << "orbix: " << options.error << "\n";
    return usage_exit_code;
  }

  const std::filesystem::path root = options.root ? *options.root : default_root_directory();
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (!std::filesystem::is_directory(root)) {
    std::cerr << "orbix: cannot create the directory of drive C: " << root << "\n";
    return host_failure_exit_code;
  }
  DriveMap drives = options.drives;
  drives[2] = root;

  const bool headless = options.headless || !isatty(STDOUT_FILENO);
  auto dos = make_host_dos(drives);
  auto clock = make_system_clock();
  auto text = make_stdout_text();
  auto shell = make_host_shell();
  auto printer = make_file_printer(root / "ORBIX");
  auto keyboard = headless ? make_no_keyboard() : make_terminal_keyboard();

  catch_stop_signals();
  auto s = std::make_unique<Server>();
  s->platform.dos = dos.get();
  s->platform.clock = clock.get();
  s->platform.text = text.get();
  s->platform.shell = shell.get();
  s->platform.printer = printer.get();
  s->platform.keyboard = keyboard.get();
  s->headless = headless;
  s->stop_signal = &stop_flag;
  s->country_code = detect_country(options.country);
  s->command_line = options.command_line;
  if (options.stall_limit) s->link_stall_seconds = *options.stall_limit;
  if (options.request_limit) s->request_wait_seconds = *options.request_limit;
  if (options.input_idle) s->input_idle_seconds = *options.input_idle;

  const StartupOutcome outcome = run_startup(*s);
  if (!outcome.serve) return outcome.exit_code;

  // The ports are opened once the configuration has named their registers.
  std::vector<uint16_t> registers;
  for (int p = 1; p <= s->port_count && p <= max_ports; ++p) registers.push_back(s->clients[p].data_register);
  std::unique_ptr<ParallelPorts> ports;
  try {
    ports = options.settle_microseconds
                ? open_ports(options.link, registers, std::chrono::microseconds(*options.settle_microseconds))
                : open_ports(options.link, registers);
  } catch (const std::exception& e) {
    std::cerr << "orbix: " << e.what() << "\n";
    return host_failure_exit_code;
  }
  s->platform.ports = ports.get();

  s->terminal_console = !headless;
  service_loop(*s);
  return 0;
}
