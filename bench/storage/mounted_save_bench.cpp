// SAVE of a 100-block program through the virtual cable into a mounted D64 image against the same SAVE into a PC directory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "core/dispatcher.h"
#include "core/server.h"
#include "link/link.h"
#include "storage/disk_mount.h"
#include "storage/image_file.h"
#include "storage/image_writer.h"
#include "vclient/machine.h"
#include "vclient/virtual_client.h"
#include "bench_server.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;

constexpr size_t program_bytes = 100 * 254 - 2;  // 100 blocks with the load address

// A server with the virtual client on port 1; `mounted` puts a D64 with ten
// files in place and mounts it, so that the client works in its converted files.
struct SaveServer : bench::ClientBenchServer {
  explicit SaveServer(bool mounted) : ClientBenchServer(mounted ? "ms" : "ps") {
    s.request.type_filter.fill(true);
    if (!mounted) return;
    fs::create_directories(root / "ORBIX" / "D64");
    s.settings.d64_path = "C:\\ORBIX\\D64\\";
    DiskImage image = blank_image(ImageKind::d64);
    format_image(image, "BENCH", std::string_view("BE"));
    const std::vector<uint8_t> file(3000, 0x42);
    for (int i = 0; i < 10; ++i) write_image_file(image, "FILE" + std::to_string(i), cbm_prg, file, false);
    std::ofstream(root / "DISK.D64", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    s.current_port = 1;
    mount_command(s, "M1:DISK.D64");
  }
};

void save_bench(benchmark::State& state, bool mounted) {
  SaveServer b(mounted);
  const std::vector<uint8_t> data(program_bytes, 0x3C);
  for (auto _ : state) {
    b.serve_one([&](vc::VirtualClient& v) { benchmark::DoNotOptimize(v.save("@SCORES", 0x0801, data)); });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * program_bytes));
  // 1 when the saved program is in the image (the mounted case), else 0.
  const auto image = load_disk_image(*b.dos, "C:\\DISK.D64");
  state.counters["in_image"] = image && find_image_file(*image, "SCORES") ? 1 : 0;
}

void BM_SaveIntoPcDirectory(benchmark::State& state) { save_bench(state, false); }
void BM_SaveIntoMountedD64(benchmark::State& state) { save_bench(state, true); }

BENCHMARK(BM_SaveIntoPcDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveIntoMountedD64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orbix

BENCHMARK_MAIN();
