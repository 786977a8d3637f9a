// The server on a real terminal (tmux): start-up picture, every page against its saved capture, background and back, ESC.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace orbix {
namespace {

namespace fs = std::filesystem;

struct Run {
  int status = -1;
  std::string out;
};

// Runs a program from an argument vector; its exit status and standard output.
Run run(const std::vector<std::string>& argv) {
  Run result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned == 0) {
    // Read until the program has ended and its output is drained: a tmux server
    // it starts keeps the pipe open, so its end is never seen.
    int status = 0;
    bool ended = false;
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, ended ? 0 : 50) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
          result.out.append(buffer, static_cast<size_t>(n));
          continue;
        }
      }
      if (ended) break;
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(fds[0]);
  return result;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The sync line names the port being polled, which changes all the time.
std::string without_port_number(std::string capture) {
  const std::string sync = "Checking For Sync Signal #";
  for (size_t at = capture.find(sync); at != std::string::npos; at = capture.find(sync, at + 1)) {
    const size_t digit = at + sync.size();
    if (digit < capture.size() && capture[digit] >= '1' && capture[digit] <= '4') capture[digit] = 'n';
  }
  return capture;
}

// The orbix program in a tmux session of its own (own socket, own scratch
// directory), 80 x 25 without a status line.
class TmuxServer {
 public:
  TmuxServer() {
    static std::atomic<int> count{0};
    socket_ = "orbix-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
    std::string pattern = (fs::path(::testing::TempDir()) / "orbix-tmux-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // A start directory of its own, so that what the pages show (the cache
    // counts of the start-up, the directories) is known: the shipped machines
    // and opcodes, and a configuration that only names a virtual-memory file.
    const fs::path orbix = dir_ / "root" / "ORBIX";
    fs::create_directories(orbix);
    for (const char* name : {"ORBIX.MDF", "ORBIX.OPC"})
      fs::copy_file(fs::path(ORBIX_SOURCE_DIR) / "data" / name, orbix / name);
    std::ofstream(orbix / "ORBIX.INI") << "[VIRTUAL MEMORY]\r\nC:\\ORBIX\\VIRTMEM.DAT\r\n";
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
  }
  ~TmuxServer() {
    tmux({"kill-server"});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Run tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", (dir_ / "tmux.conf").string()});
    return run(args);
  }

  // Starts the server with extra options and a shell tail after its command
  // (such as "> FILE"); the shell tells its exit status when it ends and keeps
  // the pane a while for the test to read. Should the test itself be killed,
  // the server and then tmux end on their own.
  bool start(const std::string& options = "", const std::string& tail = "") {
    const std::string command = "timeout --foreground 110 env LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                                quoted(ORBIX_BINARY_DIR "/orbix") + " --root " + quoted((dir_ / "root").string()) +
                                " --link " + quoted("cable:" + (dir_ / "cable").string()) + " " + options + " " +
                                tail + "; echo \"orbix ended with $?\"; sleep 30";
    return tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "orbix", command}).status == 0;
  }

  // The pane as it shows now; with its history (tmux moves lines there when a
  // screen is cleared).
  std::string capture() { return tmux({"capture-pane", "-p", "-t", "orbix"}).out; }
  std::string capture_all() { return tmux({"capture-pane", "-p", "-S", "-", "-t", "orbix"}).out; }
  void keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "orbix"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
  }

  // Polls the screen (with its history when `whole` is set) until `ready` holds
  // for it (true), at most 30 seconds.
  bool wait_for(const std::function<bool(const std::string&)>& ready, bool whole = false) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      last = whole ? capture_all() : capture();
      if (ready(last)) return true;
      ::poll(nullptr, 0, 20);
    } while (std::chrono::steady_clock::now() < limit);
    return false;
  }
  // Waits until the pane (with its history when `whole` is set) holds `text`.
  bool wait_for_text(const std::string& text, bool whole = false) {
    return wait_for([&](const std::string& screen) { return screen.find(text) != std::string::npos; }, whole);
  }

  const fs::path& directory() const { return dir_; }
  std::string last;

 private:
  std::string socket_;
  fs::path dir_;
};

TEST(RealTerminal, ConsolePagesBackgroundAndExit) {
  ASSERT_EQ(run({"tmux", "-V"}).status, 0) << "tmux is needed for this test (it is installed by .ci/run)";
  TmuxServer t;
  ASSERT_TRUE(t.start());

  // Start-up: the title line, the four box titles and the key help.
  ASSERT_TRUE(t.wait_for_text("Waiting for network request..")) << t.last;
  for (const char* text : {"ORBIX V1.82.62N BETA", "\u2561 Status \u255e", "\u2561 Current Operation \u255e",
                           "\u2561 Current User \u255e", "\u2561 DOS Messages \u255e",
                           "ESC - Quit  ! - DOS Shell  K - Kick  B - Backgrnd  F1-F6 - Choose Display"})
    EXPECT_NE(t.last.find(text), std::string::npos) << text << "\n" << t.last;

  // F2 first, as the operator would, then every page against its saved capture.
  t.keys({"F2"});
  EXPECT_TRUE(t.wait_for_text("Cache Size:")) << t.last;
  auto saved_capture = [](int page) {
    return read_text(fs::path(ORBIX_SOURCE_DIR) / "tests" / "console" / "fixtures" /
                     ("console_page" + std::to_string(page) + ".txt"));
  };
  const std::string page1 = saved_capture(1);
  for (int page : {2, 3, 4, 5, 6, 7, 1}) {
    const std::string expected = saved_capture(page);
    t.keys({"F" + std::to_string(page)});
    EXPECT_TRUE(t.wait_for([&](const std::string& screen) { return without_port_number(screen) == expected; }))
        << "page " << page << ":\n" << without_port_number(t.last) << "expected:\n" << expected;
  }

  // "1" opens the mount selection for port 1; the cursor keys move, ESC leaves.
  t.keys({"1"});
  EXPECT_TRUE(t.wait_for_text("Use cursor keys or + & - to select mount")) << t.last;
  t.keys({"Down", "Up", "Escape"});
  EXPECT_TRUE(t.wait_for([&](const std::string& screen) { return without_port_number(screen) == page1; }))
      << without_port_number(t.last);

  // B leaves the console; the hot key (ESC a) brings it back.
  t.keys({"B"});
  EXPECT_TRUE(t.wait_for([](const std::string& screen) {
    return screen.find("Press ALT-A to bring ORBIX to foreground") != std::string::npos &&
           screen.find("ORBIX V1.82.62N BETA") == std::string::npos;
  })) << t.last;
  t.keys({"M-a"});
  EXPECT_TRUE(t.wait_for_text("Waiting for network request..")) << t.last;
  EXPECT_NE(t.last.find("\u2561 DOS Messages \u255e"), std::string::npos) << t.last;

  // ESC ends the server with the farewell text and exit status 0 (told by the
  // shell that started it; tmux keeps what a clear screen pushes up in its history).
  t.keys({"Escape"});
  EXPECT_TRUE(t.wait_for_text("orbix ended with ", true)) << t.last;
  const std::string farewell = t.last;
  EXPECT_NE(farewell.find("Thank You For Using ORBIX Interface Programme."), std::string::npos) << farewell;
  EXPECT_NE(farewell.find("  If You Have any queries, comments etc send them to:"), std::string::npos) << farewell;
  EXPECT_NE(farewell.find("orbix ended with 0"), std::string::npos) << farewell;
}

TEST(RealTerminal, WithoutAConsoleTheTerminalIsLeftAlone) {
  ASSERT_EQ(run({"tmux", "-V"}).status, 0) << "tmux is needed for this test (it is installed by .ci/run)";
  struct Case {
    const char* what;
    const char* options;
    bool output_to_file;
  } cases[] = {
      {"--headless", "--headless", false},
      {"standard output not a terminal", "", true},
  };
  for (const Case& c : cases) {
    TmuxServer t;
    const fs::path output = t.directory() / "output.txt";
    ASSERT_TRUE(t.start(c.options, c.output_to_file ? "> " + quoted(output.string()) : "")) << c.what;
    auto shown = [&] { return c.output_to_file ? read_text(output) : t.capture_all(); };
    EXPECT_TRUE(t.wait_for([&](const std::string&) {
      return shown().find("Polled all 4 ports; Waiting for network request..") != std::string::npos;
    })) << c.what << "\n" << shown();
    EXPECT_EQ(t.last.find("\u2561 Status \u255e"), std::string::npos) << c.what << ": no console drawn";
    // The terminal keeps its line editing and echo: what is typed shows, and
    // ESC (not read) ends nothing; Ctrl-C ends the server cleanly.
    t.keys({"Escape", "typed keys"});
    EXPECT_TRUE(t.wait_for_text("typed keys", true)) << c.what << ": echoed by the terminal\n" << t.last;
    t.keys({"C-c"});
    EXPECT_TRUE(t.wait_for_text("orbix ended with ", true)) << c.what << "\n" << t.last;
    EXPECT_NE(shown().find("Thank You For Using ORBIX Interface Programme."), std::string::npos) << c.what;
    EXPECT_NE(t.last.find("orbix ended with 0"), std::string::npos) << c.what << "\n" << t.last;
  }
}

}  // namespace
}  // namespace orbix
