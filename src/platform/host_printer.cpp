// The printers LPT1..LPT4 on the host: a spool file lptN.out, a printer device, or a print command per job.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/host.h"

extern char** environ;

namespace orbix {

namespace {

bool write_all(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// A print command: started at the first byte of a job, the job's bytes on its
// standard input, ended (input closed, the program waited for) at the job's end.
struct CommandJob {
  std::vector<std::string> command;
  pid_t pid = -1;
  int input = -1;

  bool start() {
    if (input >= 0) return true;
    if (command.empty()) return false;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[0]);
    if (rc != 0) {
      ::close(pipe_fds[1]);
      pid = -1;
      return false;
    }
    input = pipe_fds[1];
    return true;
  }

  bool write(uint8_t byte) {
    if (!start()) return false;
    // A command that ended early must not end the server with SIGPIPE.
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    const bool ok = write_all(input, &byte, 1);
    if (!ok) {
      const timespec none{0, 0};
      sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
  }

  void end() {
    if (input >= 0) ::close(input);
    input = -1;
    if (pid > 0)
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    pid = -1;
  }
};

class HostPrinter final : public Printer {
 public:
  HostPrinter(std::filesystem::path directory, const std::map<int, PrinterRoute>& routes)
      : directory_(std::move(directory)) {
    for (const auto& [lpt, route] : routes) {
      if (lpt < 1 || lpt > 4) continue;
      devices_[lpt - 1] = route.device;
      jobs_[lpt - 1].command = route.command;
    }
  }
  ~HostPrinter() override {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
    for (auto& job : jobs_) job.end();
  }

  bool initialise(int lpt) override { return valid(lpt) && (!jobs_[lpt - 1].command.empty() || open(lpt)); }

  bool print_char(int lpt, uint8_t byte) override {
    if (!valid(lpt)) return false;
    if (!jobs_[lpt - 1].command.empty()) return jobs_[lpt - 1].write(byte);
    return open(lpt) && write_all(fds_[lpt - 1], &byte, 1);
  }

  void end_job(int lpt) override {
    if (valid(lpt)) jobs_[lpt - 1].end();
  }

 private:
  static bool valid(int lpt) { return lpt >= 1 && lpt <= 4; }

  bool open(int lpt) {
    int& fd = fds_[lpt - 1];
    if (fd >= 0) return true;
    const auto& device = devices_[lpt - 1];
    if (!device.empty()) {
      fd = ::open(device.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    } else {
      const auto path = directory_ / ("lpt" + std::to_string(lpt) + ".out");
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    }
    return fd >= 0;
  }

  std::filesystem::path directory_;
  std::array<std::filesystem::path, 4> devices_{};
  std::array<CommandJob, 4> jobs_{};
  std::array<int, 4> fds_{-1, -1, -1, -1};
};

}  // namespace

std::vector<std::string> split_command_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t' || c == '\r') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

std::unique_ptr<Printer> make_host_printer(const std::filesystem::path& directory,
                                           const std::map<int, PrinterRoute>& routes) {
  return std::make_unique<HostPrinter>(directory, routes);
}

std::unique_ptr<Printer> make_file_printer(const std::filesystem::path& directory) {
  return make_host_printer(directory, {});
}

}  // namespace orbix
