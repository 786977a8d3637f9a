// The texts the monitor's translators send to the client.
#pragma once

#include <cstdint>
#include <string_view>

namespace orbix {

// Answers of the assembler (each printed after a CR).
inline constexpr std::string_view bad_mode_text = "? BAD MODE";
inline constexpr std::string_view unavailable_mode_text = "? UNAVAILABLE MODE OR BAD OPCODE";

// The disassembler's line: the instruction field, then a bookmark in light grey.
inline constexpr size_t instruction_field_width = 15;
inline constexpr char bookmark_colour = static_cast<char>(0x9B);  // the client's light grey
inline constexpr std::string_view data_mnemonic = "BYT";
inline constexpr int max_data_run = 8;

}  // namespace orbix
