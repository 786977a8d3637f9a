// Reading numbers and keys from the lines of the server's text files.
#include "config/text_values.h"

#include <algorithm>
#include <cctype>

#include "services/hex_text.h"

namespace orbix {

namespace {

constexpr int64_t value_limit = INT64_C(1) << 40;  // far beyond any field; stops overflow

size_t skip_blanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

int64_t signed_decimal(std::string_view text, size_t i) {
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    if (v < value_limit) v = v * 10 + (text[i] - '0');
  return negative ? -v : v;
}

}  // namespace

uint32_t hex_value(std::string_view text) {
  uint64_t v = 0;
  for (char c : text) {
    const int d = hex_digit_value(c);
    if (d < 0) break;
    v = (v << 4 | static_cast<uint64_t>(d)) & 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

int64_t numeric_value(std::string_view text) {
  const size_t i = skip_blanks(text);
  if (text.size() >= i + 2 && text[i] == '&' && (text[i + 1] == 'H' || text[i + 1] == 'h'))
    return hex_value(text.substr(i + 2));
  return signed_decimal(text, i);
}

int64_t decimal_value(std::string_view text) { return signed_decimal(text, skip_blanks(text)); }

std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string trim_blanks(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return std::string(text.substr(first, last - first));
}

std::string without_zero_bytes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\0', shown_zero_byte);
  return out;
}

}  // namespace orbix
