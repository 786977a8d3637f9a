// Fair service over the cable: one client loading back to back and three that load now and then, all served by the service loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/machine_definitions.h"
#include "config/message_file.h"
#include "core/server.h"
#include "core/server_fixture.h"
#include "core/service_loop.h"
#include "platform/cable.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "storage/file_info_cache.h"
#include "vclient/machine.h"
#include "vclient/virtual_client.h"

namespace orbix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program file of `bytes` bytes of data, loaded at $0801.
std::string program_file(size_t bytes) {
  std::string head(256, '\0');
  head.replace(0, 4, std::string("C64\x01", 4));
  head[4] = static_cast<char>(0x82);
  head[5] = 0x01;
  head[6] = 0x08;
  for (int i = 0; i < 4; ++i) head[7 + i] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
  head.replace(31, 4, "DATA");
  head[254] = head[5];
  head[255] = head[6];
  return head + std::string(bytes, '\x5A');
}

// Ports 1..4 on a cable of the test's own, served by the dispatcher.
struct CableServer {
  fs::path root = testing_support::make_server_scratch();
  std::string cable_path = root.string() + ".cable";
  std::unique_ptr<Dos> dos = make_host_dos({{2, root}});
  std::unique_ptr<ParallelPorts> ports;
  std::unique_ptr<Clock> clock = make_system_clock();
  CapturedText text;
  Server s;

  CableServer() {
    fs::create_directories(root / "ORBIX");
    fs::copy_file(fs::path(ORBIX_SOURCE_DIR) / "data" / "ORBIX.MDF", root / "ORBIX" / "ORBIX.MDF");
    ports = open_cable_server(cable_path, {std::begin(default_data_registers), std::end(default_data_registers)});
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
      ClientState& c = s.clients[p];
      c.data_register = default_data_registers[p - 1];
      c.status_register = static_cast<uint16_t>(c.data_register + 1);
      c.current_directory = "\\";
      c.current_drive = 2;
      c.user_name = "ANONYMOUS";
      c.status_message = "00, OK,00,00";
    }
    s.current_data_register = s.clients[1].data_register;
    s.current_status_register = s.clients[1].status_register;
  }
  ~CableServer() {
    ports.reset();
    dos.reset();
    std::remove(cable_path.c_str());
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// While port 1 loads back to back, ports 2..4 load now and then, and each of
// their loads is served while port 1 goes on: the busy client's loads counted
// around one of theirs stay a handful (the exact turns are the service loop
// test's; here the count also takes in the threads' scheduling), not all the
// busy client's loads until it gives up.
TEST(FairServiceOnTheCable, ABusyClientLeavesTheOthersTheirTurn) {
  CableServer b;
  testing_support::write_file(b.root / "DATA.ORB", program_file(2048));
  volatile int stop = 0;
  b.s.stop_signal = &stop;

  constexpr int busy_cap = 3000;  // the busy client gives up after this many loads
  std::atomic<int> busy_loads{0};
  std::atomic<int> others_done{0};
  std::atomic<int> worst_wait{0};  // busy loads counted during one load of another port
  std::atomic<int> failures{0};

  auto load_once = [&](vc::VirtualClient& v) {
    try {
      if (v.load("DATA", 1, std::nullopt).error != 0) ++failures;
    } catch (const std::exception&) {
      ++failures;
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    auto cable = CableClient::attach(b.cable_path, 1);
    vc::ClientMachine machine = vc::power_on(vc::MachineKind::c64);
    vc::VirtualClient v(*cable, machine, 30s);
    while (others_done < 3 && busy_loads < busy_cap) {
      load_once(v);
      ++busy_loads;
    }
    cable->detach();
  });
  for (int port = 2; port <= 4; ++port) {
    threads.emplace_back([&, port] {
      auto cable = CableClient::attach(b.cable_path, port);
      vc::ClientMachine machine = vc::power_on(vc::MachineKind::c64);
      vc::VirtualClient v(*cable, machine, 30s);
      // The busy client is being served before this one asks.
      while (busy_loads < 5 * port && busy_loads < busy_cap) std::this_thread::yield();
      for (int i = 0; i < 3; ++i) {
        const int before = busy_loads;
        load_once(v);
        const int during = busy_loads - before;
        int worst = worst_wait;
        while (during > worst && !worst_wait.compare_exchange_weak(worst, during)) {
        }
      }
      cable->detach();
      ++others_done;
    });
  }
  std::thread server([&] { service_loop(b.s); });
  threads[0].join();
  for (size_t i = 1; i < threads.size(); ++i) threads[i].join();
  stop = 1;
  server.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(others_done, 3);
  EXPECT_LT(busy_loads, busy_cap) << "the others were served only once the busy client stopped";
  EXPECT_LE(worst_wait, 100);
}

}  // namespace
}  // namespace orbix
