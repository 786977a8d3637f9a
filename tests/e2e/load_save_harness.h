// The server and the virtual client as two processes over a unique cable file, with a scratch drive C:.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbix::e2e {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A program file: the two-byte load address, then the data.
inline std::string program_file(uint16_t address, const std::string& data) {
  return std::string{static_cast<char>(address & 0xFF), static_cast<char>(address >> 8)} + data;
}

inline std::string pattern_bytes(size_t n, unsigned seed = 7) {
  std::string out(n, '\0');
  unsigned x = seed;
  for (auto& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return out;
}

// The decimal number at `at` of `text`; -1 without a digit there.
inline int decimal_at(const std::string& text, size_t at) {
  size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end == at ? -1 : std::stoi(text.substr(at, end - at));
}

// The four upper-case hexadecimal digits at `at` of `text` ("$XXXX" as orbix-vc
// prints addresses); -1 when they are not there.
inline int hex4_at(const std::string& text, size_t at) {
  if (text.size() < at + 4) return -1;
  for (size_t i = at; i < at + 4; ++i)
    if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F'))) return -1;
  return std::stoi(text.substr(at, 4), nullptr, 16);
}

// The N of the first "error=N" in orbix-vc's output; -1 without one.
inline int error_of(const std::string& output) {
  const std::string key = "error=";
  for (size_t at = output.find(key); at != std::string::npos; at = output.find(key, at + 1)) {
    if (int n = decimal_at(output, at + key.size()); n >= 0) return n;
  }
  return -1;
}

// The lines of a text (split at LF).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// An entry line as LIST shows it: blocks, blanks to column 5, the quoted name,
// the colon, blanks to 17 characters, the closed mark and the type.
inline std::string entry(int blocks, const std::string& name, const std::string& type) {
  std::string number = std::to_string(blocks);
  return number + std::string(5 - number.size(), ' ') + "\"" + name + "\":" +
         std::string(16 - name.size(), ' ') + type;
}

struct ProcessResult {
  int exit_code = -1;
  std::string output;
};

// Runs a program to its end with its standard output (and error) captured.
inline ProcessResult run_process(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ProcessResult result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Starts orbix-vc on `cable` without waiting for it (its output dropped); its
// process id.
inline pid_t start_vc(const fs::path& cable, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<std::string> argv = {std::string(ORBIX_BINARY_DIR) + "/orbix-vc", "--link", "cable:" + cable.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_args;
    for (auto& a : argv) c_args.push_back(a.data());
    c_args.push_back(nullptr);
    ::execv(c_args[0], c_args.data());
    ::_exit(127);
  }
  return pid;
}

// The server in its own process: started headless on a scratch root and a cable
// file of its own, ready once it has polled every port.
class ServerProcess {
 public:
  ServerProcess(const fs::path& root, const fs::path& cable, std::vector<std::string> extra = {}) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipe_fds[1], 1);
      ::dup2(pipe_fds[1], 2);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      std::vector<std::string> argv = {std::string(ORBIX_BINARY_DIR) + "/orbix", "--headless",
                                       "--root", root.string(), "--link", "cable:" + cable.string(),
                                       "--stall-limit", "1"};
      argv.insert(argv.end(), extra.begin(), extra.end());
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    reader_ = std::thread([this, fd = pipe_fds[0]] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buffer, n);
        changed_.notify_all();
      }
      ::close(fd);
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
  }

  // Waits until the server's output holds `text` (or it ended, or the time ran out).
  bool wait_for_output(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_ || output_.find(text) != std::string::npos; }) &&
           output_.find(text) != std::string::npos;
  }
  bool wait_until_ready() { return wait_for_output("Polled all"); }
  // Ends the server at once, as a power cut would (no clean-up of its own).
  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::string output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
};

// A scratch drive C: (with the server's first-run files) and a server on a cable of its own.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "orbix-e2e-ls-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    root = scratch / "C";
    fs::create_directories(root);
    cable = scratch / "cable";
  }
  void TearDown() override {
    server.reset();
    std::error_code ignored;
    for (auto& e : fs::recursive_directory_iterator(scratch, ignored))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(scratch, ignored);
  }

  void start_server(std::vector<std::string> extra = {}) {
    server = std::make_unique<ServerProcess>(root, cable, std::move(extra));
    ASSERT_TRUE(server->wait_until_ready()) << server->output();
  }

  // Runs orbix-vc on the test's cable.
  ProcessResult vc(std::vector<std::string> args, std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {std::string(ORBIX_BINARY_DIR) + "/orbix-vc", "--link",
                                     "cable:" + cable.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
  }

  fs::path scratch, root, cable;
  std::unique_ptr<ServerProcess> server;
};

}  // namespace orbix::e2e
