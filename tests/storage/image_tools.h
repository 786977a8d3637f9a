// Disk images in memory checked by the real tools: cbmconvert extracts every file, cc1541 lists the directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "storage/image_validate.h"
#include "storage/image_writer.h"

namespace orbix::image_tools {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `size` bytes of a pattern of `seed`.
inline Bytes pattern_bytes(size_t size, unsigned seed) {
  Bytes out(size);
  unsigned x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

inline const char* extension_of(ImageKind kind) {
  switch (kind) {
    case ImageKind::d71: return ".d71";
    case ImageKind::d81: return ".d81";
    default: return ".d64";
  }
}

inline const char* kind_name(ImageKind kind) {
  switch (kind) {
    case ImageKind::d64: return "D64";
    case ImageKind::d64_40: return "D64_40";
    case ImageKind::d71: return "D71";
    default: return "D81";
  }
}

// A fresh, formatted image.
inline DiskImage formatted(ImageKind kind, const char* name = "TEST DISK", const char* id = "AB") {
  DiskImage image = blank_image(kind);
  EXPECT_EQ(format_image(image, name, std::string_view(id)).code, ImageCode::ok);
  return image;
}

// One file as the tools see it.
struct ListedFile {
  std::string name;  // lower case, as the tools print PETSCII capitals
  std::string type;  // "prg", "seq", "usr", "rel"
  int blocks = 0;
  bool locked = false;
};

// A temporary directory for the tools, removed at the end of the test.
struct ToolDirectory {
  fs::path path;
  ToolDirectory() {
    std::string pattern = (fs::path(::testing::TempDir()) / "orbix-image-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path = pattern;
  }
  ~ToolDirectory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  ToolDirectory(const ToolDirectory&) = delete;
  ToolDirectory& operator=(const ToolDirectory&) = delete;

  int run(const std::string& command) { return std::system(("cd '" + path.string() + "' && " + command).c_str()); }

  // The files cbmconvert extracts: file name ("name.prg", relative files
  // "name.lNN") to bytes. `messages` gets what it printed.
  std::map<std::string, Bytes> extract(const DiskImage& image, std::string* messages = nullptr) {
    const std::string file = std::string("image") + extension_of(image.kind);
    write_bytes(path / file, image.bytes);
    fs::remove_all(path / "out");
    fs::create_directories(path / "out");
    run("cd out && cbmconvert -N -v2 -d ../" + file + " > ../convert.txt 2>&1");
    std::map<std::string, Bytes> files;
    for (const auto& f : fs::directory_iterator(path / "out")) files[f.path().filename().string()] = read_bytes(f.path());
    if (messages) *messages = std::string(std::istreambuf_iterator<char>(std::ifstream(path / "convert.txt").rdbuf()), {});
    return files;
  }

  // The directory as cc1541 lists it (of a copy: the tool may rewrite what it
  // opens) and the blocks free it reports.
  std::vector<ListedFile> list(const DiskImage& image, int& free_blocks) {
    const std::string file = std::string("listed") + extension_of(image.kind);
    write_bytes(path / file, image.bytes);
    run("cc1541 " + file + " > list.txt 2>&1");
    std::ifstream in(path / "list.txt");
    std::vector<ListedFile> files;
    free_blocks = -1;
    const std::regex entry_line(R"re(^(\d+)\s+"([^"]*)"\s+\*?(\w+)\s*(<?))re");
    const std::regex free_line(R"(^(\d+) blocks free)");
    bool header = true;
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, free_line)) {
        free_blocks = std::stoi(m[1]);
      } else if (std::regex_search(line, m, entry_line)) {
        if (header) {  // the first line with quotes is the disk name
          header = false;
          continue;
        }
        files.push_back({m[2], m[3], std::stoi(m[1]), m[4] == "<"});
      } else if (line.find('"') != std::string::npos) {
        header = false;
      }
    }
    return files;
  }
};

// The BAM check: no faults.
inline void expect_sound_bam(const DiskImage& image) {
  const std::vector<std::string> faults = check_image_bam(image);
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

}  // namespace orbix::image_tools
