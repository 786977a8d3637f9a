// The curses display on a pseudo-terminal: only changed cells are written, colours by terminal kind, size changes.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/terminal_renderer.h"
#include "core/server.h"

namespace orbix {
namespace {

// A pseudo-terminal whose far end the test reads; the display writes to its near end.
class PtyTerminal {
 public:
  PtyTerminal(const char* term, const char* locale, int rows = 25, int columns = 80) {
    ::setenv("TERM", term, 1);
    ::setenv("LC_ALL", locale, 1);
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    out_ = ::fdopen(slave_, "w");
    in_ = ::fdopen(::dup(slave_), "r");
  }
  ~PtyTerminal() {
    renderer.reset();
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    ::close(master_);
  }
  TerminalRendererHandle renderer;

  bool open() {
    renderer = open_terminal_renderer(out_, in_);
    return renderer != nullptr;
  }

  // Everything written since the last call: a marker written after it tells
  // when it has all arrived.
  std::string take_output() {
    const std::string marker = "\x01<end>\x01";
    std::fputs(marker.c_str(), out_);
    std::fflush(out_);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received_.find(marker) == std::string::npos && std::chrono::steady_clock::now() < limit) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) received_.append(buffer, static_cast<size_t>(n));
    }
    const size_t at = received_.find(marker);
    EXPECT_NE(at, std::string::npos) << "the terminal output arrived";
    std::string out = received_.substr(0, at);
    received_.erase(0, at == std::string::npos ? received_.size() : at + marker.size());
    return out;
  }

  void resize(int rows, int columns) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &size);
    ::raise(SIGWINCH);
  }

 private:
  int master_ = -1, slave_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  std::string received_;
};

TextScreen console_like_screen() {
  TextScreen t;
  screen_set_colour(t, 14, 0);
  screen_write(t, 1, 30, "ORBIX TITLE");
  screen_set_colour(t, 1, 0);
  screen_write(t, 2, 1, std::string(80, '\xcd'));
  screen_set_colour(t, 9, 0);
  screen_write(t, 11, 6, "Checking For Sync Signal #1");
  return t;
}

TEST(TerminalRenderer, OnlyChangedCellsAreWritten) {
  PtyTerminal pty("xterm-256color", "C.UTF-8");
  ASSERT_TRUE(pty.open());
  TextScreen t = console_like_screen();
  render_screen(*pty.renderer, t);
  const std::string first = pty.take_output();
  EXPECT_NE(first.find("ORBIX TITLE"), std::string::npos);
  EXPECT_NE(first.find("\u2550\u2550\u2550"), std::string::npos) << "0xCD as its box-drawing character";

  // The idle loop rewrites the same sync line over and over: nothing goes out.
  for (int i = 0; i < 50; ++i) {
    screen_write(t, 11, 6, "Checking For Sync Signal #1");
    render_screen(*pty.renderer, t);
  }
  EXPECT_EQ(pty.take_output(), "");

  // One digit changes: a few bytes, not the row.
  screen_write(t, 11, 6, "Checking For Sync Signal #2");
  render_screen(*pty.renderer, t);
  const std::string one = pty.take_output();
  EXPECT_NE(one.find('2'), std::string::npos);
  EXPECT_LT(one.size(), 40u) << one;
  EXPECT_EQ(one.find("Checking"), std::string::npos);
}

TEST(TerminalRenderer, IdleConsoleIsDrawnAtAFrameRate) {
  PtyTerminal pty("xterm-256color", "C.UTF-8");
  ASSERT_TRUE(pty.open());
  FakeClock clock;
  auto server = std::make_unique<Server>();
  Server& s = *server;
  s.platform.clock = &clock;
  s.terminal = pty.renderer.get();
  present_console(s);
  pty.take_output();
  // The sync line runs through the ports many times within one frame: one drawing.
  for (int i = 0; i < 100; ++i) {
    screen_write(s.screen, 11, 6, "Checking For Sync Signal #" + std::to_string(i % 4 + 1));
    keep_console_current(s);
  }
  EXPECT_EQ(pty.take_output(), "") << "within one frame of the last drawing";
  clock.mono += std::chrono::milliseconds(40);
  keep_console_current(s);
  const std::string frame = pty.take_output();
  EXPECT_NE(frame.find('4'), std::string::npos) << "the frame shows the latest text";
  EXPECT_LT(frame.size(), 40u);
  s.terminal = nullptr;
}

// Plain lines (print_text_line) are held back while the console is on the terminal.
TEST(TerminalRenderer, ConsoleOnTerminalUntilLeftOrReleased) {
  PtyTerminal pty("xterm-256color", "C.UTF-8");
  ASSERT_TRUE(pty.open());
  auto server = std::make_unique<Server>();
  Server& s = *server;
  s.terminal = pty.renderer.get();
  present_console(s);
  EXPECT_TRUE(console_on_terminal(s));
  leave_console_for_text(s);  // as for the operator's shell
  EXPECT_FALSE(console_on_terminal(s));
  EXPECT_NE(pty.take_output().find("\x1b[2J"), std::string::npos) << "the terminal is cleared for the text";
  present_console(s);  // back
  EXPECT_TRUE(console_on_terminal(s));
  EXPECT_FALSE(pty.take_output().empty()) << "drawn in full again";
  release_console(s);
  EXPECT_FALSE(console_on_terminal(s));
  EXPECT_EQ(s.terminal, nullptr);
}

TEST(TerminalRenderer, ColoursFollowTheTerminal) {
  struct Case {
    const char* term;
    ColourMode mode;
  } cases[] = {
      {"xterm-256color", ColourMode::sixteen},
      {"xterm", ColourMode::eight},
      {"vt100", ColourMode::none},
  };
  for (const Case& c : cases) {
    PtyTerminal pty(c.term, "C.UTF-8");
    ASSERT_TRUE(pty.open()) << c.term;
    EXPECT_EQ(renderer_colour_mode(*pty.renderer), c.mode) << c.term;
    render_screen(*pty.renderer, console_like_screen());
    EXPECT_NE(pty.take_output().find("ORBIX TITLE"), std::string::npos) << c.term;
  }
}

TEST(TerminalRenderer, SmallTerminalWaitsForALargerOne) {
  PtyTerminal pty("xterm-256color", "C.UTF-8", 18, 60);
  ASSERT_TRUE(pty.open());
  const TextScreen t = console_like_screen();
  render_screen(*pty.renderer, t);
  const std::string small = pty.take_output();
  EXPECT_NE(small.find("80 x 25"), std::string::npos);
  EXPECT_NE(small.find("60 x 18"), std::string::npos);
  EXPECT_EQ(small.find("ORBIX TITLE"), std::string::npos) << "no wrapped, garbled console";
  TextScreen changed = t;
  screen_write(changed, 11, 6, "Checking For Sync Signal #2");
  render_screen(*pty.renderer, changed);
  EXPECT_EQ(pty.take_output(), "") << "the notice stands; changes wait for a larger terminal";

  pty.resize(30, 100);
  EXPECT_TRUE(renderer_wants_paint(*pty.renderer)) << "a resize needs drawing although no cell changed";
  render_screen(*pty.renderer, t);
  const std::string large = pty.take_output();
  EXPECT_NE(large.find("ORBIX TITLE"), std::string::npos);
  EXPECT_NE(large.find("\u2550"), std::string::npos);
}

TEST(TerminalRenderer, WithoutUtf8TheFrameHasPlainStandIns) {
  PtyTerminal pty("xterm-256color", "C");
  ASSERT_TRUE(pty.open());
  render_screen(*pty.renderer, console_like_screen());
  const std::string out = pty.take_output();
  EXPECT_NE(out.find("ORBIX TITLE"), std::string::npos);
  EXPECT_NE(out.find('='), std::string::npos);
  EXPECT_EQ(out.find("\xe2\x95\x90"), std::string::npos);
}

}  // namespace
}  // namespace orbix
