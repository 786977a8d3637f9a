// Tests of the PETSCII conversion table, line wrapping, progress dots and the command line.
#include "petconv/petconv.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace orbix {
namespace {

// n must not be negative, because the cast would turn it into an enormous length.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Input and expected text are std::string and not char pointers, since some cases contain zero
// bytes; those literals are built with an explicit length. The what text also serves as the source
// of the test name.
struct ConversionCase {
    const char* what;
    std::string input;
    std::string expected;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.what; }

class PetconvConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(PetconvConversion, ConvertsAsTheByteTableSays) {
    EXPECT_EQ(convert_text(GetParam().input), GetParam().expected) << GetParam().what;
}

// The lengths lie on both sides of two limits. Columns count from 0, so a blank after 70
// characters stands at column 70 and is kept, while after 71 it becomes the line end. The 80th
// character forces a line end by itself. Digits are used because they are copied unchanged.
const std::string line70 = repeat('1', 70);
const std::string line71 = repeat('1', 71);
const std::string line79 = repeat('1', 79);
const std::string line80 = repeat('1', 80);

// Literals such as "\xA0" "B" are split because a hex escape takes in as many hex digits as
// follow, and B is one. In the case of 70 digits, a blank and nine more, the blank counts: 70 + 1
// + 9 = 80 forces the line end before the 3. A CR directly after a forced line end still writes
// its own, which gives the empty line.
INSTANTIATE_TEST_SUITE_P(
    ByteTableAndLines, PetconvConversion,
    testing::Values(
        ConversionCase{"empty input", "", ""},
        ConversionCase{"unshifted letters become lower case", "\x48\x45\x4C\x4C\x4F", "hello"},
        ConversionCase{"shifted letters become upper case", "\xC8\xC5\xCC\xCC\xCF", "HELLO"},
        ConversionCase{"ends of both letter ranges", "\x41\x5A\xC1\xDA", "azAZ"},
        ConversionCase{"neighbours of the letter ranges are copied", "\x40\x5B\xC0\xDB\x61\x7A",
                       "\x40\x5B\xC0\xDB\x61\x7A"},
        ConversionCase{"graphics and control codes are copied", std::string("\x00\x01\x93\xFF", 4),
                       std::string("\x00\x01\x93\xFF", 4)},
        ConversionCase{"shifted space is a blank", "A\xA0" "B", "a b"},
        ConversionCase{"CR becomes CR LF", "A\x0D" "B", "a\r\nb"},
        ConversionCase{"lone LF is copied", "A\x0A" "B", "a\nb"},
        ConversionCase{"90 characters without a blank: line end after the 80th",
                       repeat('1', 90), line80 + "\r\n" + repeat('1', 10)},
        ConversionCase{"exactly 80 characters end with a line end", line80, line80 + "\r\n"},
        ConversionCase{"blank at column 70 is written", line70 + " A", line70 + " a"},
        ConversionCase{"blank at column 71 ends the line", line71 + " A", line71 + "\r\na"},
        ConversionCase{"shifted space at column 71 ends the line", line71 + "\xA0" "A",
                       line71 + "\r\na"},
        ConversionCase{"blanks count towards the hard line length",
                       line70 + " " + repeat('2', 9) + "3",
                       line70 + " " + repeat('2', 9) + "\r\n3"},
        ConversionCase{"CR resets the column", line79 + "\x0D" + line79,
                       line79 + "\r\n" + line79},
        ConversionCase{"LF counts as a character", line79 + "\x0A" "A",
                       line79 + "\n\r\na"},
        ConversionCase{"CR right after a forced line end gives an empty line",
                       line80 + "\x0D", line80 + "\r\n\r\n"}),
    [](const testing::TestParamInfo<ConversionCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != 0; ++p) {
            // GoogleTest accepts letters, digits and underscores in these names and requires them
            // to be unique, so two descriptions must differ in more than punctuation. The cast
            // keeps a negative char away from isalnum, where it would be undefined.
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST(PetconvProgress, OneDotPerMoreThan1024Bytes) {
    struct Case {
        std::size_t bytes;
        std::size_t dots;
    };
    // A dot is due for each 1025 bytes: 2049 / 1025 gives 1 and 2050 / 1025 gives 2.
    for (const Case c : {Case{0, 0}, Case{1024, 0}, Case{1025, 1}, Case{2049, 1}, Case{2050, 2},
                         Case{10250, 10}}) {
        // The odd starting value shows that convert_text sets the count instead of adding to it;
        // for empty input it must become 0.
        std::size_t dots = 99;
        convert_text(std::string(c.bytes, 'A'), &dots);
        EXPECT_EQ(dots, c.dots) << c.bytes << " bytes";
    }
}

// Converting in pieces must give the same output and dots as converting at once: the program
// feeds the converter one read buffer at a time. Pieces shorter than 16 bytes also go through
// the byte-at-a-time path only, so they check the faster path taken for longer input.
TEST(PetconvChunk, PiecesGiveTheSameResultAsTheWhole) {
    // A fixed seed makes the input the same on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // The literal is split before "1!" because the digit 1 would otherwise be read as part of the
    // escape \xDA.
    const std::string specials = "Zaz \xA0\x0D\x0A\xC1\xDA" "1!";
    // Percent of plain letters: long runs reach the hard line length, short ones wrap at
    // blanks, and the rest mix line ends and blanks at every position of a line.
    for (const unsigned letters : {97u, 85u, 50u}) {
        std::string input(20000, '\0');
        for (char& c : input) {
            c = rng() % 100 < letters ? 'A' : specials[rng() % specials.size()];
        }
        std::size_t whole_dots = 0;
        const std::string whole = convert_text(input, &whole_dots);

        // Sizes 1 and 7 stay below the 16 bytes of the faster path, 17 just exceeds it, 1025 is
        // one dot's worth of input, and 4099 spans many lines.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{17},
                                        std::size_t{1025}, std::size_t{4099}}) {
            // State, dots and output start afresh for each piece size but last through its whole
            // loop. The column and the progress towards the next dot have to carry over from one
            // piece to the next, or the wrapping and the count would depend on where the input was
            // cut.
            ConverterState state;
            std::size_t dots = 0;
            std::string out;
            // Sized for the worst case, in which each byte of a piece yields the maximum output.
            std::vector<std::uint8_t> buffer(piece * max_output_per_byte);
            for (std::size_t at = 0; at < input.size(); at += piece) {
                // 20000 is not a multiple of the larger sizes, so their last piece is shorter and
                // must not read past the input.
                const std::size_t n = std::min(piece, input.size() - at);
                const std::size_t w = convert_chunk(
                    state, reinterpret_cast<const std::uint8_t*>(input.data() + at), n,
                    buffer.data(), dots);
                out.append(reinterpret_cast<const char*>(buffer.data()), w);
            }
            EXPECT_EQ(out, whole) << letters << "% letters, pieces of " << piece;
            EXPECT_EQ(dots, whole_dots) << letters << "% letters, pieces of " << piece;
        }
    }
}

// Converts input from the given column one byte per call.
std::string convert_byte_at_a_time(const std::string& input, int start_column) {
    ConverterState state;
    state.column = start_column;
    std::size_t dots = 0;
    std::string out;
    std::uint8_t buffer[max_output_per_byte];
    for (const char c : input) {
        const auto byte = static_cast<std::uint8_t>(c);
        // The buffer is reused for each byte. Both arguments are evaluated before append runs, so
        // the converted bytes are in place when they are copied.
        out.append(reinterpret_cast<const char*>(buffer),
                   convert_chunk(state, &byte, 1, buffer, dots));
    }
    return out;
}

// Converts input from the given column in one call.
std::string convert_at_once(const std::string& input, int start_column) {
    ConverterState state;
    state.column = start_column;
    std::size_t dots = 0;
    std::vector<std::uint8_t> buffer(input.size() * max_output_per_byte);
    const std::size_t n = convert_chunk(
        state, reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), buffer.data(),
        dots);
    return std::string(reinterpret_cast<const char*>(buffer.data()), n);
}

TEST(PetconvChunk, EveryByteValueMatchesByteAtATime) {
    std::string input;
    // Three rounds let the byte values meet different columns, since the second and third begin
    // wherever the round before left the line.
    for (int repeat_count = 0; repeat_count < 3; ++repeat_count) {
        // The counter is an int because an eight-bit one would wrap to 0 and never reach 256.
        for (int c = 0; c < 256; ++c) {
            input += static_cast<char>(c);
        }
    }
    EXPECT_EQ(convert_at_once(input, 0), convert_byte_at_a_time(input, 0));
}

// A blank, shifted space or CR at every column, for a chunk of input that begins at every
// column of a line (the previous chunk may end anywhere in a line).
TEST(PetconvChunk, EveryColumnMatchesByteAtATime) {
    for (const char special : {'\x20', '\xA0', '\x0D'}) {
        for (int start = 0; start < hard_line_length; ++start) {
            // Going two past the line length also places the special byte just after a forced line
            // end.
            for (int before = 0; before <= hard_line_length + 2; ++before) {
                // The 100 letters behind the special byte are longer than a line, so a column left
                // wrong by it shows up as a misplaced line end later on.
                const std::string input = repeat('A', before) + special + repeat('\xC2', 100);
                // ASSERT ends the test at the first mismatch; one mistake could otherwise report
                // thousands of combinations.
                ASSERT_EQ(convert_at_once(input, start), convert_byte_at_a_time(input, start))
                    << "byte " << int(static_cast<unsigned char>(special)) << " start column "
                    << start << " after " << before << " letters";
            }
        }
    }
}

TEST(PetconvChunk, WorstCaseOutputFitsTheStatedBound) {
    // Every byte a character that completes a line: 1 + CR LF each.
    ConverterState state;
    state.column = hard_line_length - 1;
    const std::uint8_t in[1] = {'A'};
    std::uint8_t out[max_output_per_byte];
    std::size_t dots = 0;
    // Equality, not just a limit, is checked: the output is "a", CR and LF, so the bound is
    // actually reached and cannot be lowered.
    EXPECT_EQ(convert_chunk(state, in, 1, out, dots), max_output_per_byte);
    EXPECT_EQ(state.column, 0);
}

// For a line that is not valid the two names are placeholders and are not compared.
struct CommandLineCase {
    const char* line;
    bool valid;
    const char* input_name;
    const char* output_name;
};

TEST(PetconvCommandLine, SplitsInputWordFromTrimmedOutputName) {
    // The first word is the input name and the remainder is the output name. Blanks around the
    // names are dropped but those inside the output name stay, even double ones. A single word is
    // refused, because no output name is left.
    const CommandLineCase cases[] = {
        {"", false, "", ""},
        {"    ", false, "", ""},
        {"in.psc", false, "", ""},
        {"  in.psc   ", false, "", ""},
        {"in.psc out.asc", true, "in.psc", "out.asc"},
        {"   in.psc    out.asc   ", true, "in.psc", "out.asc"},
        {"in.psc my out file.asc", true, "in.psc", "my out file.asc"},
        {"in.psc  two  blanks.asc ", true, "in.psc", "two  blanks.asc"},
    };
    for (const CommandLineCase& c : cases) {
        const auto names = parse_command_line(c.line);
        // ASSERT stops here when validity differs, before any names are compared.
        ASSERT_EQ(names.has_value(), c.valid) << '"' << c.line << '"';
        if (names) {
            EXPECT_EQ(names->input_name, c.input_name) << '"' << c.line << '"';
            EXPECT_EQ(names->output_name, c.output_name) << '"' << c.line << '"';
        }
    }
}

TEST(PetconvCommandLine, JoinsWithSingleBlanks) {
    const char* argv[] = {"in.psc", "my", "out file.asc"};
    // An argument that contains a blank is joined without quotes, so the boundary is lost:
    // parse_command_line would take "my out file.asc" as the output name. With no arguments the
    // result is an empty line, which the parser refuses.
    EXPECT_EQ(join_arguments(3, argv), "in.psc my out file.asc");
    EXPECT_EQ(join_arguments(0, argv), "");
}

}  // namespace
}  // namespace orbix
