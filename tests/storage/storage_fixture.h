// A server over a scratch drive C: for the storage and file-name tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/messages.h"
#include "core/server.h"
#include "platform/dos.h"

namespace orbix::testing_support {

namespace fs = std::filesystem;

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "orbix-stor-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    root = scratch / "C";
    fs::create_directories(root);
    dos = make_host_dos({{2, root}});
    s = std::make_unique<Server>();
    s->platform.dos = dos.get();
    for (int n = 1; n <= message_count; ++n) s->messages.texts[n] = builtin_message(n);
    s->current_port = 1;
  }
  void TearDown() override {
    s.reset();
    dos.reset();
    std::error_code ignored;
    for (auto& e : fs::recursive_directory_iterator(scratch, ignored))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(scratch, ignored);
  }

  // Writes a file under drive C: ("GAMES/X.PRG" relative to its root).
  void write_file(const std::string& relative, const std::string& bytes) {
    fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  void write_file(const std::string& relative, const std::vector<uint8_t>& bytes) {
    write_file(relative, std::string(bytes.begin(), bytes.end()));
  }
  void make_directory(const std::string& relative) { fs::create_directories(root / relative); }

  Server& server() { return *s; }

  fs::path scratch;
  fs::path root;
  std::unique_ptr<Dos> dos;
  std::unique_ptr<Server> s;
};

// Bytes of a text, with room for embedded zero bytes ("C64File\0" etc.).
inline std::vector<uint8_t> bytes_of(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace orbix::testing_support
