// The server and the virtual client as two programs over one cable file: boot, raw requests, scripts, exit statuses.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "link/handshake.h"
#include "link/link_peer.h"
#include "platform/cable.h"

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
      a.insert(a.end(), server_options_.begin(), server_options_.end());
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

  std::vector<std::string> server_options_;  // more options for the server (set before SetUp)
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
  EXPECT_EQ(r.out.substr(r.out.size() - 6), "FE 00\n") << "the final reply: the handler ran to its end\n" << r.out;
}

TEST_F(ServerAndClient, ScriptedKeysPageAndStopAScreenListing) {
  // The screen form of the listing asks for the key held after every line:
  // cursor down enters step mode, a blank goes on, STOP ends the listing.
  for (const char* name : {"ONE.PRG", "TWO.PRG", "THREE.PRG", "FOUR.PRG"})
    std::ofstream(dir_ / "root" / name, std::ios::binary) << std::string("\x01\x08\x00", 3);
  const Result all = vc({"--transcript", "load", "$", "--sa", "1"});
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find("BLOCKS LISTED."), std::string::npos) << all.out;
  const Result stopped = vc({"--keys", "\\x11 \\x03", "--transcript", "load", "$", "--sa", "1"});
  EXPECT_EQ(stopped.status, 0);
  EXPECT_NE(stopped.out.find("\"ORBIX\""), std::string::npos) << stopped.out;
  EXPECT_EQ(stopped.out.find("BLOCKS LISTED."), std::string::npos) << "STOP after the third line\n" << stopped.out;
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

// Clients on ports 2..4 that start a request and stop after its first byte,
// again whenever the server polls them, next to a well-behaved client on port 1.
class StallingNeighbours : public ServerAndClient {
 protected:
  static constexpr double stall_limit = 0.3;
  StallingNeighbours() { server_options_ = {"--stall-limit", "0.3"}; }

  void start_stalling_clients() {
    for (int slot = 2; slot <= 4; ++slot) {
      stallers_.emplace_back([this, slot] {
        auto cable = CableClient::attach(cable_, slot);
        while (!stop_) {
          // Wait until the server polls this port, then send one byte and stop.
          const auto d = cable->wait_data_change(0xFF, std::chrono::milliseconds(50));
          if (cable->read_data() != handshake::server_ready) {
            if (!d) cable->wait_data_change(cable->read_data(), std::chrono::milliseconds(50));
            continue;
          }
          // The server may be busy with another port's stall meanwhile.
          if (peer_send_byte(*cable, 'L', std::chrono::seconds(5))) ++stalls_started_;
        }
        cable->detach();
      });
    }
  }

  void TearDown() override {
    stop_ = true;
    for (auto& t : stallers_) t.join();
    ServerAndClient::TearDown();
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> stalls_started_{0};
  std::vector<std::thread> stallers_;
};

TEST_F(StallingNeighbours, AWellBehavedClientIsServedWithinAFewStallLimitsEveryTime) {
  start_stalling_clients();
  // Once every stalling client has held the server up at least once.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stalls_started_ < 4 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(stalls_started_.load(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto start = std::chrono::steady_clock::now();
    const Result r = vc({"boot"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "error=0\n");
    // One stall of each other port before its turn, and one more round at most
    // when it asked just after its turn.
    EXPECT_LT(seconds, 8 * stall_limit + 2) << "waited " << seconds << " s";
  }
}

// A server with a long stall limit.
class PatientServer : public ServerAndClient {
 protected:
  PatientServer() { server_options_ = {"--stall-limit", "30"}; }
};

TEST_F(PatientServer, SigtermDuringAStalledRequestEndsTheServerAtOnce) {
  auto cable = CableClient::attach(cable_, 1);
  while (cable->read_data() != handshake::server_ready) cable->wait_data_change(cable->read_data(), std::chrono::seconds(1));
  ASSERT_TRUE(peer_send_byte(*cable, 'L', std::chrono::seconds(5)));
  // The server now waits for the rest of the request, up to its 30 s stall limit.
  const auto start = std::chrono::steady_clock::now();
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(seconds, 5.0) << "long before the stall limit";
  cable->detach();
}

}  // namespace
}  // namespace orbix
