// Wildcard patterns and pattern lists against Commodore names.
#include "storage/wildcards.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace orbix {
namespace {

struct MatchCase {
  const char* patterns;
  const char* name;
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "'" << c.patterns << "' vs '" << c.name << "'";
}

class MatchPatterns : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchPatterns, GivesTheExpectedResult) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(match_patterns(c.patterns, c.name), c.matches ? -1 : 0)
      << "patterns '" << c.patterns << "' name '" << c.name << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchPatterns,
    ::testing::Values(
        // An empty list matches anything, the empty name included.
        MatchCase{"", "ANYTHING", true}, MatchCase{"", "", true},
        // A variable gap takes the first matching character and never goes back.
        MatchCase{"*AB", "AAB", false}, MatchCase{"*AB", "XAB", true},
        MatchCase{"A*", "A", true}, MatchCase{"A*", "ABC", true}, MatchCase{"A*", "BA", false},
        MatchCase{"A?", "AB", true}, MatchCase{"A?", "A", false}, MatchCase{"A?", "ABC", false},
        MatchCase{"*B", "AB", true}, MatchCase{"*B", "B", true}, MatchCase{"*B", "BA", false},
        MatchCase{"?*", "X", true}, MatchCase{"?*", "", false},
        MatchCase{"A?*", "AB", true}, MatchCase{"A?*", "ABC", true}, MatchCase{"A?*", "A", false},
        // "*??" and "?*?" behave like a lone "*".
        MatchCase{"*??", "", true}, MatchCase{"*??", "X", true}, MatchCase{"?*?", "", true},
        // Fixed gaps count exactly.
        MatchCase{"??C", "ABC", true}, MatchCase{"??C", "ABCC", false}, MatchCase{"A??", "ABCD", false},
        MatchCase{"???", "ABC", true}, MatchCase{"???", "AB", false},
        // "?" then "*" in front of a character: at least one character first.
        MatchCase{"?*C", "C", false}, MatchCase{"?*C", "XC", true}, MatchCase{"?*C", "XYC", true},
        // Exact comparison: case matters.
        MatchCase{"a*", "A", false}, MatchCase{"HELLO", "HELLO", true}, MatchCase{"HELLO", "HELLO2", false},
        // Lists: the first pattern that matches decides; a trailing comma adds an empty pattern.
        MatchCase{"A*,B*", "BOX", true}, MatchCase{"A*,B*", "COX", false},
        MatchCase{"X,", "", true}, MatchCase{"X,", "Y", false},
        // Only the first sixteen patterns are used.
        MatchCase{"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "16", true},
        MatchCase{"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "17", false}));

TEST(MatchPatterns, PatternsLongerThanAnyFixedTableCompileAndMatch) {
  std::string name(200, 'A');
  name += "Z";
  std::string pattern = std::string(150, 'A') + "*Z";
  EXPECT_EQ(compile_pattern(pattern).tokens.size(), 151u);
  EXPECT_EQ(match_patterns(pattern, name), -1);
  EXPECT_EQ(match_patterns(std::string(201, '?'), name), -1);
  EXPECT_EQ(match_patterns(std::string(202, '?'), name), 0);
}

TEST(CompilePattern, GapsFollowTheirRules) {
  struct Case {
    const char* pattern;
    int first_gap;
    int trailing_gap;
  };
  for (const Case& c : {Case{"*X", -1, 0}, Case{"??X", 2, 0}, Case{"??*X", -3, 0}, Case{"*?X", -2, 0},
                        Case{"*??X", -1, 0}, Case{"X*", 0, -1}, Case{"X?", 0, 1}}) {
    CompiledPattern p = compile_pattern(c.pattern);
    ASSERT_FALSE(p.tokens.empty()) << c.pattern;
    EXPECT_EQ(p.tokens[0].gap, c.first_gap) << c.pattern;
    EXPECT_EQ(p.trailing_gap, c.trailing_gap) << c.pattern;
  }
}

}  // namespace
}  // namespace orbix
