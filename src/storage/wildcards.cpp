// Commodore wildcard patterns: compiling to tokens and gaps, and matching without backtracking.
#include "storage/wildcards.h"

namespace orbix {

CompiledPattern compile_pattern(std::string_view pattern) {
  CompiledPattern compiled;
  int gap = 0;
  for (char c : pattern) {
    if (c == '*') {
      if (gap == 0) {
        gap = -1;
      } else if (gap > 0) {
        gap = -(1 + gap);
      }
    } else if (c == '?') {
      gap = gap == -1 ? -2 : gap + 1;
    } else {
      compiled.tokens.push_back(PatternToken{gap, c});
      gap = 0;
    }
  }
  compiled.trailing_gap = gap;
  return compiled;
}

bool match_compiled(const CompiledPattern& pattern, std::string_view name) {
  // Positions are 1-based: p is the position of the last character taken.
  const long length = static_cast<long>(name.size());
  long p = 0;
  for (const PatternToken& token : pattern.tokens) {
    ++p;
    if (token.gap > 0) p += token.gap;
    if (token.gap < -1) p += -token.gap - 1;
    for (;;) {
      if (p >= 1 && p <= length && name[static_cast<size_t>(p - 1)] == token.character) break;
      if (token.gap >= 0) return false;
      if (p >= length) return false;
      ++p;
    }
  }
  const int t = pattern.trailing_gap;
  if (t >= 0) return p + t == length;
  if (t == -1) return true;
  return length - p >= -t - 1;
}

int match_patterns(std::string_view patterns, std::string_view name) {
  if (patterns.empty()) return -1;
  size_t start = 0;
  for (int count = 0; count < max_patterns; ++count) {
    size_t comma = patterns.find(',', start);
    std::string_view pattern =
        patterns.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (match_compiled(compile_pattern(pattern), name)) return -1;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return 0;
}

}  // namespace orbix
