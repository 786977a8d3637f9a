// LOAD and SAVE of 50 KiB through the resident program ORBIX.64 in the emulated C64 against a real server: emulated seconds (what a real C64 on the cable would take) and host seconds; and the cycles of a PRINT# character for every byte value.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64_machine.h"
#include "c64/machine_run.h"
#include "c64/screen_text.h"
#include "c64/system_roms.h"
#include "c64/vic.h"
#include "cpu6502/cpu6502.h"
#include "platform/cable.h"
#include "vclient/machine.h"
#include "vclient/virtual_client.h"

namespace orbix::c64 {
namespace {

namespace fs = std::filesystem;

// 50 KiB in two halves: the C64 has no 50 KiB of RAM in one piece below the
// resident program at $C000.
constexpr uint16_t data_address = 0x1000;
constexpr size_t half = 25 * 1024;
constexpr uint64_t command_budget = 2'000'000'000;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The server in a process of its own on a scratch drive and cable.
struct Server {
  fs::path dir, cable;
  pid_t pid = -1;
  bool start() {
    std::string pattern = (fs::temp_directory_path() / "orbix-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return false;
    dir = pattern;
    fs::create_directories(dir / "C");
    cable = dir / "cable";
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      const std::string orbix = ORBIX_BINARY_DIR "/orbix", root = (dir / "C").string(),
                        link = "cable:" + cable.string();
      ::execl(orbix.c_str(), orbix.c_str(), "--headless", "--root", root.c_str(), "--link", link.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; out.find("Polled all") == std::string::npos && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, n);
    // The server writes little more; its output is left to the pipe.
    return out.find("Polled all") != std::string::npos;
  }
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

struct Client {
  std::unique_ptr<CableClient> cable;
  std::unique_ptr<C64> m;
};

// Types a command on a cleared screen; runs until READY. Returns the cycles and
// the host seconds it took, the cycles of them in the resident program (the
// request from its start to the server's final reply), or nothing.
struct Timing {
  uint64_t cycles = 0;
  uint64_t in_program = 0;
  double host = 0;
  bool ok = false;
};
Timing command(C64& m, const std::string& line) {
  bool taken = false;
  m.on_keys_taken = [&](const C64&) { taken = true; };
  type_keys(m, std::string(1, '\x93') + line + "\r");
  const uint64_t cycles = m.cpu.cycles;
  const auto start = std::chrono::steady_clock::now();
  uint64_t in_program = 0;
  bool done = false;
  for (uint64_t next_look = cycles; m.cpu.cycles - cycles < command_budget;) {
    const bool ours = m.cpu.pc >= 0xC000 && m.cpu.pc < 0xC800;
    const int n = step_machine(m);
    if (n == 0) break;
    if (ours) in_program += static_cast<uint64_t>(n);
    if (m.cpu.cycles >= next_look) {  // BASIC's screen, once a frame
      next_look = m.cpu.cycles + cycles_per_frame;
      if (taken && screen_shows(m, "READY.")) {
        done = true;
        break;
      }
    }
  }
  m.on_keys_taken = nullptr;
  return {m.cpu.cycles - cycles, in_program,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          done && !screen_shows(m, "ERROR")};
}

bool set_up(Server& server, Client& client) {
  if (!server.start()) return false;
  // The file to load, saved on the server by the C++ model of a client.
  {
    auto model_cable = CableClient::attach(server.cable.string(), 2);
    auto machine = std::make_unique<vc::ClientMachine>(vc::power_on(vc::MachineKind::c64));
    vc::VirtualClient model(*model_cable, *machine, std::chrono::seconds(10));
    std::vector<uint8_t> data(half);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    if (model.save("BENCH", data_address, data) != 0) return false;
  }
  client.cable = CableClient::attach(server.cable.string(), 1);
  client.m = std::make_unique<C64>(load_system_roms(ORBIX_SOURCE_DIR "/tests/data/third-party/c64-roms"), client.cable.get());
  if (!boot_to_basic(*client.m)) return false;
  const std::string image = read_all(ORBIX_BINARY_DIR "/client/ORBIX.64");
  if (image.size() != 2048) return false;
  std::copy(image.begin(), image.end(), client.m->ram.begin() + 0xC000);
  // The first request after installing waits once for a quiet cable (some
  // 80 ms): made here, so that it is not counted to a transfer.
  return command(*client.m, "SYS 49152").ok && command(*client.m, "SYS 49159").ok;
}

void report(benchmark::State& state, const Timing& t, size_t bytes) {
  const double emulated = static_cast<double>(t.cycles) / pal_clock_hz;
  state.counters["emulated_s"] = emulated;
  state.counters["host_s"] = t.host;
  state.counters["emulated_KB_per_s"] = emulated > 0 ? static_cast<double>(bytes) / 1000.0 / emulated : 0;
  state.counters["host_KB_per_s"] = t.host > 0 ? static_cast<double>(bytes) / 1000.0 / t.host : 0;
  // The transfer alone: the cycles of the requests, without BASIC's own work
  // (the typed command, the messages, READY.).
  const double transfer = static_cast<double>(t.in_program) / pal_clock_hz;
  state.counters["transfer_KB_per_s"] = transfer > 0 ? static_cast<double>(bytes) / 1000.0 / transfer : 0;
}

// Runs the benchmark's two commands of 25 KiB each (made by `line` from their
// number) for every iteration and reports the sums.
template <typename Line>
void run_halves(benchmark::State& state, C64& m, Line line) {
  Timing total;
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      const Timing t = command(m, line(n++));
      if (!t.ok) {
        state.SkipWithError("the transfer failed");
        return;
      }
      total.cycles += t.cycles;
      total.in_program += t.in_program;
      total.host += t.host;
    }
  }
  report(state, total, 2 * half * state.iterations());
}

// The benchmark's argument: 1 models the PC's response time (emulated time
// stands still while the server process works: what a real C64 would see), 0
// lets every wait for the server cost emulated cycles for as long as the host
// takes.
uint32_t response_cycles(const benchmark::State& state) {
  return state.range(0) ? default_pc_response_cycles : 0;
}

void BM_Load50KiB(benchmark::State& state) {
  Server server;
  Client client;
  if (!set_up(server, client)) {
    state.SkipWithError("no server or client");
    return;
  }
  client.m->pc_response_cycles = response_cycles(state);
  run_halves(state, *client.m, [](int) { return std::string("LOAD \"BENCH\",8,1"); });
}

void BM_Save50KiB(benchmark::State& state) {
  Server server;
  Client client;
  if (!set_up(server, client)) {
    state.SkipWithError("no server or client");
    return;
  }
  C64& m = *client.m;
  m.pc_response_cycles = response_cycles(state);
  // BASIC's SAVE takes its start and end pointers: 25 KiB from $1000.
  const uint16_t end = data_address + half;
  m.ram[43] = data_address & 0xFF;
  m.ram[44] = data_address >> 8;
  m.ram[45] = end & 0xFF;
  m.ram[46] = end >> 8;
  run_halves(state, m, [](int n) { return "SAVE \"OUT" + std::to_string(n) + "\",8"; });
}

// Calls the routine at `address` with A, X and Y from BASIC's idle loop, as a
// program's JSR would, and puts the processor back; the cycles it took, or
// nothing when it did not return.
std::optional<uint64_t> call(C64& m, uint16_t address, uint8_t a = 0, uint8_t x = 0, uint8_t y = 0) {
  constexpr uint16_t stub = 0xCF00;
  const cpu6502::Cpu saved = m.cpu;
  const uint8_t code[] = {0x20, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0x4C,
                          static_cast<uint8_t>(stub + 3), static_cast<uint8_t>((stub + 3) >> 8)};
  std::copy(std::begin(code), std::end(code), m.ram.begin() + stub);
  m.cpu.pc = stub;
  m.cpu.a = a;
  m.cpu.x = x;
  m.cpu.y = y;
  const uint64_t start = m.cpu.cycles;
  while (m.cpu.cycles - start < command_budget && m.cpu.pc != stub + 3)
    if (step_machine(m) == 0) break;
  const bool returned = m.cpu.pc == stub + 3;
  const uint64_t cycles = m.cpu.cycles;
  m.cpu = saved;
  m.cpu.cycles = cycles;
  if (!returned) return std::nullopt;
  return cycles - start;
}

// PRINT# of one character: CHROUT to a file open for writing on the server,
// for each byte value 0..255 in turn (each after the one before it, as in a
// text; three times each). Prints the cycles of every value as a 16 x 16 table and reports the
// cheapest, the dearest and their ratio.
void BM_PrintCharacterCycles(benchmark::State& state) {
  Server server;
  Client client;
  if (!set_up(server, client)) {
    state.SkipWithError("no server or client");
    return;
  }
  C64& m = *client.m;
  const std::string name = "BYTES";
  std::copy(name.begin(), name.end(), m.ram.begin() + 0xCF80);
  // SETNAM, SETLFS 1,8,1, OPEN, CHKOUT 1.
  std::vector<uint64_t> cycles(256);
  for (auto _ : state) {
    if (!call(m, 0xFFBD, static_cast<uint8_t>(name.size()), 0x80, 0xCF) || !call(m, 0xFFBA, 1, 8, 1) ||
        !call(m, 0xFFC0) || !call(m, 0xFFC9, 0, 1)) {
      state.SkipWithError("the file did not open");
      return;
    }
    // Each value three times, the cheapest counted: the KERNAL's interrupt
    // (keyboard scan, cursor) lands in some calls and is not the request's.
    for (int b = 0; b < 256; ++b) {
      cycles[b] = ~0ull;
      for (int k = 0; k < 3; ++k) {
        const auto c = call(m, 0xFFD2, static_cast<uint8_t>(b));
        if (!c) {
          state.SkipWithError("CHROUT did not return");
          return;
        }
        cycles[b] = std::min(cycles[b], *c);
      }
    }
    call(m, 0xFFCC);
    call(m, 0xFFC3, 1);
  }
  std::printf("cycles of CHROUT to the server for each byte value (rows: high nibble, columns: low nibble)\n");
  for (int row = 0; row < 16; ++row) {
    std::printf("%X_:", row);
    for (int col = 0; col < 16; ++col) std::printf(" %7llu", static_cast<unsigned long long>(cycles[row * 16 + col]));
    std::printf("\n");
  }
  const auto [low, high] = std::minmax_element(cycles.begin(), cycles.end());
  state.counters["cycles_min"] = static_cast<double>(*low);
  state.counters["cycles_max"] = static_cast<double>(*high);
  state.counters["max_over_min"] = *low ? static_cast<double>(*high) / static_cast<double>(*low) : 0;
  state.counters["dearest_byte"] = static_cast<double>(high - cycles.begin());
}

BENCHMARK(BM_PrintCharacterCycles)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load50KiB)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save50KiB)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbix::c64

BENCHMARK_MAIN();
