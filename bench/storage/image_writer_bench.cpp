// Writing a 100-block program into a D64 image file (read, write, crash-safe store) against writing it as a plain host file.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "storage/image_file.h"
#include "storage/image_writer.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path scratch_directory() {
  std::string pattern = (fs::temp_directory_path() / "orbix-bench-image-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A program of 100 blocks: load address and 25398 bytes.
std::vector<uint8_t> program() {
  std::vector<uint8_t> bytes(100 * 254);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  bytes[0] = 0x01;
  bytes[1] = 0x08;
  return bytes;
}

// The save into a PC directory: a work file, written, on the disk, renamed over the target.
bool plain_save(Dos& dos, const std::vector<uint8_t>& bytes) {
  if (!dos.open_work_file(3, ".bench-save.tmp")) return false;
  bool ok = dos.write_at(3, 1, bytes.data(), bytes.size()) && dos.flush_file(3);
  dos.close_file(3);
  return ok && dos.place_work_file(".bench-save.tmp", "PROGRAM.PRG");
}

// The save into the image: read the image, write the file ("@", so every round
// replaces the last one), store the image.
bool image_save(Dos& dos, const std::vector<uint8_t>& bytes) {
  auto image = load_disk_image(dos, "C:\\DISK.D64");
  if (!image || !write_image_file(*image, "PROGRAM", cbm_prg, bytes, true).ok()) return false;
  return store_disk_image(dos, "C:\\DISK.D64", *image) == ImageCode::ok;
}

// Seconds per save of each way, the two taking turns so that a busy machine
// slows both alike.
struct Timings {
  double plain = 0, into_image = 0;
};
Timings time_saves(Dos& dos, const std::vector<uint8_t>& bytes, int rounds) {
  Timings t;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    if (!plain_save(dos, bytes)) throw std::runtime_error("plain save failed");
    t.plain += seconds_since(start);
    start = Clock::now();
    if (!image_save(dos, bytes)) throw std::runtime_error("image save failed");
    t.into_image += seconds_since(start);
  }
  t.plain /= rounds;
  t.into_image /= rounds;
  return t;
}

}  // namespace
}  // namespace orbix

int main() {
  using namespace orbix;
  const fs::path root = scratch_directory();
  auto dos = make_host_dos({{2, root}});
  DiskImage image = blank_image(ImageKind::d64);
  format_image(image, "BENCH", std::string_view("BE"));
  std::ofstream(root / "DISK.D64", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  const std::vector<uint8_t> bytes = program();
  const int rounds = 200;

  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) write_image_file(image, "PROGRAM", cbm_prg, bytes, true);
  const double in_memory = seconds_since(start) / rounds;
  const Timings t = time_saves(*dos, bytes, rounds);
  const double plain = t.plain, into_image = t.into_image;
  std::printf("100-block program, %d rounds each:\n", rounds);
  std::printf("  writer in memory only:          %9.1f us per save\n", 1e6 * in_memory);
  std::printf("  plain host file (work file):    %9.1f us per save\n", 1e6 * plain);
  std::printf("  into a D64 image file:          %9.1f us per save  (%.2fx the plain file; goal <= 2x)\n",
              1e6 * into_image, into_image / plain);
  dos.reset();
  fs::remove_all(root);
  return 0;
}
