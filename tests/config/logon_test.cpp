// Logon on the wire: the greeting, the prompts, three attempts, the operator's K, the password echo, the pages.
#include <gtest/gtest.h>

#include "config/logon.h"
#include "config/status_pages.h"
#include "core/request_handlers.h"
#include "link/link.h"
#include "vclient/wire_fixture.h"

namespace orbix {
namespace {

using testing_wire::WireFixture;

struct LogonFixture : WireFixture {
  LogonFixture() {
    identify();
    peer->expect(vc::Expect::commands);
    clock.auto_advance = 0.01;
    s.request.colour_text = "\x05";
    s.settings.prompt_logon = true;
    s.user_table = {{"Alice", "secret", "LOW"}, {"root", "Open Sesame", "MASTER"}};
    s.clients[1].user_class = "HIGH";
  }
  void type(const std::string& keys) { machine.keys.assign(keys.begin(), keys.end()); }
  size_t count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = machine.screen.find(text); at != std::string::npos; at = machine.screen.find(text, at + 1)) ++n;
    return n;
  }
};

// True when the texts appear on the client's screen in this order.
::testing::AssertionResult shown_in_order(const std::string& screen, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const auto& t : texts) {
    const size_t found = screen.find(t, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << t;
    at = found + t.size();
  }
  return ::testing::AssertionSuccess();
}

const std::string greeting = "PLEASE WAIT...\rORBIX SERVER V1.82.62N BETA\r";
const std::string name_prompt = "\x9F" "ENTER USER NAME:\r\x05";
const std::string password_prompt = "\x9F\rENTER PASSWORD PLEASE:\r\x05";

TEST(LogonDialogue, NameInAnyCasePasswordExactlyThenTheNetworkPage) {
  LogonFixture f;
  f.type("aLiCe\rsecret\r");
  logon_dialogue(f.s);
  EXPECT_TRUE(shown_in_order(f.machine.screen, {greeting, name_prompt, password_prompt, "------", "\x9F",
                                                "\r\x9EWELCOME ALICE", "\x05\r" + std::string(40, '\xC3'),
                                                "\x9A" "ORBIX V1.82.62N BETA", "\rUSER NUMBER: 1",
                                                "\rUSER NAME:ALICE", "\rPRIVILEGE LEVEL:LOW"}));
  EXPECT_EQ(f.count("USER NAME                       CLASS   "), 0u) << "the user list is for MASTER only";
  EXPECT_EQ(f.machine.screen.find("secret"), std::string::npos) << "the password is never echoed";
  EXPECT_EQ(f.s.clients[1].user_name, "Alice");
  EXPECT_EQ(f.s.clients[1].user_class, "LOW");
}

TEST(LogonDialogue, AttemptsAndTheirEnd) {
  struct Case {
    const char* what;
    std::string keys;
    size_t prompts, invalid;
    bool granted;  // ended with the default class
    const char* user_class;
  };
  const Case cases[] = {
      {"three wrong passwords give the default class", "alice\rx\ralice\rSECRET\ralice\rsecret!\r", 3, 2, true, "HIGH"},
      {"the password is exact: trailing blanks are trimmed", "alice\r secret \r", 1, 0, false, "LOW"},
      {"a wrong name with the right password", "bob\rsecret\ralice\rsecret\r", 2, 1, false, "LOW"},
      // The operator's K makes the name prompt's line "\KICK" (the link's part is
      // shown with the line input itself).
      {"a kick at the name prompt gives the default class at once", "\\KICK\r", 1, 0, true, "HIGH"},
      {"the delete key removes, control characters are dropped",
       "alice\rsecx\x14r\x01" "et\r", 1, 0, false, "LOW"},
  };
  for (const Case& c : cases) {
    LogonFixture f;
    f.type(c.keys);
    logon_dialogue(f.s);
    EXPECT_EQ(f.count(name_prompt), c.prompts) << c.what;
    EXPECT_EQ(f.count("\r*** INVALID ID ***\r"), c.invalid) << c.what;
    EXPECT_EQ(f.count("\r*** HIGH ACCESS PROVIDED ***\r"), c.granted ? 1u : 0u) << c.what;
    EXPECT_EQ(f.s.clients[1].user_class, c.user_class) << c.what;
  }
  LogonFixture echo;
  echo.type("alice\rsecx\x14r\x01" "et\r");
  logon_dialogue(echo.s);
  EXPECT_TRUE(shown_in_order(echo.machine.screen, {password_prompt, "----\x14----\x9F"}));
}

TEST(LogonDialogue, MasterAlsoGetsTheUserList) {
  LogonFixture f;
  f.s.port_count = 2;
  f.s.clients[2].user_name = "somebody with a very long name indeed";
  f.s.clients[2].user_class = "VISITOR";
  f.type("ROOT\rOpen Sesame\r");
  logon_dialogue(f.s);
  const std::string line31(31, '\xC3'), line8(8, '\xC3');
  EXPECT_TRUE(shown_in_order(f.machine.screen,
                             {"WELCOME ROOT", "PRIVILEGE LEVEL:MASTER", "\r\x05ORBIX V1.82.62N BETA\r",
                              "USER NAME                       CLASS   ", line31 + "\xB2" + line8,
                              "ROOT                           \xC2MASTER  ",
                              "SOMEBODY WITH A VERY LONG NAME \xC2VISITOR "}));
}

TEST(LogonDialogue, WithoutPromptingOnlyTheGreeting) {
  LogonFixture f;
  f.s.settings.prompt_logon = false;
  f.s.clients[1].user_class = "LOW";
  logon_dialogue(f.s);
  EXPECT_EQ(f.machine.screen, greeting);
  EXPECT_EQ(f.s.clients[1].user_class, "LOW") << "the client keeps its class";
}

TEST(ReadPassword, KickEndsItWithTheTextSoFarAnIdleOrStoppedPromptIsDropped) {
  LogonFixture f;
  f.type(" ab");
  f.keyboard.keys = {std::nullopt, ascii_key('k')};  // seen once the client holds no key
  EXPECT_EQ(read_password(f.s), " ab") << "not trimmed";

  // A clock that moves a second at every look: the idle limit passes.
  struct FastClock : FakeClock {
    std::chrono::steady_clock::time_point monotonic() override { return mono += std::chrono::seconds(1); }
  } fast;
  LogonFixture idle;
  idle.s.platform.clock = &fast;
  idle.s.input_idle_seconds = 5;
  EXPECT_THROW(read_password(idle.s), LinkStalled);

  // SIGTERM or SIGINT while the client holds no key.
  LogonFixture stopping;
  static volatile int stop = 1;
  stopping.s.stop_signal = &stop;
  EXPECT_THROW(read_password(stopping.s), LinkStalled);
}

TEST(StatusPages, SystemOptionsListTheSwitchesThatAreOn) {
  struct Case {
    bool burst, percentage, address, prompt;
    std::string page;
  };
  const std::string head = "\rORBIX V1.82.62N BETA\r";
  const Case cases[] = {
      {false, false, false, false, head + "\xAC BURST LOADING DISABLED\r\r"},
      {true, true, true, true,
       head + "\xAC BURST LOADING ENABLED\r\xAC PERCENTAGE LOADING DISPLAY ENABLED\r"
              "\xAC ADDRESS LOADING DISPLAY ENABLED\r\xAC LOGON PROMPTING ENABLED\r\r"},
  };
  for (const Case& c : cases) {
    LogonFixture f;
    f.s.settings.burst_loading = c.burst;
    f.s.settings.percentage_display = c.percentage;
    f.s.settings.address_display = c.address;
    f.s.settings.prompt_logon = c.prompt;
    system_options_page(f.s);
    EXPECT_EQ(f.machine.screen, c.page);
  }
}

TEST(StatusPages, ConsoleUserRow) {
  Server s;
  s.clients[3].user_name = "Alice";
  s.clients[3].user_class = "VISITORS";
  EXPECT_EQ(user_status_row(s, 3), "User name: Alice" + std::string(29, ' ') + "    Class: VISITOR");
}

}  // namespace
}  // namespace orbix
