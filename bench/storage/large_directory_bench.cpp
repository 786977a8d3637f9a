// Large directories: listing, exact and wildcard loads, a new save, start-up and peak memory at 10^2..10^5 files.
//
// The server runs as its own process (a release build is what the figures are
// for); this program fills a scratch drive C: with N small ORB files, starts the
// server over a cable of its own, attaches as the client of port 1 and times
// each operation (median of --runs). The last file, ZLAST.ORB with the
// Commodore name ZLAST, is the only one that ZL* matches and the last in the
// directory's order.
//
//   bench_storage_large_directory_bench [--server PATH] [--sizes 100,1000,...] [--runs N]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/message_file.h"
#include "core/server.h"
#include "platform/cable.h"
#include "platform/dos.h"
#include "storage/directory_listing.h"
#include "storage/file_info_cache.h"
#include "vclient/machine.h"
#include "vclient/virtual_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t data_bytes = 100;

// A 100-byte ORB file: the 254-byte header, the copy of the load address, the data.
std::string orb_file(const std::string& commodore_name) {
  std::string head(256, '\0');
  head.replace(0, 4, std::string("C64\x01", 4));
  head[4] = static_cast<char>(0x82);  // PRG, closed
  head[5] = 0x01;
  head[6] = 0x08;  // load address 2049
  head[7] = static_cast<char>(data_bytes);
  head.replace(31, commodore_name.size(), commodore_name);
  head[254] = head[5];
  head[255] = head[6];
  return head + std::string(data_bytes, '\x2A');
}

void write_file(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot write " + path.string());
  ::close(fd);
}

// N files: F0000000.ORB .. with Commodore names FILE 0 .., then ZLAST.ORB.
void fill_directory(const fs::path& root, size_t files) {
  for (size_t n = 0; n + 1 < files; ++n) {
    char pc[32];
    std::snprintf(pc, sizeof pc, "F%07zu.ORB", n);
    write_file(root / pc, orb_file("FILE " + std::to_string(n)));
  }
  write_file(root / "ZLAST.ORB", orb_file("ZLAST"));
}

// The server process with its output read into a string.
struct ServerProcess {
  pid_t pid = -1;
  int out = -1;
  std::string output;

  ServerProcess(const std::string& binary, const fs::path& root, const std::string& cable) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<std::string> args{binary, "--headless", "--root", root.string(), "--link", "cable:" + cable};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out = fds[0];
  }
  ~ServerProcess() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  bool read_until(const std::string& text) {
    const auto limit = Clock::now() + std::chrono::seconds(600);
    while (output.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n <= 0) return false;
      output.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Peak resident memory of the server, in KiB (VmHWM).
  long peak_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double milliseconds_of(const std::function<void()>& step) {
  const auto t0 = Clock::now();
  step();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Figures {
  double listing_ms = 0, exact_ms = 0, host_name_ms = 0, wildcard_ms = 0, save_ms = 0, start_s = 0;
  double listing_file_us = 0;  // the file form of a warm listing, per file, without the link
  long peak_kib = 0;
};

// A warm listing written as the listing file (no link involved), per file, in
// a server of this process over the same drive.
double listing_file_microseconds(const fs::path& root, size_t files, int runs) {
  auto dos = orbix::make_host_dos({{2, root}});
  auto s = std::make_unique<orbix::Server>();
  s->platform.dos = dos.get();
  s->background = true;
  s->headless = true;
  s->current_port = 1;
  orbix::load_builtin_messages(*s);
  s->request.type_filter.fill(true);
  orbix::create_file_info_cache(*s, 128);
  std::vector<double> times;
  for (int i = 0; i <= runs; ++i) {
    dos->change_directory("\\");
    const double ms = milliseconds_of([&] { orbix::write_directory_file(*s); });
    if (i > 0) times.push_back(ms);
  }
  return median(times) * 1000.0 / static_cast<double>(files);
}

Figures measure(const std::string& binary, size_t files, int runs) {
  const fs::path dir = fs::temp_directory_path() / ("orbix-bench-large-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(files));
  fs::remove_all(dir);
  const fs::path root = dir / "root";
  fs::create_directories(root);
  fill_directory(root, files);
  const std::string cable = "/dev/shm/orbix-large-bench-" + std::to_string(::getpid());
  Figures f;
  std::vector<double> starts;
  // The first run makes C:\ORBIX; the start-up figure is of the later ones.
  for (int run = 0; run <= runs; ++run) {
    std::remove(cable.c_str());
    const auto t0 = Clock::now();
    ServerProcess server(binary, root, cable);
    if (!server.read_until("Polled all")) throw std::runtime_error("server did not start:\n" + server.output);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (run > 0) starts.push_back(seconds);
    if (run < runs) continue;

    auto client = orbix::CableClient::attach(cable, 1);
    orbix::vc::ClientMachine machine = orbix::vc::power_on(orbix::vc::MachineKind::c64);
    orbix::vc::VirtualClient v(*client, machine, std::chrono::seconds(600));
    auto check = [](int error, const char* what) {
      if (error != 0) throw std::runtime_error(std::string(what) + ": client error " + std::to_string(error));
    };
    std::vector<double> listing, exact, host_name, wildcard, save;
    check(v.load("$", 0, std::nullopt).error, "cold $");
    for (int i = 0; i < runs; ++i) {
      listing.push_back(milliseconds_of([&] { check(v.load("$", 0, std::nullopt).error, "$"); }));
      exact.push_back(milliseconds_of([&] { check(v.load("ZLAST", 0, std::nullopt).error, "ZLAST"); }));
      host_name.push_back(milliseconds_of([&] { check(v.load("ZLAST.ORB", 0, std::nullopt).error, "ZLAST.ORB"); }));
      wildcard.push_back(milliseconds_of([&] { check(v.load("ZL*", 0, std::nullopt).error, "ZL*"); }));
      const std::string name = "NEW " + std::to_string(i);
      save.push_back(milliseconds_of([&] { check(v.save(name, 0x0801, std::vector<uint8_t>(100, 7)), "save"); }));
    }
    f.listing_ms = median(listing);
    f.exact_ms = median(exact);
    f.host_name_ms = median(host_name);
    f.wildcard_ms = median(wildcard);
    f.save_ms = median(save);
    f.peak_kib = server.peak_kib();
    client.reset();
  }
  f.start_s = median(starts);
  f.listing_file_us = listing_file_microseconds(root, files, runs);
  std::remove(cable.c_str());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return f;
}

std::vector<size_t> parse_sizes(const std::string& text) {
  std::vector<size_t> sizes;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) sizes.push_back(std::stoul(item));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = ORBIX_SERVER_BINARY;
  std::vector<size_t> sizes{100, 1000, 10000, 100000};
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--server" && i + 1 < argc) binary = argv[++i];
    else if (a == "--sizes" && i + 1 < argc) sizes = parse_sizes(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else {
      std::cerr << "usage: " << argv[0] << " [--server PATH] [--sizes 100,1000,...] [--runs N]\n";
      return 2;
    }
  }
  std::printf("%-8s %12s %12s %12s %12s %12s %10s %10s %14s\n", "files", "warm $ ms", "ZLAST ms", "ZLAST.ORB ms",
              "ZL* ms", "SAVE ms", "start s", "peak MB", "list file us/f");
  for (size_t n : sizes) {
    try {
      const Figures f = measure(binary, n, runs);
      std::printf("%-8zu %12.1f %12.1f %12.1f %12.1f %12.1f %10.2f %10.1f %14.1f\n", n, f.listing_ms, f.exact_ms,
                  f.host_name_ms, f.wildcard_ms, f.save_ms, f.start_s, f.peak_kib / 1024.0, f.listing_file_us);
      std::fflush(stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%zu files: %s\n", n, e.what());
      return 1;
    }
  }
  return 0;
}
