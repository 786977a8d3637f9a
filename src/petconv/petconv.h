// PETSCII to ASCII text conversion: the byte table, line wrapping and progress counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbix {

// A space that arrives when more than this many characters are on the line ends the line.
constexpr int wrap_column = 70;
// A line that reaches this many characters is ended unconditionally.
constexpr int hard_line_length = 80;
// A progress dot is printed each time more than this many input bytes have passed.
constexpr int progress_interval = 1024;

// The most output bytes a single input byte can produce (a character plus a forced CR LF).
constexpr std::size_t max_output_per_byte = 3;

// State carried from one chunk of input to the next.
struct ConverterState {
    int column = 0;    // characters written on the current output line (0..79)
    int progress = 0;  // input bytes since the last progress dot
};

// Converts n input bytes into out, which must hold at least n * max_output_per_byte bytes.
// Returns the number of bytes written to out and adds the progress dots that became due to
// dots.
std::size_t convert_chunk(ConverterState& state, const std::uint8_t* in, std::size_t n,
                          std::uint8_t* out, std::size_t& dots);

// Convenience for small inputs: the whole conversion of text from a fresh state.
std::string convert_text(std::string_view petscii, std::size_t* dots = nullptr);

// The input and output names taken from the converter's command line.
struct FileNames {
    std::string input_name;
    std::string output_name;
};

// Splits a command line: the first word is the input name, the rest (trimmed of blanks) is
// the output name. No value means a usage error (an empty line or a missing name).
std::optional<FileNames> parse_command_line(std::string_view line);

// Joins program arguments with single blanks into one command line.
std::string join_arguments(int argc, const char* const* argv);

}  // namespace orbix
