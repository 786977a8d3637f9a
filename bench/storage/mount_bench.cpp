// Mounting full D64 and D81 images made by cc1541 (files per second), and the cost of a create as a directory grows.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/message_file.h"
#include "core/server.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "storage/disk_mount.h"
#include "storage/file_info_cache.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path scratch_directory(const char* what) {
  std::string pattern = (fs::temp_directory_path() / (std::string("orbix-bench-") + what + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Creates `count` files in one fresh directory; the microseconds per create of
// the whole run and of its last hundred creates.
void creates_in_one_directory(int count) {
  const fs::path root = scratch_directory("creates");
  auto dos = make_host_dos({{2, root}});
  double last_hundred = 0;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto one = Clock::now();
    dos->open_file(2, "F" + std::to_string(i) + ".ORB", OpenMode::output);
    dos->close_file(2);
    if (i >= count - 100) last_hundred += seconds_since(one);
  }
  const double total = seconds_since(start);
  std::printf("creates in one directory: %6d files  %8.1f us per create  (last 100: %7.1f us each)\n", count,
              1e6 * total / count, 1e6 * last_hundred / 100);
  dos.reset();
  fs::remove_all(root);
}

// Mounts an image of `files` files made by cc1541 `rounds` times.
void mount_full_image(const char* extension, int files, int rounds) {
  const fs::path root = scratch_directory("mount");
  fs::create_directories(root / "ORBIX");
  fs::create_directories(root / "WORK");
  fs::create_directories(root / "TOOLS");
  std::ofstream(root / "ORBIX" / "DEFAULT.D64", std::ios::binary) << std::string(174848, '\0');
  std::vector<std::string> argv = {"cc1541", "-q", "-m", "-n", "bench"};
  for (int i = 0; i < files; ++i) {
    const fs::path local = root / "TOOLS" / ("f" + std::to_string(i));
    std::ofstream(local, std::ios::binary) << std::string("\x01\x08", 2) + std::string(static_cast<size_t>(100 + 3 * i), 'x');
    argv.insert(argv.end(), {"-f", "file " + std::to_string(i), "-w", local.string()});
  }
  const std::string image = std::string("image.") + extension;
  argv.push_back((root / image).string());
  auto shell = make_host_shell();
  if (shell->run_program(argv, root) != 0) {
    std::printf("mount %s: cc1541 failed\n", extension);
    return;
  }
  auto dos = make_host_dos({{2, root}});
  auto s = std::make_unique<Server>();
  CapturedText text;
  s->platform.dos = dos.get();
  s->platform.text = &text;
  s->headless = true;
  s->background = true;
  s->home_directory = "C:\\ORBIX\\";
  s->settings.d64_path = "C:\\WORK\\";
  load_builtin_messages(*s);
  create_file_info_cache(*s, 128);
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) mount_command(*s, "M0" + image);
  const double total = seconds_since(start);
  std::printf("mount of a full %s (%d files, cc1541): %8.0f files per second  (%s)\n", extension, files,
              rounds * files / total, s->clients[1].status_message.c_str());
  s.reset();
  dos.reset();
  fs::remove_all(root);
}

}  // namespace
}  // namespace orbix

int main() {
  for (int count : {100, 1000, 10000}) orbix::creates_in_one_directory(count);
  orbix::mount_full_image("d64", 144, 20);
  orbix::mount_full_image("d81", 296, 10);
  return 0;
}
