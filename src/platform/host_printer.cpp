// The printers LPT1..LPT4 on the host: a spool file lptN.out, a printer device, or a print command per job run beside the server.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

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

// One run of a print command: started at the first byte of a job, the job's
// bytes on its standard input. A thread of its own feeds the input and waits for
// the command's end, so the service loop never waits for it: a command that
// stops reading or never ends holds nobody. `poll` ends a run that is still going
// `time_limit` after its job ended, and tells how finished runs went.
class CommandRun {
 public:
  // `previous`: the run of the job before on the same printer, which this one
  // waits for, so that jobs never mix; nullptr when there is none.
  CommandRun(int lpt, std::chrono::seconds time_limit, std::shared_ptr<CommandRun> previous)
      : lpt_(lpt), limit_(time_limit), previous_(std::move(previous)) {}
  ~CommandRun() { shutdown(); }

  // At the server's end a run gets what is left of its time, then it is ended.
  void shutdown() {
    end_input();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!finished_) {
        if (!changed_.wait_until(lock, deadline_, [&] { return finished_; })) {
          stop_locked();
          // A run still waiting for the one before gets its own time once it starts.
          deadline_ = std::chrono::steady_clock::now() + limit_;
        }
      }
    }
    if (worker_.joinable()) worker_.join();
  }

  void start(std::vector<std::string> command) {
    command_ = std::move(command);
    name_ = command_.front();
    worker_ = std::thread([this] { run(); });
  }

  // Blocks until the run is over (its report made).
  void wait_finished() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return finished_; });
  }

  void add(uint8_t byte) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(byte);
    changed_.notify_all();
  }

  // The job's last byte came: the command now has `limit_` to take the rest and end.
  void end_input() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (input_ended_) return;
    input_ended_ = true;
    deadline_ = std::chrono::steady_clock::now() + limit_;
    changed_.notify_all();
  }

  // Ends the run when it is past its time; true (with the report, "" for a run
  // that went well) once the run is over.
  bool poll(std::string& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!exited_ && pid_ > 0 && input_ended_ && std::chrono::steady_clock::now() >= deadline_) stop_locked();
    if (!finished_) return false;
    report = report_;
    return true;
  }

  void join() {
    if (worker_.joinable()) worker_.join();
  }

 private:
  void stop_locked() {
    if (exited_ || stopped_ || pid_ <= 0) return;
    stopped_ = true;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

  bool spawn() {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that ending the run ends what the command started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (auto& word : command_) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_fds[0]);
    if (rc != 0) {
      ::close(pipe_fds[1]);
      return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pid_ = pid;
    input_ = pipe_fds[1];
    // The time limit counts from the job's end, or from the start of a run that
    // had to wait for the job before.
    if (input_ended_) deadline_ = std::max(deadline_, std::chrono::steady_clock::now() + limit_);
    return true;
  }

  void finish(const std::string& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    report_ = report;
    finished_ = true;
    exited_ = true;
    changed_.notify_all();
  }

  void run() {
    if (previous_) previous_->wait_finished();
    previous_.reset();
    if (!spawn()) return finish("Print job on LPT" + std::to_string(lpt_) + " (" + name_ + ") failed: the command could not be started");
    feed_and_wait();
  }

  void feed_and_wait() {
    // A command that ended early must not end the server with SIGPIPE: the
    // signal is blocked in this thread, so the write fails with EPIPE instead.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    bool input_taken = true;
    for (;;) {
      std::vector<uint8_t> bytes;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !pending_.empty() || input_ended_; });
        if (pending_.empty()) break;
        bytes.assign(pending_.begin(), pending_.end());
        pending_.clear();
      }
      if (input_taken && !write_all(input_, bytes.data(), bytes.size())) input_taken = false;
    }
    ::close(input_);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      exited_ = true;  // from here on the process is not signalled again
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    std::string report;
    const std::string job = "Print job on LPT" + std::to_string(lpt_) + " (" + name_ + ")";
    if (stopped_)
      report = job + " ended: still running " + std::to_string(limit_.count()) + " s after its last byte";
    else if (WIFSIGNALED(status))
      report = job + " failed: ended by signal " + std::to_string(WTERMSIG(status));
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      report = job + " failed: exit status " + std::to_string(WEXITSTATUS(status));
    else if (!input_taken)
      report = job + " failed: the command did not take all of the job";
    std::lock_guard<std::mutex> lock(mutex_);
    report_ = report;
    finished_ = true;
    changed_.notify_all();
  }

  const int lpt_;
  const std::chrono::seconds limit_;
  std::shared_ptr<CommandRun> previous_;
  std::vector<std::string> command_;
  std::string name_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<uint8_t> pending_;
  bool input_ended_ = false, exited_ = false, stopped_ = false, finished_ = false;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::string report_;
};

// The print command of one LPT: the run of the current job, and the runs of
// earlier jobs that have not finished yet.
struct CommandJob {
  std::vector<std::string> command;
  std::chrono::seconds time_limit{default_print_time_limit};
  int lpt = 0;
  std::shared_ptr<CommandRun> current;
  std::list<std::shared_ptr<CommandRun>> ending;  // in the order of their jobs

  // Whether the command's program can be run at all (as posix_spawnp finds it).
  bool runnable() const {
    if (command.empty() || command.front().empty()) return false;
    const std::string& program = command.front();
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
      const size_t end = dirs.find(':', start);
      const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (::access(((dir.empty() ? "." : dir) + "/" + program).c_str(), X_OK) == 0) return true;
      if (end == std::string::npos) return false;
      start = end + 1;
    }
  }

  bool write(uint8_t byte) {
    if (!current) {
      if (!runnable()) return false;
      auto run = std::make_shared<CommandRun>(lpt, time_limit, ending.empty() ? nullptr : ending.back());
      run->start(command);
      current = std::move(run);
    }
    current->add(byte);
    return true;
  }

  void end() {
    if (!current) return;
    current->end_input();
    ending.push_back(std::move(current));
  }

  void poll(std::vector<std::string>& reports) {
    for (auto it = ending.begin(); it != ending.end();) {
      std::string report;
      if (!(*it)->poll(report)) {
        ++it;
        continue;
      }
      (*it)->join();
      if (!report.empty()) reports.push_back(report);
      it = ending.erase(it);
    }
  }

  // The runs end in the order of their jobs, each within its time.
  ~CommandJob() {
    end();
    for (auto& run : ending) run->shutdown();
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
      jobs_[lpt - 1].time_limit = route.time_limit;
      jobs_[lpt - 1].lpt = lpt;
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

  std::vector<std::string> finished_jobs() override {
    std::vector<std::string> reports;
    for (auto& job : jobs_) job.poll(reports);
    return reports;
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
