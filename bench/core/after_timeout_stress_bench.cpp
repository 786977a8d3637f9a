// Stress: four ports of short-lived clients, some giving up after a few milliseconds, the rest patient; counts the patient ones told "no answer" early.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/service_loop.h"
#include "vclient/machine.h"
#include "vclient/virtual_client.h"
#include "bench_server.h"

namespace orbix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

size_t file_bytes = 4096;

struct Counts {
  std::atomic<int> patient{0}, patient_timeouts{0}, impatient{0}, impatient_timeouts{0}, early_silent{0}, protocol_errors{0},
      wrong_loads{0};
};

std::mutex report_mutex;
unsigned max_impatience_us = 30000;
unsigned patience_us = 2000000;
bool busy_port = false;
uint32_t poll_budget = 15000;

int run(int seconds, int impatient_percent) {
  bench::BenchServer b("stress");
  std::string head(256, '\0');
  head.replace(0, 4, std::string("C64\x01", 4));
  head[4] = static_cast<char>(0x82);
  head[5] = 0x01;
  head[6] = 0x08;
  for (int i = 0; i < 4; ++i) head[7 + i] = static_cast<char>((file_bytes >> (8 * i)) & 0xFF);
  head.replace(31, 4, "DATA");
  head[254] = head[5];
  head[255] = head[6];
  std::ofstream(b.root / "DATA.ORB", std::ios::binary) << head << std::string(file_bytes, '\x5A');
  volatile int stop = 0;
  b.s.stop_signal = &stop;
  b.s.link_stall_seconds = 1;
  b.s.link_timeout = poll_budget;
  Counts n;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  if (busy_port) {
    // One client that loads back to back on port 1, with one attachment.
    threads.emplace_back([&] {
      auto cable = CableClient::attach(b.cable_path, 1);
      vc::ClientMachine machine = vc::power_on(vc::MachineKind::c64);
      vc::VirtualClient v(*cable, machine, 2s);
      while (Clock::now() < end) {
        try {
          v.load("DATA", 1, std::nullopt);
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(report_mutex);
          std::printf("busy port 1: %s\n", e.what());
        }
      }
      cable->detach();
    });
  }
  for (int port = busy_port ? 2 : 1; port <= 4; ++port) {
    threads.emplace_back([&, port] {
      std::mt19937 random(static_cast<unsigned>(port * 7919));
      Clock::time_point last_timeout{};
      while (Clock::now() < end) {
        const bool impatient = static_cast<int>(random() % 100) < impatient_percent;
        const auto limit = impatient ? std::chrono::microseconds(500 + random() % max_impatience_us)
                                     : std::chrono::microseconds(patience_us);
        auto cable = CableClient::attach(b.cable_path, port);
        vc::ClientMachine machine = vc::power_on(vc::MachineKind::c64);
        vc::VirtualClient v(*cable, machine, limit);
        const auto start = Clock::now();
        (impatient ? n.impatient : n.patient)++;
        const bool command = random() % 2 == 0;
        try {
          if (command) {
            v.open(15, 15, "I");
            v.talk(15);
            v.read_to_end(64);
            v.close(15);
          } else {
            const vc::LoadResult r = v.load("DATA", 1, std::nullopt);
            if (!impatient && (r.error != 0 || r.end != 0x0801 + file_bytes)) ++n.wrong_loads;
          }
        } catch (const vc::ServerSilent&) {
          const auto took = Clock::now() - start;
          if (!impatient && took >= std::chrono::microseconds(patience_us)) {
            const ClientState& c = b.s.clients[port];
            std::lock_guard<std::mutex> lock(report_mutex);
            std::printf("port %d timed out (%s): lines 0x%02X, writes %u, server on port %d, ready shown %d, "
                        "low since %d\n",
                        port, command ? "command" : "load", cable->read_data(), cable->data_writes(),
                        b.s.current_port, c.ready_shown, c.clock_low_since_ready);
          }
          if (impatient || took >= std::chrono::microseconds(patience_us)) last_timeout = Clock::now();
          if (!impatient && took >= std::chrono::microseconds(patience_us)) ++n.patient_timeouts;
          if (impatient) {
            ++n.impatient_timeouts;
            last_timeout = Clock::now();
          } else if (took < std::chrono::microseconds(patience_us / 2)) {
            ++n.early_silent;
            std::lock_guard<std::mutex> lock(report_mutex);
            std::printf("port %d: no answer after %.2f ms, %.1f ms after a time-out there\n", port,
                        std::chrono::duration<double, std::milli>(took).count(),
                        std::chrono::duration<double, std::milli>(start - last_timeout).count());
          }
        } catch (const vc::ProtocolError& e) {
          ++n.protocol_errors;
          std::lock_guard<std::mutex> lock(report_mutex);
          std::printf("port %d: %s\n", port, e.what());
        }
        cable->detach();
      }
    });
  }
  std::thread server([&] { service_loop(b.s); });
  for (auto& t : threads) t.join();
  stop = 1;
  server.join();
  std::printf("patient %d (%d timed out), impatient %d (%d timed out), patient told no answer early %d, protocol errors %d, "
              "wrong loads %d, stalls %llu\n",
              n.patient.load(), n.patient_timeouts.load(), n.impatient.load(), n.impatient_timeouts.load(), n.early_silent.load(),
              n.protocol_errors.load(), n.wrong_loads.load(), static_cast<unsigned long long>(b.s.link_stalls));
  return n.early_silent + n.protocol_errors + n.wrong_loads == 0 ? 0 : 1;
}

}  // namespace
}  // namespace orbix

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int impatient_percent = argc > 2 ? std::atoi(argv[2]) : 25;
  if (argc > 5) orbix::patience_us = static_cast<unsigned>(std::atoi(argv[5]));
  if (argc > 7) orbix::poll_budget = static_cast<uint32_t>(std::atoi(argv[7]));
  if (argc > 6) orbix::busy_port = std::atoi(argv[6]) != 0;
  if (argc > 4) orbix::file_bytes = static_cast<size_t>(std::atoi(argv[4]));
  if (argc > 3) orbix::max_impatience_us = static_cast<unsigned>(std::atoi(argv[3]));
  return orbix::run(seconds, impatient_percent);
}
