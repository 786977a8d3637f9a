// Upper-case hexadecimal text and digit reading (the monitor, the virtual client, the text-file readers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbix {

inline std::string hex_digits(unsigned value, int width) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = digits[value & 15];
  return text;
}
inline std::string hex_byte(uint8_t value) { return hex_digits(value, 2); }
inline std::string hex_word(uint16_t value) { return hex_digits(value, 4); }

// The value of one hexadecimal digit (either case), -1 for any other character.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace orbix
