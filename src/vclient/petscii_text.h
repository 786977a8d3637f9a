// Text between the user and the virtual client: names and keys typed as PETSCII, screen output shown as ASCII.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbix::vc {

// A text from the command line as the client sends it in its power-on character
// set: ASCII letters as 0x41..0x5A ("hello" and "HELLO" are one name), "\xNN" any
// byte, "\\" a backslash; with `key_escapes` also "\r" RETURN and "\n" RETURN.
// Nothing when an escape is malformed.
std::optional<std::string> petscii_from_user(std::string_view text, bool key_escapes = false);

// PETSCII as plain ASCII, as the client's screen shows it: RETURN as a new line,
// plain letters as capitals and shifted ones (0x61..0x7A, 0xC1..0xDA) in lower
// case, DEL taking back the character before it on its line,
// colour and cursor codes left out, other unprintable bytes as ".".
std::string ascii_from_petscii(std::string_view text);

}  // namespace orbix::vc
