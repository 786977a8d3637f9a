// Users and classes: the class scale, the user file's fields, plain and hashed passwords.
#include <gtest/gtest.h>

#include "config/message_file.h"
#include "config/users.h"
#include "core/server_fixture.h"

namespace orbix {
namespace {

using testing_support::crlf_lines;
using testing_support::TestServer;

// "secret" as `openssl passwd -6 -salt orbixsalt secret` writes it, and "Open Sesame"
// hashed with yescrypt.
const std::string sha512_secret =
    "$6$orbixsalt$7SI2YDWLHrfyU3ojL8toUyhhKGUxo6mG9e7soqapEEk7W6BR7AG3NhX2.Djvbj7y6RgV2c0ns0Cml1cFsuT4p1";
const std::string yescrypt_open_sesame = "$y$j9T$k2XAnEHBqQ1Ct2aMXFKNa/$BZAbAZUB4QIZDZdbtAX9ksAwf21AdqXv6UxJIcKg2YB";

TEST(UserClassLevel, NamesInAnyCaseAndUnknownTextsOpenNothing) {
  const std::pair<const char*, int> cases[] = {
      {"NONE", 0}, {"VISITOR", 1}, {"LOW", 2}, {"HIGH", 4}, {"MASTER", 8}, {"master", 8},
      {"High", 4}, {"", 0},        {"MASTR", 0}, {" MASTER", 0}, {"MASTER ", 0},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(user_class_level(text), level) << "\"" << text << "\"";
}

TEST(UserFile, FieldsAreCutAtTheFirstTwoColonsWithoutTrimming) {
  TestServer t;
  t.write_orbix_file("ORBIX.USR", crlf_lines({
                                      "# a comment:with:colons",
                                      "alice:secret:MASTER",
                                      "bob:pw",
                                      "no colon at all",
                                      "carol:pw:HIGH:extra",
                                      " dave : pw : LOW ",
                                      "",
                                      ":nameless:LOW",
                                  }));
  load_user_file(t.s);
  const std::vector<UserRecord> expected = {
      {"alice", "secret", "MASTER"}, {"bob", "", ""}, {"carol", "pw", "HIGH:extra"},
      {" dave ", " pw ", " LOW "},   {"", "nameless", "LOW"},
  };
  ASSERT_EQ(t.s.user_table.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(t.s.user_table[i].name, expected[i].name) << i;
    EXPECT_EQ(t.s.user_table[i].password, expected[i].password) << i;
    EXPECT_EQ(t.s.user_table[i].class_name, expected[i].class_name) << i;
  }
  EXPECT_TRUE(t.text.lines.empty());
}

TEST(UserFile, MissingFileGivesNoUsersAndAFullTableKeepsTheFirstHundred) {
  TestServer missing;
  missing.s.user_table.push_back({"stale", "x", "HIGH"});
  load_user_file(missing.s);
  EXPECT_TRUE(missing.s.user_table.empty());
  EXPECT_TRUE(missing.text.lines.empty()) << "a missing user file is not reported";

  TestServer full;
  std::vector<std::string> lines;
  for (int i = 1; i <= 102; ++i) lines.push_back("U" + std::to_string(i) + ":P:LOW");
  full.write_orbix_file("ORBIX.USR", crlf_lines(lines));
  load_user_file(full.s);
  ASSERT_EQ(full.s.user_table.size(), 100u);
  EXPECT_EQ(full.s.user_table.back().name, "U100");
  EXPECT_EQ(full.text.lines, (std::vector<std::string>{" ! Only 100 users can be defined, ignoring some."}));
}

TEST(Passwords, PlainTextExactlyAndHashesThroughCrypt) {
  struct Case {
    std::string stored, typed;
    bool match;
  };
  const Case cases[] = {
      {"secret", "secret", true},
      {"secret", "SECRET", false},
      {"secret", "secret ", false},
      {"", "", false},  // an empty stored password never matches
      {sha512_secret, "secret", true},
      {sha512_secret, "Secret", false},
      {sha512_secret, sha512_secret, false},  // the hash itself is no password
      {yescrypt_open_sesame, "Open Sesame", true},
      {yescrypt_open_sesame, "open sesame", false},
      {"$6$", "$6$", true},  // too short to be a hash: a plain text
  };
  for (const Case& c : cases)
    EXPECT_EQ(password_matches(c.stored, c.typed), c.match) << "\"" << c.stored << "\" / \"" << c.typed << "\"";
}

TEST(Passwords, FindUserTakesTheFirstMatchAndComparesNamesInAnyCase) {
  Server s;
  s.user_table = {{"Alice", "shared", "LOW"}, {"Bob", "shared", "MASTER"}, {"Carol", sha512_secret, "HIGH"}};
  const std::string bob = "BOB", carol = "carol", nobody = "NOBODY";
  EXPECT_EQ(find_user(s, nullptr, "shared"), 0);
  EXPECT_EQ(find_user(s, &bob, "shared"), 1);
  EXPECT_EQ(find_user(s, &carol, "secret"), 2);
  EXPECT_EQ(find_user(s, &nobody, "shared"), -1);
  EXPECT_EQ(find_user(s, &bob, "SHARED"), -1);
}

}  // namespace
}  // namespace orbix
