// The C64's three system ROMs, read from a directory the user names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbix::c64 {

inline constexpr size_t kernal_rom_size = 8192;   // $E000-$FFFF
inline constexpr size_t basic_rom_size = 8192;    // $A000-$BFFF
inline constexpr size_t chargen_rom_size = 4096;  // character ROM, $D000-$DFFF when banked in

struct SystemRoms {
  std::vector<uint8_t> kernal, basic, chargen;
};

// Reads the ROMs from `dir`. Each is found by its role name, "kernal", "basic" or
// "chargen" (letters in any case): a file named exactly so, or so followed by
// ".", "_" or "-" and anything ("kernal.rom", "basic_generic.rom",
// "chargen-901225-01.bin"). Throws std::runtime_error with a clear text when the
// directory cannot be read, a ROM is missing, two files match one role, or a
// file does not have the ROM's size.
SystemRoms load_system_roms(const std::string& dir);

}  // namespace orbix::c64
