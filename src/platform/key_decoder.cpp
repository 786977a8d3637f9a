// Terminal bytes into PC keys: ESC sequences for function and cursor keys, ESC + letter for Alt, UTF-8 to code page 437.
#include "platform/key_decoder.h"

#include <cstdlib>

#include "platform/cp437.h"

namespace orbix {

namespace {

constexpr char esc = 0x1B;
constexpr size_t longest_sequence = 16;
constexpr uint8_t scan_insert = 82, scan_delete = 83, scan_shift_tab = 15;

// A PC key for a byte typed on its own.
Key plain_key(uint8_t byte) {
  if (byte == 0x7F) return ascii_key(8);  // the terminal's backspace
  if (byte == '\n') return ascii_key(key_enter);
  return ascii_key(byte);
}

uint8_t utf8_length(uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Keys named by the last letter of "ESC [ ..." or "ESC O ...".
uint8_t scan_of_final(char final) {
  switch (final) {
    case 'A': return scan_up;
    case 'B': return scan_down;
    case 'C': return scan_right;
    case 'D': return scan_left;
    case 'H': return scan_home;
    case 'F': return scan_end;
    case 'P': return scan_f1;
    case 'Q': return scan_f1 + 1;
    case 'R': return scan_f1 + 2;
    case 'S': return scan_f1 + 3;
    case 'Z': return scan_shift_tab;
    default: return 0;
  }
}

// Keys of "ESC [ n ~".
uint8_t scan_of_tilde(int n) {
  switch (n) {
    case 1: case 7: return scan_home;
    case 2: return scan_insert;
    case 3: return scan_delete;
    case 4: case 8: return scan_end;
    case 5: return scan_page_up;
    case 6: return scan_page_down;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(scan_f1 + (n - 11));
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(scan_f1 + 5 + (n - 17));
    default: return 0;
  }
}

void emit_scan(KeyDecoder& d, uint8_t scan) {
  if (scan) d.keys.push_back(extended_key(scan));
}

// A whole "ESC [ ... final" sequence in d.pending.
void finish_csi(KeyDecoder& d) {
  const std::string& p = d.pending;
  const char final = p.back();
  if (p.size() == 4 && p[2] == '[') {  // the Linux console's "ESC [ [ A" .. "ESC [ [ E" for F1..F5
    if (final >= 'A' && final <= 'E') emit_scan(d, static_cast<uint8_t>(scan_f1 + (final - 'A')));
  } else if (final == '~') {
    emit_scan(d, scan_of_tilde(std::atoi(p.c_str() + 2)));
  } else {
    emit_scan(d, scan_of_final(final));  // modifiers ("ESC [ 1 ; 5 A") are ignored
  }
  d.pending.clear();
}

void feed_escape(KeyDecoder& d, uint8_t byte) {
  std::string& p = d.pending;
  if (p.size() == 1) {
    if (byte == '[' || byte == 'O') {
      p += static_cast<char>(byte);
      return;
    }
    p.clear();
    if (byte == static_cast<uint8_t>(esc)) {  // ESC ESC: the first was a key of its own
      d.keys.push_back(ascii_key(key_escape));
      p = esc;
      return;
    }
    if (const uint8_t scan = alt_scan_code(static_cast<char>(byte))) {
      d.keys.push_back(extended_key(scan));
      return;
    }
    d.keys.push_back(ascii_key(key_escape));
    key_decoder_feed(d, byte);
    return;
  }
  if (p[1] == 'O') {
    emit_scan(d, scan_of_final(static_cast<char>(byte)));
    p.clear();
    return;
  }
  // "ESC [": parameters and intermediates, then one final byte.
  p += static_cast<char>(byte);
  const bool linux_function = p.size() == 3 && byte == '[';
  if (linux_function) return;
  if (byte >= 0x40 && byte <= 0x7E) {
    finish_csi(d);
  } else if (byte < 0x20 || byte > 0x3F) {
    p.clear();  // not a sequence we know: dropped
  } else if (p.size() > longest_sequence) {
    p.clear();
    d.discarding = true;
  }
}

void feed_utf8(KeyDecoder& d, uint8_t byte) {
  std::string& p = d.pending;
  if ((byte & 0xC0) != 0x80) {  // broken: drop what was there, start again
    p.clear();
    key_decoder_feed(d, byte);
    return;
  }
  p += static_cast<char>(byte);
  const uint8_t lead = static_cast<uint8_t>(p[0]);
  const size_t length = utf8_length(lead);
  if (p.size() < length) return;
  char32_t c = lead & (0x7F >> length);
  for (size_t i = 1; i < p.size(); ++i) c = (c << 6) | (static_cast<uint8_t>(p[i]) & 0x3F);
  p.clear();
  if (const auto b = unicode_to_cp437(c)) d.keys.push_back(ascii_key(*b));
}

}  // namespace

uint8_t alt_scan_code(char letter) {
  static constexpr uint8_t scans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (letter >= 'a' && letter <= 'z') return scans[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return scans[letter - 'A'];
  return 0;
}

void key_decoder_feed(KeyDecoder& d, uint8_t byte) {
  if (d.discarding) {
    if (byte >= 0x20 && byte <= 0x7E) {
      d.discarding = byte <= 0x3F;  // parameters go on; a final byte ends the sequence
      return;
    }
    d.discarding = false;
  }
  if (!d.pending.empty()) {
    if (d.pending[0] == esc) feed_escape(d, byte);
    else feed_utf8(d, byte);
    return;
  }
  if (byte == static_cast<uint8_t>(esc)) {
    d.pending = esc;
  } else if (byte < 0x80) {
    d.keys.push_back(plain_key(byte));
  } else if (utf8_length(byte)) {
    d.pending = static_cast<char>(byte);
  }  // a stray continuation byte is dropped
}

void key_decoder_flush(KeyDecoder& d) {
  d.discarding = false;
  if (d.pending.empty()) return;
  const std::string p = d.pending;
  d.pending.clear();
  if (p[0] != esc) return;  // an unfinished UTF-8 character
  d.keys.push_back(ascii_key(key_escape));
  for (size_t i = 1; i < p.size(); ++i) d.keys.push_back(plain_key(static_cast<uint8_t>(p[i])));
}

std::optional<Key> key_decoder_take(KeyDecoder& d) {
  if (d.keys.empty()) return std::nullopt;
  const Key k = d.keys.front();
  d.keys.pop_front();
  return k;
}

}  // namespace orbix
