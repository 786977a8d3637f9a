// orbix-vc: a virtual Commodore client that attaches to the virtual cable and talks to the server.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cable.h"
#include "platform/ports.h"
#include "vclient/client_screen.h"
#include "vclient/emulate_mode.h"
#include "vclient/petscii_text.h"
#include "vclient/virtual_client.h"

using namespace orbix;
using namespace orbix::vc;

namespace {

// Without a path: this user's own cable when a server serves it, else the
// installed service's cable when there is one, else this user's (whose error
// then says what is missing).
std::string default_cable() {
  const std::string own = default_cable_path();
  std::error_code ec;
  try {
    if (std::filesystem::exists(own, ec) && cable_server_absent(own).empty()) return own;
  } catch (const std::exception&) {
  }
  if (std::filesystem::exists(service_cable_path, ec)) return service_cable_path;
  return own;
}

// A cable not attached to anything: the first look at it ends a trial run of the
// command, which has then passed every check of its command line.
struct CommandLineChecked {};
class UnattachedCable final : public CableClient {
 public:
  uint8_t read_data() override { throw CommandLineChecked{}; }
  void set_lines(bool, bool, bool) override { throw CommandLineChecked{}; }
  std::optional<uint8_t> wait_data_change(uint8_t, std::chrono::nanoseconds) override { throw CommandLineChecked{}; }
  uint32_t data_writes() override { throw CommandLineChecked{}; }
  bool wait_data_write(uint32_t, std::chrono::nanoseconds) override { throw CommandLineChecked{}; }
  void detach() override {}
};

// Runs the command up to its first exchange without a server, so that a usage
// mistake is reported as one (exit status 2) whether a server runs or not.
// A script is checked line by line as it runs (it may come from standard input).
std::optional<int> command_line_fault(const std::vector<std::string>& command, MachineKind kind) {
  if (command[0] == "script") return std::nullopt;
  UnattachedCable nowhere;
  ClientMachine machine = power_on(kind);
  VirtualClient trial(nowhere, machine, std::chrono::seconds(1));
  std::ostringstream discarded;
  try {
    if (const int status = run_command(trial, command, discarded, false); status != 0) return status;
  } catch (const CommandLineChecked&) {
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (wants_emulation(argc, argv)) return run_emulation(argc, argv, std::cout);
  std::string link = "cable";
  int port = 1;
  MachineKind kind = MachineKind::c64;
  std::string keys;
  double timeout_seconds = 10;
  bool transcript = false;
  bool show_status = false;  // also chosen when a person reads the output on a terminal
  bool screen = false;
  std::vector<std::string> command;

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (!command.empty()) {
      command.push_back(a);
    } else if (a == "--help" || a == "-h") {
      std::cout << usage_text();
      return 0;
    } else if (a == "--version") {
      std::cout << "orbix-vc " ORBIX_PACKAGE_VERSION "\n";
      return 0;
    } else if (a == "--link") {
      if (!value(link)) return usage_error("--link needs a value");
    } else if (a == "--port") {
      if (!value(v)) return usage_error("--port needs a value");
      port = std::atoi(v.c_str());
      if (port < 1 || port > 4) return usage_error("--port must be 1..4");
    } else if (a == "--machine") {
      if (!value(v)) return usage_error("--machine needs a value");
      if (v == "c64")
        kind = MachineKind::c64;
      else if (v == "c128")
        kind = MachineKind::c128;
      else
        return usage_error("--machine must be c64 or c128");
    } else if (a == "--keys") {
      if (!value(v)) return usage_error("--keys needs a value");
      const auto k = petscii_from_user(v, true);
      if (!k) return usage_error("bad escape in --keys");
      keys = *k;
    } else if (a == "--timeout") {
      if (!value(v)) return usage_error("--timeout needs a value");
      char* end = nullptr;
      timeout_seconds = std::strtod(v.c_str(), &end);
      if (*end != '\0' || !(timeout_seconds > 0)) return usage_error("bad --timeout");
    } else if (a == "--transcript") {
      transcript = true;
    } else if (a == "--status") {
      show_status = true;
    } else if (a == "--screen") {
      screen = true;
    } else if (a.rfind("-", 0) == 0 && a != "-") {
      return usage_error("unknown option " + a);
    } else {
      command.push_back(a);
    }
  }
  if (command.empty()) return usage_error("no command given");
  if (const auto fault = command_line_fault(command, kind)) return *fault;

  std::string path;
  if (link == "cable")
    path = default_cable();
  else if (link.rfind("cable:", 0) == 0)
    path = link.substr(6);
  else
    return usage_error("--link must be cable[:PATH]");

  ClientMachine machine = power_on(kind);
  machine.keys.assign(keys.begin(), keys.end());
  std::unique_ptr<CableClient> cable;
  try {
    // A cable without a running server would only let every wait run out.
    if (const std::string absent = cable_server_absent(path); !absent.empty()) throw std::runtime_error(absent);
    cable = CableClient::attach(path, port);
  } catch (const std::exception& e) {
    std::cerr << "orbix-vc: " << e.what() << "\n";
    return exit_no_answer;
  }
  const auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeout_seconds));
  VirtualClient vc(*cable, machine, timeout);
  int status = 0;
  try {
    status = run_command(vc, command, std::cout, transcript, show_status || isatty(STDOUT_FILENO));
  } catch (const ServerSilent& e) {
    std::cout.flush();
    std::cerr << "orbix-vc: " << e.what() << "\n";
    status = exit_no_answer;
  } catch (const ProtocolError& e) {
    std::cout.flush();
    std::cerr << "orbix-vc: " << e.what() << "\n";
    status = exit_protocol_error;
  }
  cable->detach();
  if (screen) {
    ClientScreen shown;
    shown.print(machine.printed + machine.screen);
    std::cout << shown.text();
  }
  return status;
}
