// A server over a scratch drive C: for the load, save and listing tests (no client attached).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/messages.h"
#include "core/server.h"
#include "platform/dos.h"
#include "storage/file_info_cache.h"
#include "storage/orb_container.h"

namespace orbix::load_save_testing {

namespace fs = std::filesystem;

inline std::string read_host_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_host_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The bytes of an ORB file: head, then data.
inline std::string orb_file_bytes(const std::string& name, int type, uint16_t load_address,
                                  uint32_t length, const std::string& data, uint8_t security_class = 0) {
  OrbHeader header;
  header.type_code = static_cast<uint8_t>(type);
  header.load_address = load_address;
  header.length = length;
  header.security_class = security_class;
  header.name = name;
  OrbHeaderBlock block = build_orb_header(header);
  std::string bytes(block.begin(), block.end());
  bytes += static_cast<char>(load_address & 0xFF);
  bytes += static_cast<char>(load_address >> 8);
  return bytes + data;
}

class LoadSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "orbix-ls-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    root = scratch / "C";
    fs::create_directories(root);
    dos = make_host_dos({{2, root}});
    s.platform.dos = dos.get();
    s.headless = true;
    s.background = true;  // nothing drawn
    for (int n = 1; n <= message_count; ++n) s.messages.texts[n] = builtin_message(n);
    create_file_info_cache(s, 128);
    s.request.type_filter.fill(true);
    current_client(s).user_class = "MASTER";
    current_client(s).current_directory = "\\";
  }
  void TearDown() override {
    dos.reset();
    std::error_code ignored;
    for (auto& e : fs::recursive_directory_iterator(scratch, ignored))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(scratch, ignored);
  }

  void put(const std::string& name, const std::string& bytes) { write_host_file(root / name, bytes); }

  fs::path scratch, root;
  std::unique_ptr<Dos> dos;
  Server s;
};

}  // namespace orbix::load_save_testing
