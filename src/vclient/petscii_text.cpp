// Conversion of names, keys and screen output between the user's ASCII and the client's PETSCII.
#include "vclient/petscii_text.h"

#include <cctype>

#include "services/hex_text.h"

namespace orbix::vc {

namespace {

constexpr unsigned char petscii_delete = 20;

}  // namespace

std::optional<std::string> petscii_from_user(std::string_view text, bool key_escapes) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const char e = text[++i];
    if (e == '\\') {
      out.push_back('\\');
    } else if (e == 'x' || e == 'X') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int h = hex_digit_value(text[i + 1]), l = hex_digit_value(text[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      out.push_back(static_cast<char>(h * 16 + l));
      i += 2;
    } else if (key_escapes && (e == 'r' || e == 'n')) {
      out.push_back('\r');
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string ascii_from_petscii(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == 13) {
      out.push_back('\n');
    } else if (c == petscii_delete) {
      // The screen editor takes back the character before the cursor.
      if (!out.empty() && out.back() != '\n') out.pop_back();
    } else if (c >= 0x20 && c <= 0x5F) {
      out.push_back(c == 0x5C ? '\\' : static_cast<char>(c));
    } else if ((c >= 0x61 && c <= 0x7A) || (c >= 0xC1 && c <= 0xDA)) {
      // Shifted letters are other characters than the plain ones (a name made of
      // them is not the name typed in plain letters): in lower case, the other
      // case, as the C64's lower-case set tells them apart.
      out.push_back(static_cast<char>('a' + (c & 0x1F) - 1));
    } else if (c == 0xA0) {
      out.push_back(' ');
    } else if (c < 0x20 || (c >= 0x80 && c < 0xA0)) {
      // colour, cursor and other control codes
    } else {
      out.push_back('.');
    }
  }
  return out;
}

}  // namespace orbix::vc
