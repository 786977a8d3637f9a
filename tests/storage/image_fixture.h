// Disk images made by the real tools (cc1541, disk2zip) on a server with a work directory and the virtual client.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/server.h"
#include "platform/host.h"
#include "storage/file_info_cache.h"
#include "vclient/wire_fixture.h"

namespace orbix::image_testing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A program file of `size` bytes in all: load address, then a pattern of `seed`.
inline Bytes program_bytes(size_t size, unsigned seed, uint16_t load = 0x0801) {
  Bytes out(size);
  unsigned x = seed;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  if (size >= 2) {
    out[0] = static_cast<uint8_t>(load & 0xFF);
    out[1] = static_cast<uint8_t>(load >> 8);
  }
  return out;
}

// One file of a cc1541 image: its name on the disk, its bytes, its options.
struct DiskFile {
  std::string name;
  Bytes bytes;
  std::vector<std::string> options;  // e.g. {"-T", "SEQ"}, {"-P"}, {"-O"}
};

// A directory entry as the disk holds it, read without the server's code.
struct DiskEntry {
  int sector = 0;
  int index = 0;
  uint8_t type = 0;
  std::string name;  // cut at the first shifted space
  int blocks = 0;
};

// The directory of an image, walked by its link bytes from the header sector
// (sector 0 of the directory track, whose sectors follow it in order).
inline std::vector<DiskEntry> read_directory(const Bytes& image, size_t header_offset) {
  std::vector<DiskEntry> entries;
  int track = image[header_offset], sector = image[header_offset + 1];
  for (int guard = 0; track != 0 && guard < 100; ++guard) {
    const size_t at = header_offset + 256 * static_cast<size_t>(sector);
    for (int e = 0; e < 8; ++e) {
      const uint8_t* p = &image[at + 32 * e];
      if (p[2] == 0 && p[5] == 0) continue;
      DiskEntry entry;
      entry.sector = sector;
      entry.index = e;
      entry.type = p[2];
      for (int i = 0; i < 16 && p[5 + i] != 0xA0; ++i) entry.name += static_cast<char>(p[5 + i]);
      entry.blocks = p[30] | (p[31] << 8);
      entries.push_back(entry);
    }
    track = image[at];
    sector = image[at + 1];
  }
  return entries;
}

// The server of one test, as the wire tests have it, with a work directory
// C:\WORK\, DEFAULT.D64 in \ORBIX as the sector files and the real tools.
struct ImageFixture : testing_wire::WireFixture {
  std::unique_ptr<Shell> tools = make_host_shell();
  fs::path tool_directory = root / "TOOLS";

  ImageFixture() {
    create_file_info_cache(s, 128);
    fs::create_directories(root / "WORK");
    fs::create_directories(tool_directory);
    write_bytes(root / "ORBIX" / "DEFAULT.D64", Bytes(174848, 0));
    s.settings.d64_path = "C:\\WORK\\";
    s.platform.shell = tools.get();
    for (int port = 1; port <= max_ports; ++port)
      dos->open_file(70 + port, "C:\\ORBIX\\DEFAULT.D64", OpenMode::binary);
    for (int port = 1; port <= max_ports; ++port) s.clients[port].status_message = "00, OK,00,00";
  }

  // Runs a tool in the tool directory; its exit status.
  int run_tool(const std::vector<std::string>& argv) { return tools->run_program(argv, tool_directory); }

  // Makes an image with cc1541 at `path` (under drive C:) holding `files` in order.
  void make_image(const fs::path& path, const std::vector<DiskFile>& files, const std::string& disk_name = "TEST DISK") {
    std::string lower_disk_name = disk_name;
    for (char& c : lower_disk_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> argv = {"cc1541", "-q", "-n", lower_disk_name, "-i", "ab"};
    int n = 0;
    for (const DiskFile& f : files) {
      const fs::path local = tool_directory / ("file" + std::to_string(n++));
      write_bytes(local, f.bytes);
      argv.insert(argv.end(), f.options.begin(), f.options.end());
      // The tool writes lower-case ASCII as the disk's upper-case letters.
      std::string name = f.name;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      argv.insert(argv.end(), {"-f", name, "-w", local.string()});
    }
    // The tool takes the image type from a lower-case extension.
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const fs::path made = tool_directory / ("image" + extension);
    fs::remove(made);
    argv.push_back(made.string());
    ASSERT_EQ(run_tool(argv), 0) << "cc1541 failed";
    fs::create_directories(path.parent_path());
    fs::rename(made, path);
  }

  // A LOAD request of the client on port 1.
  void load(const std::string& name, uint8_t secondary = 0) {
    peer->expect(vc::Expect::commands);
    peer->send(testing_wire::concat({{static_cast<uint8_t>(name.size())}, testing_wire::bytes_of(name), {secondary}}));
    serve_request(s, 'L');
  }

  // The status of the client on port 1.
  const std::string& status() const { return s.clients[1].status_message; }
};

}  // namespace orbix::image_testing
