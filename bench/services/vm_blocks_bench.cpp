// 10,000 virtual-memory block writes and then reads in a row, through the server's open virtual-memory file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/server.h"
#include "platform/dos.h"
#include "services/virtual_memory.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t blocks = 10000;

struct VmServer {
  fs::path root;
  std::unique_ptr<Dos> dos;
  Server s;
  VmServer() {
    std::string pattern = (fs::temp_directory_path() / "orbix-vm-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    dos = make_host_dos({{2, root}});
    s.platform.dos = dos.get();
    s.settings.vm_files = {"C:\\VM.ORB"};
    if (!open_vm_file(s, 1)) throw std::runtime_error("cannot open the virtual-memory file");
  }
  ~VmServer() {
    dos.reset();
    fs::remove_all(root);
  }
};

void BM_VmBlockWritesThenReads(benchmark::State& state) {
  VmServer v;
  BlockBuffer block{};
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t n = 0; n < blocks; ++n) {
      block[0] = static_cast<uint8_t>(n);
      vm_write_block(v.s, n, block);
    }
    for (uint32_t n = 0; n < blocks; ++n) sum += vm_read_block(v.s, n)[0];
  }
  benchmark::DoNotOptimize(sum);
  // The file is opened once, before the loop: every block is a positioned read or
  // write on file 75, which stays open throughout.
  if (v.dos->open_path(virtual_memory_file_number) != "C:\\VM.ORB") state.SkipWithError("file 75 was reopened");
  state.counters["blocks_per_s"] =
      benchmark::Counter(static_cast<double>(2 * blocks) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VmBlockWritesThenReads)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbix

BENCHMARK_MAIN();
