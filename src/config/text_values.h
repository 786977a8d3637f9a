// Reading numbers and keys from the lines of the server's text files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbix {

// The value of the leading hexadecimal digits (none: 0).
uint32_t hex_value(std::string_view text);
// The numeric value of a text as every file reader takes it: leading blanks
// skipped, then "&H" and hexadecimal digits, or decimal digits (with a sign);
// reading stops at the first other character; no digits give 0.
int64_t numeric_value(std::string_view text);
// Decimal only (the same without "&H").
int64_t decimal_value(std::string_view text);
std::string upper_case(std::string_view text);
// Without blanks (spaces and tabs) at both ends.
std::string trim_blanks(std::string_view text);

// The character a zero byte of a name is shown as: a text the client prints
// ends at its first zero byte, so none may stay inside one.
inline constexpr char shown_zero_byte = '?';
// `text` with every zero byte replaced by `shown_zero_byte`.
std::string without_zero_bytes(std::string_view text);

}  // namespace orbix
