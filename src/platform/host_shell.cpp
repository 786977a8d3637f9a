// The operator's shell and the child programs the server runs, from argument vectors.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host.h"
#include "platform/terminal.h"

namespace orbix {

namespace {

// Waits for a child; its exit status, 128 + the signal that ended it, or -1.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Starts argv in cwd (empty: the server's own). A pipe closed by a successful
// exec tells the parent whether the program could be started at all.
int spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd, bool quiet_input) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  // As the C library's system() does: the keyboard's interrupt keys reach the
  // child, and the server waiting for it ignores them.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    int error = 0;
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) error = errno;
    if (!error && quiet_input) {
      // A child must not wait for keys the operator never sees asked for.
      const int null_fd = ::open("/dev/null", O_RDONLY);
      if (null_fd >= 0) {
        ::dup2(null_fd, STDIN_FILENO);
        if (null_fd != STDIN_FILENO) ::close(null_fd);
      }
    }
    if (!error) {
      ::execvp(args[0], args.data());
      error = errno;
    }
    [[maybe_unused]] ssize_t ignored = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  const int status = wait_for(pid);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  if (n > 0) return -1;  // chdir or exec failed
  return status;
}

class HostShell final : public Shell {
 public:
  int run_shell(const std::filesystem::path& directory) override {
    const char* shell = std::getenv("SHELL");
    const std::string program = shell && *shell ? shell : "/bin/sh";
    terminal_suspend();
    const int status = spawn({program}, directory, false);
    terminal_resume();
    return status;
  }
  int run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd) override {
    return spawn(argv, cwd, true);
  }
};

}  // namespace

std::unique_ptr<Shell> make_host_shell() { return std::make_unique<HostShell>(); }

}  // namespace orbix
