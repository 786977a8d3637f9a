// LOAD and SAVE of a near-64 KiB range through the virtual cable, and a 1,000-file listing twice with its cache hits.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/machine_definitions.h"
#include "config/message_file.h"
#include "core/dispatcher.h"
#include "core/server.h"
#include "link/link.h"
#include "platform/cable.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "storage/directory_listing.h"
#include "storage/file_info_cache.h"
#include "vclient/machine.h"
#include "vclient/virtual_client.h"
#include "bench_server.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t range_start = 0x0200;      // above the zero page and the stack
constexpr size_t range_bytes = 0xFFFF - range_start;  // up to the top of memory

using bench::scratch_directory;

// A server over a scratch drive C: and its own cable file, with the virtual
// client attached to port 1.
struct CableServer : bench::ClientBenchServer {
  CableServer() : ClientBenchServer("ls") {}
};

void BM_OrbLoadThroughCable(benchmark::State& state) {
  CableServer b;
  std::string head(256, '\0');
  head.replace(0, 4, std::string("C64\x01", 4));
  head[4] = static_cast<char>(0x82);
  head[5] = static_cast<char>(range_start & 0xFF);
  head[6] = static_cast<char>(range_start >> 8);
  for (int i = 0; i < 4; ++i) head[7 + i] = static_cast<char>((range_bytes >> (8 * i)) & 0xFF);
  head.replace(31, 5, "BENCH");
  head[254] = head[5];
  head[255] = head[6];
  std::ofstream(b.root / "BENCH.ORB", std::ios::binary) << head << std::string(range_bytes, '\xA5');
  for (auto _ : state) {
    b.serve_one([](vc::VirtualClient& v) { benchmark::DoNotOptimize(v.load("BENCH", 1, std::nullopt)); });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * range_bytes));
}

void BM_PlainLoadThroughCable(benchmark::State& state) {
  CableServer b;
  std::string file{static_cast<char>(range_start & 0xFF), static_cast<char>(range_start >> 8)};
  std::ofstream(b.root / "BENCH.BIN", std::ios::binary) << file << std::string(range_bytes, '\x5A');
  for (auto _ : state) {
    b.serve_one([](vc::VirtualClient& v) { benchmark::DoNotOptimize(v.load("BENCH.BIN", 1, std::nullopt)); });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * range_bytes));
}

void BM_SaveThroughCable(benchmark::State& state) {
  CableServer b;
  std::vector<uint8_t> data(range_bytes, 0x3C);
  for (auto _ : state) {
    b.serve_one([&](vc::VirtualClient& v) { benchmark::DoNotOptimize(v.save("@BENCH SAVE", range_start, data)); });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * range_bytes));
}

// Two listings of a 1,000-file directory: the first reads every file's head,
// the second finds them all in a cache larger than the directory.
void BM_ListingTwice(benchmark::State& state) {
  fs::path root = scratch_directory("listing");
  fs::create_directories(root / "MANY");
  for (int n = 0; n < 1000; ++n)
    std::ofstream(root / "MANY" / ("F" + std::to_string(n) + ".PRG"), std::ios::binary) << "\x01\x08" << n;
  auto dos = make_host_dos({{2, root}});
  Server s;
  s.platform.dos = dos.get();
  s.background = true;
  load_builtin_messages(s);
  s.request.type_filter.fill(true);
  uint32_t first_misses = 0, second_misses = 0, second_hits = 0;
  double first_seconds = 0, second_seconds = 0;
  for (auto _ : state) {
    create_file_info_cache(s, 1100);
    dos->change_directory("\\MANY");
    auto t0 = std::chrono::steady_clock::now();
    write_directory_file(s);
    auto t1 = std::chrono::steady_clock::now();
    const CacheStatistics after_first = s.file_info_cache.statistics;
    dos->change_directory("\\MANY");
    write_directory_file(s);
    auto t2 = std::chrono::steady_clock::now();
    first_misses = after_first.cache_misses;
    second_misses = s.file_info_cache.statistics.cache_misses - after_first.cache_misses;
    second_hits = s.file_info_cache.statistics.cache_hits - after_first.cache_hits;
    first_seconds = std::chrono::duration<double>(t1 - t0).count();
    second_seconds = std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["first_ms"] = first_seconds * 1e3;
  state.counters["second_ms"] = second_seconds * 1e3;
  state.counters["first_misses"] = first_misses;
  state.counters["second_hits"] = second_hits;
  state.counters["second_misses"] = second_misses;
  dos.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
}

BENCHMARK(BM_OrbLoadThroughCable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoadThroughCable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveThroughCable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListingTwice)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace orbix

BENCHMARK_MAIN();
