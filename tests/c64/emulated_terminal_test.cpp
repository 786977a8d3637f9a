// orbix-vc --emulate run --interactive in a terminal (tmux) against a real server: the screen drawn live, keys typed, RUN/STOP, and the session ended by its key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/load_save_harness.h"

namespace orbix::vc {
namespace {

namespace fs = std::filesystem;

const std::string rom_dir = ORBIX_SOURCE_DIR "/tests/data/third-party/c64-roms";

// A tmux server of its own (its own socket) with one 80 x 30 window.
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& name) : socket_(name) {}
  ~TmuxSession() { run("kill-server"); }
  int run(const std::string& args) const {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string pane() const {
    const std::string file = (fs::path(::testing::TempDir()) / (socket_ + ".pane")).string();
    std::system(("tmux -L " + socket_ + " capture-pane -p -t main > " + file + " 2>/dev/null").c_str());
    return e2e::read_file(file);
  }
  // Waits until the pane shows `text` (at most `limit`); the pane then.
  bool wait_for(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // tmux offers no event to wait on
    }
    return false;
  }
  bool alive() const { return run("has-session -t main") == 0; }

 private:
  std::string socket_;
};

class EmulatedTerminal : public e2e::ServerTest {};

TEST_F(EmulatedTerminal, UserSitsAtTheEmulatedC64) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  start_server();
  TmuxSession tmux("orbix-vc-" + std::to_string(::getpid()));
  const std::string status = (scratch / "status").string();
  const std::string vc = std::string(ORBIX_BINARY_DIR) + "/orbix-vc --link cable:" + cable.string() +
                         " --emulate --rom-dir " + rom_dir + " --load-prg " + ORBIX_BINARY_DIR +
                         "/client/orbix64.prg run --interactive; echo exit=$? > " + status + "; sleep 600";
  ASSERT_EQ(tmux.run("new-session -d -s main -x 80 -y 30 \"" + vc + "\""), 0);
  ASSERT_TRUE(tmux.wait_for("READY.")) << tmux.pane();
  // Typed at the terminal: the resident program installs (a digit typed over
  // after the cursor went back onto it) and lists the server's drive (a
  // letter deleted and typed again).
  tmux.run("send-keys -t main 'sys 49153' Left '2' Enter");
  ASSERT_TRUE(tmux.wait_for("ORBIX.64 ON DEVICE 8")) << tmux.pane();
  tmux.run("send-keys -t main 'load \"$\",8' Enter");
  ASSERT_TRUE(tmux.wait_for("LOADING")) << tmux.pane();
  tmux.run("send-keys -t main 'lisx' BSpace 't' Enter");
  ASSERT_TRUE(tmux.wait_for("BLOCKS FREE.")) << tmux.pane();
  // RUN/STOP (ESC) during a long load: the server sees it held and breaks off.
  e2e::write_file(root / "BIG.PRG", e2e::program_file(0x1000, e2e::pattern_bytes(40000)));
  tmux.run("send-keys -t main 'load \"big.prg\",8,1' Enter");
  ASSERT_TRUE(tmux.wait_for("LOADING")) << tmux.pane();
  tmux.run("send-keys -t main Escape");
  ASSERT_TRUE(tmux.wait_for("BREAK")) << tmux.pane();
  // Ctrl-X ends the session.
  tmux.run("send-keys -t main C-x");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(status) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(e2e::read_file(status), "exit=0\n") << tmux.pane();
}

}  // namespace
}  // namespace orbix::vc
