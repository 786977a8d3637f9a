// Link throughput over the virtual cable next to a raw handshake ping-pong, and the CPU of an idle poll rotation.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/server.h"
#include "link/handshake.h"
#include "link/link.h"
#include "link/link_peer.h"
#include "platform/cable.h"

namespace orbix {
namespace {

using namespace std::chrono_literals;

constexpr size_t chunk = 64 * 1024;  // bytes per benchmark iteration

// A server on a private cable file, with a client attached to slot 1.
struct Bench {
  std::string path = "/dev/shm/orbix-cable-bench-" + std::to_string(getpid());
  std::unique_ptr<ParallelPorts> ports;
  std::unique_ptr<CableClient> client;
  Server s;
  Bench() {
    std::remove(path.c_str());
    ports = open_cable_server(path, {std::begin(default_data_registers), std::end(default_data_registers)});
    client = CableClient::attach(path, 1);
    s.platform.ports = ports.get();
    s.current_data_register = 0x378;
    s.current_status_register = 0x379;
    s.link_timeout = 10'000'000;
    s.link_stall_seconds = 30;
  }
  ~Bench() {
    client.reset();
    ports.reset();
    std::remove(path.c_str());
  }
};

// The client waits for one data value.
void wait_for(CableClient& c, uint8_t wanted) {
  uint8_t d = c.read_data();
  while (d != wanted) d = c.wait_data_change(d, 30s).value_or(d);
}

// The cable's own limit for the client-to-server direction: four steps a byte,
// each a line change answered by a data value, without any bit handling.
void BM_RawPingPongFourSteps(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    std::thread peer([&] {
      for (size_t i = 0; i < chunk; ++i)
        for (const auto& step : handshake::receive_steps) {
          b.client->set_lines(step.clock_level, false, false);
          wait_for(*b.client, step.ack_pattern);
        }
    });
    for (size_t i = 0; i < chunk; ++i)
      for (const auto& step : handshake::receive_steps) {
        b.ports->wait_clock(0x379, step.clock_level, no_read_budget, no_deadline);
        b.ports->write_data(0x378, step.ack_pattern);
      }
    peer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk));
}

void BM_LinkPollBytes(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    std::thread peer([&] {
      for (size_t i = 0; i < chunk; ++i) peer_send_byte(*b.client, static_cast<uint8_t>(i * 7), 30s);
    });
    for (size_t i = 0; i < chunk; ++i) benchmark::DoNotOptimize(link_poll_byte(b.s));
    peer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk));
}

void BM_LinkReceiveSectors(benchmark::State& state) {
  Bench b;
  uint8_t sector[256];
  for (auto _ : state) {
    std::thread peer([&] {
      for (size_t i = 0; i < chunk; ++i) peer_send_byte(*b.client, static_cast<uint8_t>(i * 7), 30s);
    });
    for (size_t i = 0; i < chunk / 256; ++i) link_receive_sector(b.s, sector, 0x379);
    peer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk));
}

// The cable's own limit for the server-to-client direction: two steps a byte.
void BM_RawPingPongTwoSteps(benchmark::State& state) {
  Bench b;
  constexpr uint8_t low = handshake::low_nibble_value(0), high = handshake::high_nibble_value(0);
  for (auto _ : state) {
    std::thread peer([&] {
      for (size_t i = 0; i < chunk; ++i) {
        b.client->set_lines(true, false, false);
        wait_for(*b.client, low);
        b.client->set_lines(false, false, false);
        wait_for(*b.client, high);
      }
    });
    for (size_t i = 0; i < chunk; ++i) {
      b.ports->wait_clock(0x379, true, no_read_budget, no_deadline);
      b.ports->write_data(0x378, low);
      b.ports->wait_clock(0x379, false, no_read_budget, no_deadline);
      b.ports->write_data(0x378, high);
    }
    peer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk));
}

void BM_LinkSendBytes(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    std::thread peer([&] {
      for (size_t i = 0; i < chunk; ++i) benchmark::DoNotOptimize(peer_receive_byte(*b.client, 30s));
    });
    for (size_t i = 0; i < chunk; ++i) link_send_byte(b.s, static_cast<uint8_t>(i * 7));
    peer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk));
}

void BM_LinkSendSectors(benchmark::State& state) {
  Bench b;
  std::vector<uint8_t> sector(254, 0xA5);
  const size_t sectors = chunk / 254;
  for (auto _ : state) {
    std::thread peer([&] {
      for (size_t i = 0; i < sectors * 254; ++i) benchmark::DoNotOptimize(peer_receive_byte(*b.client, 30s));
    });
    for (size_t i = 0; i < sectors; ++i) link_send_sector(b.s, sector.data(), 0x379);
    peer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sectors * 254));
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The service loop's idle rotation: four silent ports polled in turn with
// link_timeout 15000 (about 15 ms each); reports the share of one core it uses.
void BM_IdlePollRotation(benchmark::State& state) {
  Bench b;
  b.client->detach();
  b.s.link_timeout = 15000;
  double cpu = 0, wall = 0;
  uint64_t polls = 0;
  for (auto _ : state) {
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 2s) {
      for (uint16_t base : default_data_registers) {
        b.s.current_data_register = base;
        b.s.current_status_register = static_cast<uint16_t>(base + 1);
        benchmark::DoNotOptimize(link_poll_byte(b.s));
        ++polls;
      }
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += cpu_seconds() - cpu_start;
  }
  state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
  state.counters["ms_per_poll"] = 1000.0 * wall / static_cast<double>(polls);
}

BENCHMARK(BM_RawPingPongFourSteps)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkPollBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkReceiveSectors)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPingPongTwoSteps)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkSendBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkSendSectors)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePollRotation)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbix

BENCHMARK_MAIN();
