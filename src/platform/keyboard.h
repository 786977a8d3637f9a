// The operator's keyboard: one key at a time, without waiting, with extended keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace orbix {

// A key as the PC BIOS reports it: an ASCII code, or for an extended key code 0
// and a scan code.
struct Key {
  uint8_t ascii = 0;
  uint8_t scan = 0;  // set for extended keys (ascii == 0)
  bool extended() const { return ascii == 0; }
  bool operator==(const Key&) const = default;
};

// Scan codes of the extended keys the server knows.
inline constexpr uint8_t scan_f1 = 59;   // F1..F7 are 59..65
inline constexpr uint8_t scan_f7 = 65;
inline constexpr uint8_t scan_up = 72;
inline constexpr uint8_t scan_down = 80;
inline constexpr uint8_t scan_left = 75;
inline constexpr uint8_t scan_right = 77;
inline constexpr uint8_t scan_page_up = 73;
inline constexpr uint8_t scan_page_down = 81;
inline constexpr uint8_t scan_home = 71;
inline constexpr uint8_t scan_end = 79;
inline constexpr uint8_t scan_alt_a = 30;  // the background hot key
inline constexpr uint8_t key_enter = 13;
inline constexpr uint8_t key_escape = 27;

inline Key ascii_key(uint8_t c) { return Key{c, 0}; }
inline Key extended_key(uint8_t scan) { return Key{0, scan}; }

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // One key if one is waiting, without waiting.
  virtual std::optional<Key> read_key() = 0;
  // Waits for one key. A keyboard that has none to give (headless) answers Enter.
  virtual Key wait_key() = 0;
  // The same, but waits at most `limit`: nothing when no key came in time.
  virtual std::optional<Key> wait_key_for(std::chrono::milliseconds /*limit*/) { return wait_key(); }
};

// Terminal keyboard (raw mode on standard input; ESC sequences for F1..F7, cursor
// keys and ESC a for Alt+A). The terminal is restored when it is destroyed.
std::unique_ptr<Keyboard> make_terminal_keyboard();
// No keyboard: never a key; wait_key answers Enter.
std::unique_ptr<Keyboard> make_no_keyboard();

// Scripted keys for tests. read_key hands out the queue; an empty queue gives
// nothing (wait_key then answers Enter).
class ScriptedKeyboard : public Keyboard {
 public:
  std::deque<std::optional<Key>> keys;  // an empty optional is a read that finds no key
  uint64_t reads = 0;
  void type(const std::string& text) {
    for (char c : text) keys.push_back(ascii_key(static_cast<uint8_t>(c)));
  }
  std::optional<Key> read_key() override {
    ++reads;
    if (keys.empty()) return std::nullopt;
    auto k = keys.front();
    keys.pop_front();
    return k;
  }
  Key wait_key() override {
    while (!keys.empty()) {
      auto k = keys.front();
      keys.pop_front();
      if (k) return *k;
    }
    return ascii_key(key_enter);
  }
};

}  // namespace orbix
