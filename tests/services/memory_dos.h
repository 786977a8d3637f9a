// A Dos over in-memory files, enough for readers of numbered text files.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "platform/dos.h"

namespace orbix::testing_support {

class MemoryDos : public Dos {
 public:
  std::map<std::string, std::string> files;  // upper-case DOS path -> contents

  void add(const std::string& path, const std::string& contents) { files[key(path)] = contents; }

  bool drive_ready(int) override { return true; }
  int current_drive() override { return 2; }
  bool set_current_drive(int) override { return true; }
  std::string current_directory(int) override { return "\\"; }
  bool change_directory(const std::string&) override { return false; }
  bool exists(const std::string& path) override { return files.count(key(path)) != 0; }
  bool is_directory(const std::string&) override { return false; }
  bool make_directory(const std::string&) override { return false; }
  bool remove_directory(const std::string&) override { return false; }
  bool remove_file(const std::string&) override { return false; }
  bool rename_file(const std::string&, const std::string&) override { return false; }
  std::optional<uint8_t> get_attributes(const std::string&) override { return std::nullopt; }
  bool set_attributes(const std::string&, uint8_t) override { return false; }
  std::optional<DosDate> file_date(const std::string&) override { return std::nullopt; }
  bool set_file_date(const std::string&, const DosDate&) override { return false; }
  int64_t free_space(int) override { return -1; }
  bool find_first(const std::string&, uint8_t, DosSearch&, DosDirEntry&) override { return false; }
  bool find_next(DosSearch&, DosDirEntry&) override { return false; }

  bool open_file(int number, const std::string& name, OpenMode mode) override {
    close_file(number);
    if (mode != OpenMode::input || !exists(name)) return false;
    open_files[number] = OpenFile{key(name), 0};
    return true;
  }
  void close_file(int number) override { open_files.erase(number); }
  bool is_open(int number) override { return open_files.count(number) != 0; }
  std::string open_path(int number) override { return is_open(number) ? open_files[number].path : ""; }
  void close_all() override { open_files.clear(); }
  void reopen_all() override {}
  void forget_all() override { open_files.clear(); }
  size_t read_at(int, uint64_t, uint8_t*, size_t) override { return 0; }
  bool write_at(int, uint64_t, const uint8_t*, size_t) override { return false; }
  size_t read(int, uint8_t*, size_t) override { return 0; }
  bool write(int, const uint8_t*, size_t) override { return false; }
  bool read_line(int number, std::string& line) override {
    if (!is_open(number)) return false;
    OpenFile& f = open_files[number];
    const std::string& text = files[f.path];
    if (f.position >= text.size()) return false;
    line.clear();
    while (f.position < text.size() && text[f.position] != '\r' && text[f.position] != '\n') {
      line += text[f.position++];
    }
    if (f.position < text.size() && text[f.position] == '\r') ++f.position;
    if (f.position < text.size() && text[f.position] == '\n') ++f.position;
    return true;
  }
  bool at_end(int number) override { return !is_open(number) || open_files[number].position >= files[open_files[number].path].size(); }
  int64_t file_size(int) override { return -1; }
  bool truncate_file(int, uint64_t) override { return false; }
  int64_t file_size(const std::string& path) override {
    return exists(path) ? static_cast<int64_t>(files[key(path)].size()) : -1;
  }
  std::optional<std::filesystem::path> host_path(const std::string&) override { return std::nullopt; }
  std::string full_path(const std::string& name) override { return key(name); }

 private:
  struct OpenFile {
    std::string path;
    size_t position = 0;
  };
  std::map<int, OpenFile> open_files;

  static std::string key(std::string path) {
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::toupper(c); });
    if (path.size() >= 2 && path[1] == ':') path = path.substr(2);
    return path;
  }
};

}  // namespace orbix::testing_support
