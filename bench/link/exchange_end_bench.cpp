// Whole exchanges with a cable peer that reports what it reads and one that does not: their rates, and final replies lost under CPU load.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatcher.h"
#include "link/handshake.h"
#include "link/link.h"
#include "link/link_peer.h"
#include "vclient/machine.h"
#include "vclient/server_commands.h"
#include "bench_server.h"

namespace orbix {
namespace {

using namespace std::chrono_literals;

constexpr size_t file_bytes = 3 * 1024;
constexpr int loads_per_round = 100;

// One LOAD as a peer written from the cable's description alone does it: wait for
// the ready pattern, send the request, then decode the answer byte by byte and
// answer what the server asks. The final reply's code, or nothing when the
// server did not answer (a reply taken wrongly can leave the peer waiting).
std::optional<int> peer_load(CableClient& c, vc::ClientMachine& m, const std::string& name) {
  uint8_t d = c.read_data();
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (d != handshake::server_ready) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    d = c.wait_data_change(d, 100ms).value_or(c.read_data());
  }
  std::vector<uint8_t> request{'L', static_cast<uint8_t>(name.size())};
  request.insert(request.end(), name.begin(), name.end());
  request.push_back(1);  // the file's own address
  for (uint8_t b : request)
    if (!peer_send_byte(c, b, 2s)) return std::nullopt;
  vc::CommandDecoder decoder(m);
  decoder.begin(vc::Expect::commands);
  while (!decoder.done()) {
    if (!decoder.to_server.empty()) {
      if (!peer_send_byte(c, decoder.to_server.front(), 2s)) return std::nullopt;
      decoder.to_server.pop_front();
      continue;
    }
    const auto b = peer_receive_byte(c, 2s);
    if (!b) return std::nullopt;
    decoder.feed(*b);
  }
  if (decoder.protocol_error) return -1;
  return decoder.reply;
}

// Threads that keep every processor busy while they run.
struct CpuLoad {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  explicit CpuLoad(int n) {
    for (int i = 0; i < n; ++i)
      threads.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~CpuLoad() {
    stop = true;
    for (auto& t : threads) t.join();
  }
};

// Arguments: whether the peer reports its reads (data_seen), and the number of
// threads of CPU load beside it.
void BM_LoadExchanges(benchmark::State& state) {
  const bool reports = state.range(0) != 0;
  bench::BenchServer b("exchange");
  std::string file{0x00, 0x10};
  for (size_t i = 0; i < file_bytes; ++i) file.push_back(static_cast<char>(i * 7));
  std::ofstream(b.root / "SMALL.BIN", std::ios::binary) << file;
  auto cable = CableClient::attach(b.cable_path, 1, reports);
  vc::ClientMachine machine = vc::power_on(vc::MachineKind::c64);
  int lost = 0, loads = 0, dropped = 0;
  double seconds = 0;
  for (auto _ : state) {
    CpuLoad load(static_cast<int>(state.range(1)));
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread client([&] {
      for (int i = 0; i < loads_per_round; ++i) {
        const auto reply = peer_load(*cable, machine, "SMALL.BIN");
        if (reply != 0) ++lost;
        ++loads;
      }
      done = true;
    });
    while (!done) {
      const int first = link_poll_byte(b.s);
      if (first < 0) continue;
      b.s.request_wait_reads = 0;  // as the service loop does for every request
      try {
        serve_request(b.s, first);
      } catch (const LinkStalled&) {
        ++dropped;
      }
    }
    client.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["loads_per_s"] = loads / seconds;
  state.counters["bytes_per_s"] = loads * static_cast<double>(file_bytes) / seconds;
  state.counters["lost_replies"] = lost;
  state.counters["loads"] = loads;
  state.counters["dropped"] = dropped;
}

BENCHMARK(BM_LoadExchanges)
    ->ArgNames({"reports_reads", "load_threads"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 4})
    ->Args({0, 4})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbix

BENCHMARK_MAIN();
