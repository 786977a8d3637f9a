// PETSCII to ASCII text conversion: the byte table, line wrapping and progress counting.
#include "petconv/petconv.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orbix {
namespace {

// What an input byte does to the output line.
enum class ByteKind : std::uint8_t {
    character,  // written as its table value, counts one column
    space,      // a blank, or a line end once the line is past the wrap column
    line_end,   // CR LF, starts a new line
};

struct ByteEntry {
    std::uint8_t value;
    ByteKind kind;
};

// The 256-entry conversion table: the two PETSCII letter ranges swap case, 0xA0 (shifted
// space) counts as a space, 0x0D is the line end, every other byte is copied unchanged.
constexpr std::array<ByteEntry, 256> make_byte_table() {
    std::array<ByteEntry, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = {static_cast<std::uint8_t>(c), ByteKind::character};
    }
    for (int c = 0xC1; c <= 0xDA; ++c) {
        table[c].value = static_cast<std::uint8_t>(c - 0x80);  // upper case "A".."Z"
    }
    for (int c = 0x41; c <= 0x5A; ++c) {
        table[c].value = static_cast<std::uint8_t>(c + 0x20);  // lower case "a".."z"
    }
    table[0x20] = {0x20, ByteKind::space};
    table[0xA0] = {0x20, ByteKind::space};
    table[0x0D] = {0x0D, ByteKind::line_end};
    return table;
}

constexpr std::array<ByteEntry, 256> byte_table = make_byte_table();

inline std::uint8_t* put_line_end(std::uint8_t* out) {
    out[0] = 0x0D;
    out[1] = 0x0A;
    return out + 2;
}

// One input byte through the table, the wrap column and the hard line length.
inline void convert_byte(std::uint8_t c, std::uint8_t*& o, int& column) {
    const ByteEntry e = byte_table[c];
    switch (e.kind) {
        case ByteKind::character:
            *o++ = e.value;
            ++column;
            break;
        case ByteKind::space:
            if (column > wrap_column) {
                o = put_line_end(o);
                column = 0;
            } else {
                *o++ = 0x20;
                ++column;
            }
            break;
        case ByteKind::line_end:
            o = put_line_end(o);
            column = 0;
            break;
    }
    if (column == hard_line_length) {
        o = put_line_end(o);
        column = 0;
    }
}

#if defined(__SSE2__)
constexpr std::size_t block_size = 16;

// The table applied to 16 bytes at once: the letter ranges swap case, 0xA0 becomes a blank.
inline __m128i map_block(__m128i x) {
    const __m128i from_lower = _mm_sub_epi8(x, _mm_set1_epi8(0x41));
    const __m128i from_upper = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(0xC1)));
    const __m128i last = _mm_set1_epi8(25);
    const __m128i is_lower = _mm_cmpeq_epi8(_mm_min_epu8(from_lower, last), from_lower);
    const __m128i is_upper = _mm_cmpeq_epi8(_mm_min_epu8(from_upper, last), from_upper);
    const __m128i is_shifted_space = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xA0)));
    const __m128i add = _mm_and_si128(is_lower, _mm_set1_epi8(0x20));
    const __m128i sub = _mm_and_si128(_mm_or_si128(is_upper, is_shifted_space),
                                      _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_sub_epi8(_mm_add_epi8(x, add), sub);
}

// Converts whole 16-byte blocks while the line state allows, taking the plain bytes of a
// block at once and passing each CR, line-ending blank and hard line end to convert_byte.
// Returns the number of input bytes consumed. Every store stays within the caller's bound:
// output written so far is at most three times the input consumed, and a block is only
// read when 16 more input bytes remain.
inline std::size_t convert_blocks(const std::uint8_t* in, std::size_t n, std::uint8_t*& o,
                                  int& column) {
    std::size_t i = 0;
    while (i + block_size <= n) {
        // Early in a line, two blocks without a CR are plain text.
        if (column + 2 * static_cast<int>(block_size) <= wrap_column + 1 &&
            i + 2 * block_size <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i b =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + block_size));
            const __m128i cr = _mm_set1_epi8(0x0D);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(b, cr))) ==
                0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), map_block(a));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + block_size), map_block(b));
                o += 2 * block_size;
                column += 2 * static_cast<int>(block_size);
                i += 2 * block_size;
                continue;
            }
        }
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const unsigned cr = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x0D))));
        const __m128i blank = _mm_or_si128(
            _mm_cmpeq_epi8(x, _mm_set1_epi8(0x20)),
            _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xA0))));
        unsigned stops = cr;
        // A blank at block position j ends the line when column + j > wrap_column.
        const int first_wrapping = wrap_column + 1 - column;
        if (first_wrapping < static_cast<int>(block_size)) {
            const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(blank));
            stops |= first_wrapping <= 0 ? spaces : spaces & (~0u << first_wrapping);
        }
        std::size_t take = stops == 0 ? block_size
                                      : static_cast<std::size_t>(__builtin_ctz(stops));
        const auto room = static_cast<std::size_t>(hard_line_length - column);
        if (take > room) {
            take = room;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), map_block(x));
        o += take;
        column += static_cast<int>(take);
        i += take;
        if (column == hard_line_length) {
            o = put_line_end(o);
            column = 0;
        } else if (take < block_size) {
            convert_byte(in[i], o, column);
            ++i;
        }
    }
    return i;
}
#endif

}  // namespace

std::size_t convert_chunk(ConverterState& state, const std::uint8_t* in, std::size_t n,
                          std::uint8_t* out, std::size_t& dots) {
    std::uint8_t* o = out;
    int column = state.column;
    std::size_t i = 0;
#if defined(__SSE2__)
    i = convert_blocks(in, n, o, column);
#endif
    for (; i < n; ++i) {
        convert_byte(in[i], o, column);
    }
    state.column = column;

    // One dot each time the count of bytes since the last dot exceeds the interval.
    const std::size_t counted = static_cast<std::size_t>(state.progress) + n;
    dots += counted / (progress_interval + 1);
    state.progress = static_cast<int>(counted % (progress_interval + 1));
    return static_cast<std::size_t>(o - out);
}

std::string convert_text(std::string_view petscii, std::size_t* dots) {
    ConverterState state;
    std::string out(petscii.size() * max_output_per_byte, '\0');
    std::size_t dot_count = 0;
    const std::size_t written =
        convert_chunk(state, reinterpret_cast<const std::uint8_t*>(petscii.data()),
                      petscii.size(), reinterpret_cast<std::uint8_t*>(out.data()), dot_count);
    out.resize(written);
    if (dots != nullptr) {
        *dots = dot_count;
    }
    return out;
}

std::optional<FileNames> parse_command_line(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    line.remove_prefix(start);
    const std::size_t blank = line.find(' ');
    FileNames names;
    names.input_name = std::string(line.substr(0, blank));
    std::string_view rest = blank == std::string_view::npos ? std::string_view{}
                                                            : line.substr(blank);
    const std::size_t last = rest.find_last_not_of(' ');
    rest = last == std::string_view::npos ? std::string_view{} : rest.substr(0, last + 1);
    const std::size_t first = rest.find_first_not_of(' ');
    rest = first == std::string_view::npos ? std::string_view{} : rest.substr(first);
    names.output_name = std::string(rest);
    if (names.input_name.empty() || names.output_name.empty()) {
        return std::nullopt;
    }
    return names;
}

std::string join_arguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

}  // namespace orbix
