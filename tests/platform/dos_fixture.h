// A scratch host tree for the DOS layer tests: drive C: and a directory outside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace orbix::testing_support {

namespace fs = std::filesystem;

inline fs::path make_scratch_directory() {
  std::string pattern = (fs::path(::testing::TempDir()) / "orbix-dos-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  return fs::path(pattern);
}

inline void write_host_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_host_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = make_scratch_directory();
    root = scratch / "C";
    outside = scratch / "outside";
    fs::create_directories(root);
    write_host_file(outside / "passwd", "secret");
    dos = make_host_dos({{2, root}});
  }
  void TearDown() override {
    dos.reset();
    std::error_code ignored;
    // Read-only files and directories must not stop the clean-up.
    for (auto& e : fs::recursive_directory_iterator(scratch, ignored))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(scratch, ignored);
  }

  // Names of a directory search, in the order returned.
  std::vector<std::string> listing(const std::string& pattern = "*.*", uint8_t mask = search_files_and_dirs) {
    std::vector<std::string> names;
    DosSearch search;
    DosDirEntry entry;
    for (bool ok = dos->find_first(pattern, mask, search, entry); ok; ok = dos->find_next(search, entry))
      names.push_back(entry.name);
    return names;
  }

  bool create(const std::string& name, const std::string& bytes = "") {
    if (!dos->open_file(1, name, OpenMode::output)) return false;
    const bool ok = dos->write(1, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    dos->close_file(1);
    return ok;
  }

  fs::path scratch, root, outside;
  std::unique_ptr<Dos> dos;
};

}  // namespace orbix::testing_support
