// PC names of new ORB files: filtering, shortening, the "AAA" rule and numbered names.
#include "storage/pc_names.h"

#include "load_save_fixture.h"

namespace orbix::load_save_testing {
namespace {

TEST(PcNameStem, FiltersToEightLettersAndDigits) {
  struct Case { const char* name; const char* stem; };
  for (auto c : {Case{"HELLO WORLD", "HELLOWOR"}, Case{"  hi there ", "HITHERE"}, Case{"A-B.C!", "ABC"},
                 Case{"!!!", ""}, Case{"", ""}, Case{"123456789", "12345678"},
                 Case{"\xc1\xc2X", "X"}}) {
    EXPECT_EQ(pc_name_stem(c.name), c.stem) << c.name;
  }
}

using MakePcName = LoadSaveTest;

TEST_F(MakePcName, ShortensFourTimesThenNumbers) {
  const char* expected[] = {"HELLOWOR.ORB", "HELLOWO.ORB", "HELLOW.ORB", "HELLO.ORB", "0.ORB", "1.ORB"};
  for (const char* name : expected) {
    std::string made = make_pc_name(s, "HELLO WORLD");
    EXPECT_EQ(made, name);
    put(made, "x");
  }
}

TEST_F(MakePcName, NamesBelowAaaGoStraightToNumbers) {
  // Punctuation only: no stem at all.
  EXPECT_EQ(make_pc_name(s, "!!!"), "0.ORB");
  // A stem that begins with a digit is not shortened once it is taken.
  put("1999.ORB", "x");
  EXPECT_EQ(make_pc_name(s, "1999"), "0.ORB");
  // "AA" sorts below "AAA": taken, it is not shortened to "A".
  put("AA.ORB", "x");
  EXPECT_EQ(make_pc_name(s, "AA"), "0.ORB");
  // "B" sorts above "AAA": it is shortened to "" and then numbered.
  put("B.ORB", "x");
  EXPECT_EQ(make_pc_name(s, "B"), "0.ORB");
}

TEST_F(MakePcName, NumbersAreHexadecimalAndSkipTakenNames) {
  for (int n = 0; n < 10; ++n) put(std::to_string(n) + ".ORB", "x");
  EXPECT_EQ(make_pc_name(s, "?"), "A.ORB");
  put("A.ORB", "x");
  put("B.ORB", "x");
  EXPECT_EQ(make_pc_name(s, "?"), "C.ORB");
}

TEST_F(MakePcName, EmptyFilesAndDirectoriesCountAsTaken) {
  put("HELLOWOR.ORB", "");
  fs::create_directories(root / "HELLOWO.ORB");
  EXPECT_EQ(make_pc_name(s, "HELLO WORLD"), "HELLOW.ORB");
}

}  // namespace
}  // namespace orbix::load_save_testing
