// The server and the virtual client as two programs over one cable file: boot, raw requests, scripts, exit statuses.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace orbix {
namespace {

namespace fs = std::filesystem;

fs::path scratch() {
  std::string pattern = (fs::path(::testing::TempDir()) / "orbix-vc-e2e-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return fs::path(pattern);
}

struct Result {
  int status = -1;
  std::string out;
};

// Runs a program to its end with `input` on its standard input; its standard output.
Result run(const std::vector<std::string>& args, const std::string& input = "") {
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(in[0], STDIN_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::close(in[0]);
    ::close(in[1]);
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in[0]);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
  }
  ::close(in[1]);
  Result r;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) r.out.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The server on its own cable and root, ready once it reports its first poll.
class ServerAndClient : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch();
    cable_ = (dir_ / "cable").string();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<std::string> a{ORBIX_BINARY_DIR "/orbix", "--root", (dir_ / "root").string(), "--link",
                                 "cable:" + cable_, "--headless"};
      std::vector<char*> argv;
      for (auto& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    server_out_ = fds[0];
    ASSERT_TRUE(wait_for_output("Waiting for network request")) << server_output_;
    // Keep the server's output flowing so that it never blocks on a full pipe.
    drain_ = std::thread([fd = server_out_] {
      char buffer[4096];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    });
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (drain_.joinable()) drain_.join();
    if (server_out_ >= 0) ::close(server_out_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  bool wait_for_output(const std::string& text) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server_output_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{server_out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[512];
      const ssize_t n = ::read(server_out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      server_output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  Result vc(std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string> a{ORBIX_BINARY_DIR "/orbix-vc", "--link", "cable:" + cable_, "--timeout", "20"};
    a.insert(a.end(), args.begin(), args.end());
    return run(a, input);
  }

  fs::path dir_;
  std::string cable_;
  pid_t pid_ = -1;
  int server_out_ = -1;
  std::string server_output_;
  std::thread drain_;
};

TEST_F(ServerAndClient, BootEndsWithoutError) {
  const Result r = vc({"boot"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "error=0\n");
}

TEST_F(ServerAndClient, ZRequestGetsNoAnswer) {
  const Result r = vc({"raw", "5A", "07"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\n");
  // The server still serves the next request.
  EXPECT_EQ(vc({"boot"}).out, "error=0\n");
}

TEST_F(ServerAndClient, RawRequestsGetTheirCommandsAnsweredAndReachTheHandler) {
  // LOAD "$",8: the server identifies the client first, then sends the listing.
  const Result r = vc({"raw", "4C", "01", "24", "00"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 2), "F7") << r.out;
  ASSERT_GE(r.out.size(), 6u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 6), "FE 00\n") << "the final reply: the handler ran to its end";
}

TEST_F(ServerAndClient, UnknownExtendedLetterPrintsAdviceAndEndsWithAReply) {
  const Result r = vc({"raw", "58", "51"});
  EXPECT_EQ(r.status, 0);
  auto hex = [](const std::string& text) {
    std::string h;
    char b[4];
    for (unsigned char c : text) {
      std::snprintf(b, sizeof b, "%02X", c);
      h += (h.empty() ? "" : " ") + std::string(b);
    }
    return h;
  };
  const std::string expected = hex("\xFD\rI WOULDN'T DO THAT IF I WERE YOU!") + " 00 " +
                               hex("\xFD\rCONSULT THE ORBIX SOFTWARE") + " 00 " +
                               hex("\xFD\rDEVELOPERS KIT FOR MORE INFORMATION") + " 00 FD 0D 00 FE 00\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(ServerAndClient, ScriptRunsSeveralCommandsOnOneConnectionAndSavedFilesLoadBack) {
  const std::vector<uint8_t> program{0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x99, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00};
  const fs::path in = dir_ / "in.prg", back = dir_ / "back.prg";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(program.data()),
                                            static_cast<std::streamsize>(program.size()));
  const std::string script = "boot\n# a comment\nsave hello " + in.string() + "\nload HELLO -o " + back.string() + "\n";
  const Result r = vc({"script", "-"}, script);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "error=0\nerror=0\nstart=$0801 end=$080D error=0\n") << "12 bytes from $0801, nothing more";
  std::ifstream b(back, std::ios::binary);
  const std::vector<uint8_t> loaded((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
  EXPECT_EQ(loaded, program);
}

TEST_F(ServerAndClient, BootLoadsAndRunsTheStartupProgramOfThePort) {
  const std::vector<uint8_t> program{0x01, 0x08, 0x00, 0x00, 0x00};
  const fs::path in = dir_ / "startup.prg";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(program.data()),
                                            static_cast<std::streamsize>(program.size()));
  // After a boot the client works in the server directory, where the start-up
  // program is looked for.
  ASSERT_EQ(vc({"script", "-"}, "boot\nsave \"startup 1\" " + in.string() + "\n").out, "error=0\nerror=0\n");
  const Result r = vc({"--transcript", "boot"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("LOADING"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("keyboard: RUN:"), std::string::npos) << r.out;
}

TEST_F(ServerAndClient, ExitStatusesForUsageErrorsAndASilentServer) {
  EXPECT_EQ(vc({"frobnicate"}).status, 2);
  EXPECT_EQ(vc({"load"}).status, 2);
  EXPECT_EQ(vc({"raw", "XYZ"}).status, 2);
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  const Result r = run({ORBIX_BINARY_DIR "/orbix-vc", "--link", "cable:" + cable_, "--timeout", "0.3", "boot"});
  EXPECT_EQ(r.status, 3);
}

}  // namespace
}  // namespace orbix
