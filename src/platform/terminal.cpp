// The operator's terminal: raw key input on standard input, handed back for a shell and at the end.
#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace orbix {

namespace {

std::mutex terminal_mutex;
struct termios saved_settings;
volatile sig_atomic_t settings_saved = 0;
volatile sig_atomic_t raw_active = 0;
bool exit_handler_installed = false;
std::vector<TerminalHook> hooks;
volatile sig_atomic_t resized = 0;
bool resize_watched = false;
TerminalWaitHook wait_hook = nullptr;

void note_resize(int) { resized = 1; }

void restore_now() {
  if (settings_saved && raw_active) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    raw_active = 0;
  }
}

void restore_at_exit() { restore_now(); }

void restore_on_signal(int sig) {
  restore_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_handlers() {
  if (exit_handler_installed) return;
  exit_handler_installed = true;
  std::atexit(restore_at_exit);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_DFL) continue;  // someone else handles it
    struct sigaction action {};
    action.sa_handler = restore_on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

// The registered hooks, copied so that they run without the lock (they call
// terminal functions that take it).
std::vector<TerminalHook> hooks_now() {
  std::lock_guard<std::mutex> lock(terminal_mutex);
  return hooks;
}

}  // namespace

bool terminal_enter_raw() {
  std::lock_guard<std::mutex> lock(terminal_mutex);
  if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
  if (raw_active) return true;
  if (!settings_saved) {
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return false;
    settings_saved = 1;
  }
  install_handlers();
  struct termios raw = saved_settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
#ifdef VSUSP
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // a stopped server would leave the terminal raw
#endif
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  raw_active = 1;
  return true;
}

void terminal_restore() {
  std::lock_guard<std::mutex> lock(terminal_mutex);
  restore_now();
}

bool terminal_is_raw() { return raw_active != 0; }

bool terminal_in_foreground() { return !isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void add_terminal_hook(TerminalHook hook) {
  std::lock_guard<std::mutex> lock(terminal_mutex);
  if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void remove_terminal_hook(TerminalHook hook) {
  std::lock_guard<std::mutex> lock(terminal_mutex);
  hooks.erase(std::remove(hooks.begin(), hooks.end(), hook), hooks.end());
}

void terminal_suspend() {
  const std::vector<TerminalHook> copy = hooks_now();
  for (auto it = copy.rbegin(); it != copy.rend(); ++it) (*it)(true);
}

void terminal_resume() {
  for (auto hook : hooks_now()) hook(false);
}

void terminal_watch_resize() {
  std::lock_guard<std::mutex> lock(terminal_mutex);
  if (resize_watched) return;
  resize_watched = true;
  struct sigaction action {};
  action.sa_handler = note_resize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

bool terminal_resize_pending() { return resized != 0; }

bool terminal_take_resize() {
  if (!resized) return false;
  resized = 0;
  return true;
}

void set_terminal_wait_hook(TerminalWaitHook hook) {
  std::lock_guard<std::mutex> lock(terminal_mutex);
  wait_hook = hook;
}

void terminal_run_wait_hook() {
  TerminalWaitHook hook;
  {
    std::lock_guard<std::mutex> lock(terminal_mutex);
    hook = wait_hook;
  }
  if (hook) hook();
}

}  // namespace orbix
