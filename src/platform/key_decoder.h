// Terminal bytes into PC keys: ESC sequences for function and cursor keys, ESC + letter for Alt, UTF-8 to code page 437.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/keyboard.h"

namespace orbix {

struct KeyDecoder {
  std::string pending;   // an unfinished ESC sequence or UTF-8 character
  std::deque<Key> keys;  // decoded, not yet taken
  bool discarding = false;  // inside a sequence too long to be a key: skipped to its end
};

void key_decoder_feed(KeyDecoder& d, uint8_t byte);
// No more bytes came in time: a lone ESC becomes the key ESC; an unfinished
// sequence is given as the keys it consists of; a broken UTF-8 character is dropped.
void key_decoder_flush(KeyDecoder& d);
// Whether bytes are waiting for the rest of their sequence.
inline bool key_decoder_waiting(const KeyDecoder& d) { return !d.pending.empty(); }
std::optional<Key> key_decoder_take(KeyDecoder& d);

// The scan code of Alt + a letter (either case); 0 for other characters.
uint8_t alt_scan_code(char letter);

}  // namespace orbix
