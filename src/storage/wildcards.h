// Commodore wildcard patterns: "*" and "?" compiled into tokens with gaps, and pattern lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbix {

// A gap in front of a token (or at the end of a pattern):
//   0       the character follows directly
//   n > 0   exactly n characters come first
//   -1      any number of characters (zero or more)
//   -(1+m)  at least m characters (m >= 1)
struct PatternToken {
  int gap = 0;
  char character = 0;
};

// A compiled pattern: any number of tokens (no fixed table) and a trailing gap.
struct CompiledPattern {
  std::vector<PatternToken> tokens;
  int trailing_gap = 0;
};

// At most this many comma-separated patterns of a list are used.
inline constexpr int max_patterns = 16;

CompiledPattern compile_pattern(std::string_view pattern);

// Matches without going back: a variable gap takes the first matching character,
// so "*AB" does not match "AAB". Comparison is exact (case matters).
bool match_compiled(const CompiledPattern& pattern, std::string_view name);

// -1 when one of the comma-separated patterns matches `name` (an empty list
// matches every name), 0 otherwise.
int match_patterns(std::string_view patterns, std::string_view name);

}  // namespace orbix
