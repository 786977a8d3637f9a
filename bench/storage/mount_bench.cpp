// Mounting full D64 and D81 images made by cc1541 beside cbmconvert extracting them, first mounts and remounts, and
// the cost of a create as a directory grows.
#include <unistd.h>

#include <algorithm>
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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

// Makes a full image of `files` files with cc1541 in `root`; false when cc1541 fails.
// `extra` lengthens every file (another image of the same names).
bool make_full_image(Shell& shell, const fs::path& root, const std::string& image, int files, int extra = 0) {
  fs::create_directories(root / "TOOLS");
  std::vector<std::string> argv = {"cc1541", "-q", "-m", "-n", "bench"};
  for (int i = 0; i < files; ++i) {
    const fs::path local = root / "TOOLS" / ("f" + std::to_string(i));
    std::ofstream(local, std::ios::binary) << std::string("\x01\x08", 2) +
                                                  std::string(static_cast<size_t>(100 + 3 * i + extra), extra ? 'y' : 'x');
    argv.insert(argv.end(), {"-f", "file " + std::to_string(i), "-w", local.string()});
  }
  argv.push_back((root / image).string());
  return shell.run_program(argv, root) == 0;
}

// Milliseconds of one run of cbmconvert extracting the image into the fresh
// empty directory `out`.
double cbmconvert_extraction(Shell& shell, const fs::path& root, const std::string& image, const fs::path& out) {
  fs::create_directories(out);
  const auto start = Clock::now();
  shell.run_program({"cbmconvert", "-N", "-v0", "-d", (root / image).string()}, out);
  return 1e3 * seconds_since(start);
}

// Mounts a full image of `files` files made by cc1541, beside cbmconvert
// extracting the same image: the medians of `rounds` extractions and first
// mounts (each into an empty directory, taken in turns), of `rounds` remounts
// (over the volume mounted before) and of `rounds` mounts over a volume of
// another image with the same names and longer files.
void mount_full_image(const char* extension, int files, int rounds, int cache_size) {
  const fs::path root = scratch_directory("mount");
  fs::create_directories(root / "ORBIX");
  std::ofstream(root / "ORBIX" / "DEFAULT.D64", std::ios::binary) << std::string(174848, '\0');
  const std::string image = std::string("image.") + extension;
  auto shell = make_host_shell();
  const std::string other = std::string("other.") + extension;
  if (!make_full_image(*shell, root, other, files, 300) || !make_full_image(*shell, root, image, files)) {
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
  load_builtin_messages(*s);
  create_file_info_cache(*s, cache_size);

  // Each round an extraction, then a first mount, so both see the same load.
  std::vector<double> extractions, first, again;
  for (int r = 0; r < rounds; ++r) {
    extractions.push_back(cbmconvert_extraction(*shell, root, image, root / ("OUT" + std::to_string(r))));
    const std::string work = "WORK" + std::to_string(r);
    fs::create_directories(root / work);
    s->settings.d64_path = "C:\\" + work + "\\";
    const auto start = Clock::now();
    mount_command(*s, "M0" + image);
    first.push_back(1e3 * seconds_since(start));
  }
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    mount_command(*s, "M0" + image);
    again.push_back(1e3 * seconds_since(start));
  }
  std::vector<double> over_other;
  for (int r = 0; r < rounds; ++r) {
    mount_command(*s, "M0" + other);
    const auto start = Clock::now();
    mount_command(*s, "M0" + image);
    over_other.push_back(1e3 * seconds_since(start));
  }
  const double extraction = median(extractions), mount = median(first), remount = median(again);
  std::printf("full %s, %3d files, cache %5d: cbmconvert %6.1f ms  mount %6.1f ms (%4.2fx)  remount %6.1f ms (%4.2fx "
              "of a mount)  over another image %6.1f ms (%4.2fx)  (%s)\n",
              extension, files, cache_size, extraction, mount, mount / extraction, remount, remount / mount,
              median(over_other), median(over_other) / mount, s->clients[1].status_message.c_str());
  s.reset();
  dos.reset();
  fs::remove_all(root);
}

// Mounts a full D64 and a full D81 in turn into one work directory, each over
// the other's volume: the medians of `rounds` mounts of each.
void alternate_kinds(int rounds) {
  const fs::path root = scratch_directory("kinds");
  fs::create_directories(root / "ORBIX");
  fs::create_directories(root / "WORK");
  std::ofstream(root / "ORBIX" / "DEFAULT.D64", std::ios::binary) << std::string(174848, '\0');
  auto shell = make_host_shell();
  if (!make_full_image(*shell, root, "image.d64", 144) || !make_full_image(*shell, root, "image.d81", 296)) {
    std::printf("alternating kinds: cc1541 failed\n");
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
  std::vector<double> d64, d81;
  for (int r = 0; r < rounds; ++r) {
    for (auto* times : {&d64, &d81}) {
      const auto start = Clock::now();
      mount_command(*s, times == &d64 ? "M0image.d64" : "M0image.d81");
      times->push_back(1e3 * seconds_since(start));
    }
  }
  std::printf("alternating kinds in one work directory: D64 over a D81 volume %6.1f ms, D81 over a D64 volume %6.1f ms  (%s)\n",
              median(d64), median(d81), s->clients[1].status_message.c_str());
  s.reset();
  dos.reset();
  fs::remove_all(root);
}

}  // namespace
}  // namespace orbix

// With "mounts" or "creates" only that half runs.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only != "mounts")
    for (int count : {100, 1000, 10000}) orbix::creates_in_one_directory(count);
  if (only != "creates") {
    for (int cache_size : {128, 20000}) {
      orbix::mount_full_image("d64", 144, 15, cache_size);
      orbix::mount_full_image("d81", 296, 15, cache_size);
    }
    orbix::alternate_kinds(15);
  }
  return 0;
}
