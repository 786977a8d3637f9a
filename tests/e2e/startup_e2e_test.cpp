// The orbix program end to end: first run, start-up lines, polling the cable, SIGTERM, and the fatal end without machine definitions.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cable.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;

fs::path scratch() {
  std::string pattern = (fs::path(::testing::TempDir()) / "orbix-e2e-XXXXXX").string();
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  return fs::path(pattern);
}

// The server as a child process with its standard output in a pipe.
class ServerProcess {
 public:
  // With `with_errors`, standard error goes into the same pipe.
  explicit ServerProcess(const std::vector<std::string>& arguments, bool with_errors = false) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      if (with_errors) ::dup2(fds[1], STDERR_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<std::string> args{ORBIX_BINARY_DIR "/orbix"};
      args.insert(args.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~ServerProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Reads output until a line containing `text` has arrived (true) or the output
  // ended or a generous limit passed (false).
  bool read_until(const std::string& text) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (output.find(text) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[512];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return output.find(text) != std::string::npos;
      output.append(buffer, static_cast<size_t>(n));
    }
  }
  void read_to_end() { read_until(std::string(1, '\0')); }

  // The exit status (-1 when it did not end normally).
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }

  std::string output;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

struct E2E : ::testing::Test {
  fs::path dir = scratch();
  fs::path root = dir / "root";
  std::string cable = (dir / "cable").string();
  ~E2E() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST_F(E2E, FreshRootStartsPollsAndEndsCleanlyOnSigterm) {
  ServerProcess server({"--headless", "--root", root.string(), "--link", "cable:" + cable});
  ASSERT_TRUE(server.read_until("Polled all 4 ports")) << server.output;
  const std::vector<std::string> in_order = {
      "First run: C:\\ORBIX created",
      "ORBIX Language daemon.",
      " Reading Language Specific Messages",
      "ORBIX Machine definition loader.",
      " Defining machine specification for C64",
      " Defining machine specification for C128",
      "ORBIX Cache daemon",
      "Polled all 4 ports",
  };
  size_t at = 0;
  for (const auto& line : in_order) {
    const size_t found = server.output.find(line, at);
    ASSERT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << server.output;
    at = found + line.size();
  }
  EXPECT_NE(server.output.find("\xe2\x96\xa0 Reading"), std::string::npos) << "the 0xFE square as UTF-8";
  EXPECT_TRUE(fs::exists(root / "ORBIX" / "ORBIX.MDF"));
  EXPECT_EQ(fs::file_size(root / "ORBIX" / "DEFAULT.D64"), 174848u);
  for (int slot = 1; slot <= 4; ++slot) EXPECT_EQ(cable_peek_data(cable, slot), 0x80) << "slot " << slot << " polled";

  server.signal(SIGTERM);
  server.read_to_end();
  EXPECT_EQ(server.wait(), 0);
  EXPECT_NE(server.output.find("Thank You For Using ORBIX Interface Programme."), std::string::npos)
      << server.output;
  // Where the settings are, as the operator finds them on this machine.
  EXPECT_NE(server.output.find("Settings: C:\\ORBIX\\ORBIX.INI (" + (root / "ORBIX" / "ORBIX.INI").string() + ")"),
            std::string::npos)
      << server.output;
  for (int slot = 1; slot <= 4; ++slot) EXPECT_EQ(cable_peek_data(cable, slot), 0) << "slot " << slot;
}

TEST_F(E2E, MissingMachineDefinitionsEndTheProgram) {
  fs::create_directories(root / "ORBIX");
  ServerProcess server({"--headless", "--root", root.string(), "--link", "cable:" + cable});
  server.read_to_end();
  EXPECT_NE(server.wait(), 0);
  EXPECT_NE(server.output.find(" ! No client machines described.\n"), std::string::npos) << server.output;
  EXPECT_EQ(server.output.find("Cache daemon"), std::string::npos) << "nothing after the fatal line";
}

// A start that cannot make its server directory, or cannot share its cable with
// the group it was given, says so (with the path and the reason) and makes nothing.
TEST_F(E2E, AStartThatCannotPrepareSaysWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string error;
  };
  fs::create_directories(root);
  const Case cases[] = {
      {"the server directory's name is taken by a file", {}, "cannot create the server directory " +
                                                                 (root / "ORBIX").string() + ": File exists"},
      {"an unknown cable group", {"--cable-group", "no-such-group-here"}, "--cable-group: no group named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(root / "ORBIX", ec);
    if (c.extra.empty()) std::ofstream(root / "ORBIX") << "";
    std::vector<std::string> args{"--headless", "--root", root.string(), "--link", "cable:" + cable};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ServerProcess server(args, true);
    server.read_to_end();
    EXPECT_EQ(server.wait(), 1);
    EXPECT_NE(server.output.find(c.error), std::string::npos) << server.output;
    EXPECT_EQ(server.output.find("No client machines"), std::string::npos) << server.output;
    EXPECT_FALSE(fs::is_directory(root / "ORBIX"));
  }
}

TEST_F(E2E, HelpNamesHostOptionsAndSwitches) {
  ServerProcess server({"--help"});
  server.read_to_end();
  EXPECT_EQ(server.wait(), 0);
  for (const char* option : {"--root", "--drive", "--link", "--headless", "--country", "--stall-limit", "/C:", "/P"})
    EXPECT_NE(server.output.find(option), std::string::npos) << option;
  ServerProcess wrong({"--no-such-option"});
  wrong.read_to_end();
  EXPECT_EQ(wrong.wait(), 2);
}

}  // namespace
}  // namespace orbix
