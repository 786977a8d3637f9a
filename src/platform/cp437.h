// Code page 437: the PC character set of the console, to and from Unicode.
#pragma once

#include <cstdint>
#include <optional>

namespace orbix {

// The Unicode character a code page 437 byte shows (control bytes as their glyphs).
char32_t cp437_to_unicode(uint8_t byte);
// The code page 437 byte for a Unicode character, if the code page has it.
std::optional<uint8_t> unicode_to_cp437(char32_t c);

}  // namespace orbix
