// The message table: built-in texts, the language file chosen by country code, and the console lines.
#include <gtest/gtest.h>

#include "config/message_file.h"
#include "config/messages.h"
#include "core/server_fixture.h"

namespace orbix {
namespace {

using testing_support::crlf_lines;
using testing_support::TestServer;

TEST(BuiltinMessages, TextsThatOtherPartsDependOn) {
  struct Case {
    int n;
    std::string text;
  };
  const Case cases[] = {
      {1, "PLEASE WAIT..."},
      {25, "PRIVELIGE ERROR"},
      {26, "ANONYMOUS"},
      {31, "ESC - Quit  ! - DOS Shell  K - Kick  B - Backgrnd  F1-F6 - Choose Display"},
      {34, ""},
      {37, ""},
      {46, "Loading  ORBIX Format File"},
      {50, "Waiting for network request.."},
      {64, ""},
      {71, "\xAC BURST LOADING ENABLED"},
      {72, "\xAC BURST LOADING DISABLED"},
      {73, "\xAC PERCENTAGE LOADING DISPLAY ENABLED"},
      {74, "\xAC ADDRESS LOADING DISPLAY ENABLED"},
      {80, "PARTITION LINKS"},
      {93, "Configuration File Error:  Unknown Command"},
      {105, "\xAC LOGON PROMPTING ENABLED"},
      {0, ""},
      {106, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(builtin_message(c.n), c.text) << "message " << c.n;
  for (int n = 1; n <= message_count; ++n) {
    const bool empty_entry = n == 34 || n == 37 || n == 64;
    EXPECT_EQ(builtin_message(n).empty(), empty_entry) << "message " << n;
  }
}

TEST(CountryNames, KnownCodesAndOthers) {
  EXPECT_EQ(country_name(61), "Australia / International English");
  EXPECT_EQ(country_name(32), "Belgi\x89/Belgique");
  EXPECT_EQ(country_name(792), "Israel (Hebrew)");
  EXPECT_EQ(country_name(999), "Country #999");
}

TEST(MessageFileName, CountryCodeCutToThreeDigitsAnnouncedOnce) {
  const std::pair<int, std::string> cases[] = {
      {61, "ORBIXMSG.61"}, {785, "ORBIXMSG.785"}, {1, "ORBIXMSG.1"}, {4711, "ORBIXMSG.471"}};
  for (const auto& [code, name] : cases) {
    TestServer t;
    t.s.country_code = code;
    EXPECT_EQ(message_file_name(t.s), name);
    EXPECT_EQ(message_file_name(t.s), name);
    ASSERT_EQ(t.text.lines.size(), 1u) << "the country line is printed the first time only";
    EXPECT_EQ(t.text.lines[0], " \xfe Attempting to read messages for " + country_name(code));
  }
}

TEST(LoadMessages, WithoutALanguageFileTheBuiltInTextsAndTheirLines) {
  TestServer t;
  t.s.country_code = 49;
  t.s.home_directory = "C:\\ORBIX\\";
  load_messages(t.s);
  EXPECT_EQ(t.text.lines, (std::vector<std::string>{
                              "ORBIX Language daemon.",
                              " \xfe Reading Language Specific Messages",
                              " \xfe Attempting to read messages for Deutschland",
                              " \xfe No message file ORBIXMSG.49 for this language",
                              "   Using the built-in English texts.",
                              "",
                          }));
  for (int n = 1; n <= message_count; ++n) EXPECT_EQ(message(t.s, n), builtin_message(n));
}

TEST(LoadMessages, LanguageFileOfTheCountryTakenVerbatim) {
  for (int code : {61, 785}) {
    TestServer t;
    t.s.country_code = code;
    t.s.home_directory = "C:\\ORBIX\\";
    std::vector<std::string> lines;
    for (int n = 1; n <= message_count; ++n) lines.push_back("TEXT " + std::to_string(n));
    lines[0] = "  BITTE WARTEN, JA...  ";  // blanks and commas kept
    lines[70] = "\xAC SCHNELLADEN AN";
    lines[79] = "PARTITIONEN";
    lines.push_back("line 106 is ignored");
    t.write_orbix_file("ORBIXMSG." + std::to_string(code), crlf_lines(lines));
    // Another country's file is not read.
    t.write_orbix_file("ORBIXMSG.1", crlf_lines({"WRONG"}));
    load_messages(t.s);
    EXPECT_EQ(t.text.lines.at(3), " \xfe External Messages found for language :-)");
    EXPECT_EQ(t.text.lines.size(), 5u);
    EXPECT_EQ(message(t.s, 1), "  BITTE WARTEN, JA...  ");
    EXPECT_EQ(message(t.s, 71), "\xAC SCHNELLADEN AN");
    EXPECT_EQ(message(t.s, 80), "PARTITIONEN");
    EXPECT_EQ(message(t.s, 105), "TEXT 105");
  }
}

TEST(LoadMessages, ShortLanguageFileKeepsBuiltInTextsForMissingLines) {
  TestServer t;
  t.s.country_code = 31;
  t.s.home_directory = "C:\\ORBIX\\";
  t.write_orbix_file("ORBIXMSG.31", crlf_lines({"EEN", "", "DRIE"}));
  load_messages(t.s);
  EXPECT_EQ(message(t.s, 1), "EEN");
  EXPECT_EQ(message(t.s, 2), "");
  EXPECT_EQ(message(t.s, 3), "DRIE");
  EXPECT_EQ(message(t.s, 4), builtin_message(4));
  EXPECT_EQ(message(t.s, 105), builtin_message(105));
}

}  // namespace
}  // namespace orbix
