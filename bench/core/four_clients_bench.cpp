// Four clients loading at once through the service loop: the aggregate rate against one client alone, and the slowest client's share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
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

constexpr size_t file_bytes = 16 * 1024;
constexpr int loads_per_client = 20;

struct Round {
  double aggregate_bytes_per_s = 0;
  double slowest_bytes_per_s = 0;
  double first_done_vs_last = 0;  // when the first client finished, against the last (1 = all together)
};

// `clients` virtual clients on ports 1..clients load the same file
// `loads_per_client` times each while the service loop serves them. The loop
// serves one request at a time and the ports with a request waiting take
// turns, so the slowest client's rate is about the aggregate over the number
// of clients.
Round run_round(bench::BenchServer& b, int clients) {
  volatile int stop = 0;
  b.s.stop_signal = &stop;
  b.s.running = true;
  std::vector<double> finished(static_cast<size_t>(clients), 0);
  std::atomic<int> running{clients};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      auto cable = CableClient::attach(b.cable_path, c + 1);
      vc::ClientMachine machine = vc::power_on(vc::MachineKind::c64);
      vc::VirtualClient v(*cable, machine, 60s);
      for (int i = 0; i < loads_per_client; ++i) benchmark::DoNotOptimize(v.load("DATA", 1, std::nullopt));
      finished[static_cast<size_t>(c)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cable->detach();
      if (--running == 0) stop = 1;
    });
  }
  service_loop(b.s);
  for (auto& t : threads) t.join();
  const double per_client = static_cast<double>(file_bytes) * loads_per_client;
  Round r;
  r.aggregate_bytes_per_s = per_client * clients / *std::max_element(finished.begin(), finished.end());
  r.slowest_bytes_per_s = per_client / *std::max_element(finished.begin(), finished.end());
  r.first_done_vs_last =
      *std::min_element(finished.begin(), finished.end()) / *std::max_element(finished.begin(), finished.end());
  return r;
}

void BM_FourClientsAgainstOne(benchmark::State& state) {
  bench::BenchServer b("four");
  std::string head(256, '\0');
  head.replace(0, 4, std::string("C64\x01", 4));
  head[4] = static_cast<char>(0x82);
  head[5] = 0x00;
  head[6] = 0x10;
  for (int i = 0; i < 4; ++i) head[7 + i] = static_cast<char>((file_bytes >> (8 * i)) & 0xFF);
  head.replace(31, 4, "DATA");
  head[254] = head[5];
  head[255] = head[6];
  std::ofstream(b.root / "DATA.ORB", std::ios::binary) << head << std::string(file_bytes, '\x5A');
  Round one, four;
  for (auto _ : state) {
    one = run_round(b, 1);
    four = run_round(b, 4);
  }
  state.counters["one_client_bytes_per_s"] = one.aggregate_bytes_per_s;
  state.counters["four_aggregate_bytes_per_s"] = four.aggregate_bytes_per_s;
  state.counters["aggregate_vs_one"] = four.aggregate_bytes_per_s / one.aggregate_bytes_per_s;
  state.counters["slowest_vs_one"] = four.slowest_bytes_per_s / one.aggregate_bytes_per_s;
  state.counters["first_done_vs_last"] = four.first_done_vs_last;
}

// The machine's other load makes single runs noisy: the median of five.
BENCHMARK(BM_FourClientsAgainstOne)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbix

BENCHMARK_MAIN();
