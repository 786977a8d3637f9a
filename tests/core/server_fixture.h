// A server over test doubles: a scratch drive C:, a fake clock, scripted keys and ports, captured lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/server.h"
#include "platform/scripted_ports.h"

namespace orbix::testing_support {

namespace fs = std::filesystem;

inline fs::path make_server_scratch() {
  std::string pattern = (fs::path(::testing::TempDir()) / "orbix-server-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  return fs::path(pattern);
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines joined with CR LF, each one ended.
inline std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

struct TestServer {
  fs::path root = make_server_scratch();  // host directory of drive C:
  std::unique_ptr<Dos> dos = make_host_dos({{2, root}});
  FakeClock clock;
  ScriptedKeyboard keyboard;
  CapturedText text;
  RecordingShell shell;
  ScriptedPorts ports;
  std::unique_ptr<Server> server = std::make_unique<Server>();
  Server& s = *server;

  TestServer() {
    clock.auto_advance = 0.01;
    s.platform.dos = dos.get();
    s.platform.clock = &clock;
    s.platform.keyboard = &keyboard;
    s.platform.text = &text;
    s.platform.shell = &shell;
    s.platform.ports = &ports;
  }
  ~TestServer() {
    server.reset();
    dos.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  fs::path orbix_dir() const { return root / "ORBIX"; }
  void write_orbix_file(const std::string& name, const std::string& bytes) { write_file(orbix_dir() / name, bytes); }
};

}  // namespace orbix::testing_support
