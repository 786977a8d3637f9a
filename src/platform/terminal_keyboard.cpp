// The operator's keyboard on a terminal (raw standard input), and the absent keyboard.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace orbix {

namespace {

// How long the rest of an ESC sequence may take before the ESC counts as a key.
constexpr int sequence_wait_ms = 30;
// How often a wait for a key wakes to let the display follow the terminal.
constexpr int wait_wake_ms = 100;

bool terminal_handed_over = false;  // the terminal is handed to a shell

void keyboard_terminal_hook(bool suspend) {
  terminal_handed_over = suspend;
  if (suspend) terminal_restore();
  else terminal_enter_raw();
}

class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard() {
    terminal_enter_raw();
    add_terminal_hook(keyboard_terminal_hook);
  }
  ~TerminalKeyboard() override {
    remove_terminal_hook(keyboard_terminal_hook);
    terminal_restore();
  }

  std::optional<Key> read_key() override {
    if (decoder_.keys.empty()) {
      pump(0);
      if (key_decoder_waiting(decoder_)) {
        pump(sequence_wait_ms);
        if (key_decoder_waiting(decoder_)) key_decoder_flush(decoder_);
      }
    }
    return key_decoder_take(decoder_);
  }

  Key wait_key() override {
    for (;;)
      if (auto k = wait_key_for(std::chrono::milliseconds(-1))) return *k;
  }

  // A negative limit waits without one.
  std::optional<Key> wait_key_for(std::chrono::milliseconds limit) override {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto k = read_key()) return k;
      if (end_of_input_) return ascii_key(key_enter);
      terminal_run_wait_hook();
      int wait_ms = -1;
      if (limit.count() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        wait_ms = static_cast<int>(left.count());
      }
      if (!terminal_in_foreground()) {
        // The keys wait until the server is in the foreground.
        ::poll(nullptr, 0, wait_ms < 0 ? 50 : std::min(wait_ms, 50));
        continue;
      }
      pollfd p{STDIN_FILENO, POLLIN, 0};
      // Woken at least every wait_wake_ms, so the wait hook (a resized terminal) runs.
      ::poll(&p, 1, wait_ms < 0 ? wait_wake_ms : std::min(wait_ms, wait_wake_ms));
    }
  }

 private:
  // Reads what standard input has (waiting up to `timeout_ms` for the first byte).
  void pump(int timeout_ms) {
    if (end_of_input_) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return;
    // A server in the background of its shell must not read the terminal (it
    // would be stopped); brought to the foreground, it takes the keys again.
    if (!terminal_in_foreground()) return;
    if (!terminal_handed_over && !terminal_is_raw()) terminal_enter_raw();
    uint8_t buffer[64];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      end_of_input_ = true;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) key_decoder_feed(decoder_, buffer[i]);
  }

  KeyDecoder decoder_;
  bool end_of_input_ = false;
};

class NoKeyboard final : public Keyboard {
 public:
  std::optional<Key> read_key() override { return std::nullopt; }
  Key wait_key() override { return ascii_key(key_enter); }
};

}  // namespace

std::unique_ptr<Keyboard> make_terminal_keyboard() { return std::make_unique<TerminalKeyboard>(); }
std::unique_ptr<Keyboard> make_no_keyboard() { return std::make_unique<NoKeyboard>(); }

}  // namespace orbix
