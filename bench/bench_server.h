// A server for the link benchmarks: a scratch drive C:, the shipped machine definitions and its own cable file.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "config/machine_definitions.h"
#include "config/message_file.h"
#include "core/dispatcher.h"
#include "core/server.h"
#include "link/link.h"
#include "platform/cable.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "storage/file_info_cache.h"
#include "vclient/machine.h"
#include "vclient/virtual_client.h"

namespace orbix::bench {

inline std::filesystem::path scratch_directory(const char* what) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string("orbix-bench-") + what + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Ports 1..4 on the cable, the server ready to serve requests with the dispatcher.
struct BenchServer {
  std::filesystem::path root;
  std::string cable_path;
  std::unique_ptr<Dos> dos;
  std::unique_ptr<ParallelPorts> ports;
  std::unique_ptr<Clock> clock = make_system_clock();
  CapturedText text;
  Server s;

  explicit BenchServer(const char* what)
      : root(scratch_directory(what)),
        cable_path("/dev/shm/orbix-" + std::string(what) + "-bench-" + std::to_string(::getpid())) {
    std::filesystem::create_directories(root / "ORBIX");
    std::filesystem::copy_file(std::filesystem::path(ORBIX_SOURCE_DIR) / "data" / "ORBIX.MDF",
                               root / "ORBIX" / "ORBIX.MDF");
    dos = make_host_dos({{2, root}});
    std::remove(cable_path.c_str());
    ports = open_cable_server(cable_path, {0x378, 0x278, 0x3BC, 0x2BC});
    s.platform.dos = dos.get();
    s.platform.ports = ports.get();
    s.platform.clock = clock.get();
    s.platform.text = &text;
    s.headless = true;
    s.link_timeout = 15000;
    s.link_stall_seconds = 30;
    s.home_directory = "C:\\ORBIX\\";
    s.server_directory = "\\";
    load_builtin_messages(s);
    load_machine_definitions(s);
    create_file_info_cache(s, 128);
    dos->change_directory("\\");
    for (int p = 1; p <= max_ports; ++p) {
      s.clients[p].data_register = default_data_registers[p - 1];
      s.clients[p].status_register = static_cast<uint16_t>(default_data_registers[p - 1] + 1);
      s.clients[p].current_directory = "\\";
      s.clients[p].current_drive = 2;
      s.clients[p].user_name = "ANONYMOUS";
      s.clients[p].status_message = "00, OK,00,00";
    }
    s.current_data_register = 0x378;
    s.current_status_register = 0x379;
  }
  ~BenchServer() {
    ports.reset();
    dos.reset();
    std::remove(cable_path.c_str());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// The benchmarks' server with the virtual client attached to port 1.
struct ClientBenchServer : BenchServer {
  std::unique_ptr<CableClient> cable;
  vc::ClientMachine machine = vc::power_on(vc::MachineKind::c64);

  explicit ClientBenchServer(const char* what) : BenchServer(what) {
    cable = CableClient::attach(cable_path, 1);
    s.background = true;
    s.link_timeout = 10'000'000;
  }
  ~ClientBenchServer() { cable.reset(); }

  // Serves one request while the client runs `exchange` in its own thread.
  template <typename Exchange>
  void serve_one(Exchange exchange) {
    std::thread client([&] {
      vc::VirtualClient v(*cable, machine, std::chrono::seconds(30));
      exchange(v);
    });
    int first = -1;
    while (first < 0) first = link_poll_byte(s);
    serve_request(s, first);
    client.join();
  }
};

}  // namespace orbix::bench
