// The emulated speed as a multiple of a real C64's 985,248 Hz (the bare 6502 core, BASIC running on the machine), and the processor use of a program that waits on the cable.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64_machine.h"
#include "c64/machine_run.h"
#include "c64/system_roms.h"
#include "cpu6502/cpu6502.h"
#include "platform/cable.h"
#include "platform/ports.h"

namespace orbix::c64 {
namespace {

const std::string third_party = ORBIX_SOURCE_DIR "/tests/data/third-party";

// Cycles run in `wall` seconds as a multiple of a real C64's clock.
double times_real_speed(uint64_t cycles, double wall) { return wall > 0 ? static_cast<double>(cycles) / wall / pal_clock_hz : 0; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor's own time, to set against the wall clock.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Ram : cpu6502::Bus {
  std::vector<uint8_t> m = std::vector<uint8_t>(65536);
  uint8_t read(uint16_t a) override { return m[a]; }
  void write(uint16_t a, uint8_t v) override { m[a] = v; }
};

// The bare core on the functional test image: all of it, start to success.
void BM_CoreFunctionalTest(benchmark::State& state) {
  std::ifstream in(third_party + "/6502/6502_functional_test.bin", std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() != 65536) {
    state.SkipWithError("the functional test image is missing");
    return;
  }
  uint64_t cycles = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Ram ram;
    std::copy(image.begin(), image.end(), ram.m.begin());
    cpu6502::Cpu cpu;
    cpu.pc = 0x0400;
    for (uint16_t before = 0xFFFF; cpu.pc != before;) {
      before = cpu.pc;
      cpu6502::step(cpu, ram);
    }
    cycles += cpu.cycles;
    if (cpu.pc != 0x3469) state.SkipWithError("the functional test failed");
  }
  state.counters["x_real_c64"] = times_real_speed(cycles, seconds_since(start));
}
BENCHMARK(BM_CoreFunctionalTest)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10 GOTO 10 at the BASIC start.
const std::vector<uint8_t> goto_loop = {0x01, 0x08, 0x09, 0x08, 10, 0, 0x89, '1', '0', 0, 0, 0};

// The whole machine running BASIC (interpreter, KERNAL interrupt, chips):
// one emulated second an iteration.
void BM_MachineRunningBasic(benchmark::State& state) {
  auto m = std::make_unique<C64>(load_system_roms(third_party + "/c64-roms"), nullptr);
  if (!boot_to_basic(*m)) {
    state.SkipWithError("no READY.");
    return;
  }
  load_program(*m, goto_loop, std::nullopt);
  type_keys(*m, "RUN\r");
  uint64_t cycles = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const uint64_t before = m->cpu.cycles;
    run_machine(*m, static_cast<uint64_t>(pal_clock_hz));
    cycles += m->cpu.cycles - before;
  }
  const double wall = seconds_since(start);
  if (m->watch.idle_frames != 0) state.SkipWithError("the BASIC loop was taken for a wait");
  state.counters["x_real_c64"] = times_real_speed(cycles, wall);
}
BENCHMARK(BM_MachineRunningBasic)->Unit(benchmark::kMillisecond)->UseRealTime();

// A program that loops on port B with nothing answering: on a cable slot whose
// server stays silent (argument 0) or with the user port open (argument 1).
// Half an emulated second an iteration, which takes about as long in real
// time; the processor use is the share of that time spent computing.
void BM_WaitingOnTheCable(benchmark::State& state) {
  const bool open_port = state.range(0) == 1;
  const std::string path = "/dev/shm/orbix-cable-c64-bench-" + std::to_string(getpid());
  std::unique_ptr<ParallelPorts> ports;
  std::unique_ptr<CableClient> cable;
  if (!open_port) {
    std::remove(path.c_str());
    ports = open_cable_server(path, {std::begin(default_data_registers), std::end(default_data_registers)});
    cable = CableClient::attach(path, 1);
  }
  auto m = std::make_unique<C64>(load_system_roms(third_party + "/c64-roms"), cable.get());
  const uint8_t wait_loop[] = {0xAD, 0x01, 0xDD, 0x4C, 0x00, 0xC0};  // LDA $DD01 / JMP $C000
  std::copy(std::begin(wait_loop), std::end(wait_loop), m->ram.begin() + 0xC000);
  m->cpu.pc = 0xC000;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpu_start = thread_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    run_machine(*m, static_cast<uint64_t>(pal_clock_hz / 2));
    cpu += thread_cpu_seconds() - cpu_start;
    wall += seconds_since(wall_start);
  }
  state.counters["cpu_use_percent"] = 100.0 * cpu / wall;
  m.reset();
  cable.reset();
  if (ports) {
    ports.reset();
    std::remove(path.c_str());
  }
}
BENCHMARK(BM_WaitingOnTheCable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace
}  // namespace orbix::c64

BENCHMARK_MAIN();
