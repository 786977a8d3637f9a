// Start-up: the steps in order on a fresh drive, the fatal end without machine definitions, the cache switch, calibration, port selection.
#include <gtest/gtest.h>

#include <cmath>

#include "config/first_run.h"
#include "config/messages.h"
#include "core/server_fixture.h"
#include "core/service_loop.h"
#include "core/startup.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using testing_support::crlf_lines;
using testing_support::TestServer;

// True when `expected` appears in `lines` in this order (other lines between).
::testing::AssertionResult in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const auto& e : expected) {
    while (at < lines.size() && lines[at] != e) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "missing or out of order: \"" << e << "\"";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

TEST(StartupSequence, FreshDriveStartsWithTheDefaults) {
  TestServer t;
  testing_support::write_file(t.root / "GAME.PRG", std::string("\x01\x08\x00\x00", 4));  // the user's own file
  const StartupOutcome outcome = run_startup(t.s);
  ASSERT_TRUE(outcome.serve);
  EXPECT_TRUE(in_order(t.text.lines, {
                                         "ORBIX Language daemon.",
                                         " \xfe Reading Language Specific Messages",
                                         " \xfe Attempting to read messages for United States",
                                         " \xfe No message file ORBIXMSG.1 for this language",
                                         "   Using the built-in English texts.",
                                         "",
                                         "",
                                         "ORBIX Machine definition loader.",
                                         " \xfe Defining machine specification for C64",
                                         " \xfe Defining machine specification for C128",
                                         " \xfe C:\\ORBIX\\VIRTMEM.DAT (" + (t.root / "ORBIX" / "VIRTMEM.DAT").string() +
                                             ") added as Virtual memory spool file.",
                                         " \xfe Setting default directory to current (C:\\)",
                                         " \xfe Default security class set to HIGH",
                                         "ORBIX Cache daemon",
                                         " \xfe Giving the cache something to chew on",
                                     }));
  Server& s = t.s;
  EXPECT_EQ(s.home_directory, "C:\\ORBIX\\");
  EXPECT_EQ(s.server_directory, "\\") << "the shipped configuration serves the drive root";
  EXPECT_EQ(s.cache_size, 128);
  EXPECT_EQ(s.port_count, 4);
  EXPECT_EQ(s.current_port, 1);
  EXPECT_EQ(s.current_data_register, 0x378);
  EXPECT_EQ(s.current_status_register, 0x379);
  const uint16_t registers[] = {0x378, 0x278, 0x3BC, 0x2BC};
  for (int p = 1; p <= 4; ++p) {
    const ClientState& c = s.clients[p];
    EXPECT_EQ(c.data_register, registers[p - 1]);
    EXPECT_EQ(c.status_register, registers[p - 1] + 1);
    EXPECT_EQ(c.machine, 0);
    EXPECT_EQ(c.current_directory, "\\");
    EXPECT_EQ(c.current_drive, 2);
    EXPECT_EQ(c.status_message, "73, ORBIX V1.82.62N BETA QM40(TM),00,00");
    EXPECT_EQ(c.user_class, "HIGH");
    EXPECT_EQ(c.user_name, "ANONYMOUS");
    EXPECT_EQ(t.dos->open_path(70 + p), "C:\\ORBIX\\DEFAULT.D64") << "sector image " << p;
  }
  EXPECT_EQ(s.class_names[4], "MASTER");
  EXPECT_EQ(s.file_type_names[5], "IBM");
  EXPECT_EQ(message(s, 50), "Waiting for network request..");
  EXPECT_GT(s.file_info_cache.statistics.cache_misses, 0u) << "the listing of the drive root filled the cache";
  EXPECT_GT(s.link_timeout, 0u);
  EXPECT_LE(s.link_timeout, 15000u);
  EXPECT_NE(screen_row_text(s.screen, 1).find("ORBIX V1.82.62N BETA"), std::string::npos) << "the frame is drawn";
}

TEST(StartupSequence, WithoutMachineDefinitionsStartUpEnds) {
  TestServer t;
  t.write_orbix_file("ORBIX.INI", "# an installation without ORBIX.MDF\r\n");
  const StartupOutcome outcome = run_startup(t.s);
  EXPECT_FALSE(outcome.serve);
  EXPECT_NE(outcome.exit_code, 0);
  EXPECT_EQ(t.text.lines.back(), " ! No client machines described.");
}

TEST(StartupSequence, ConfigurationAndSwitchesReachTheClients) {
  TestServer t;
  ASSERT_TRUE(prepare_start_directory(t.s));
  t.write_orbix_file("ORBIX.INI", crlf_lines({"[PORTS]", "&H278", "[SECURITY]", "DEFAULTCLASS=LOW",
                                              "[PREFERENCES]", "ADDRESS DISPLAY", "VIRTUAL MOUNTS"}));
  t.write_orbix_file("ORBIX.USR", crlf_lines({"alice:pw:MASTER"}));
  t.s.command_line = "/C:64 /p";
  ASSERT_TRUE(run_startup(t.s).serve);
  EXPECT_EQ(t.s.port_count, 1);
  EXPECT_EQ(t.s.current_data_register, 0x278);
  EXPECT_EQ(t.s.clients[1].user_class, "LOW");
  EXPECT_EQ(t.s.clients[1].user_name, "ANONYMOUS");
  EXPECT_EQ(t.s.clients[1].preferences, (std::array<int, 3>{1, 0, 1}));
  EXPECT_EQ(t.s.user_table.size(), 1u);
}

TEST(StartupSequence, ConfigurationErrorsAndUnknownSwitchesEndStartUp) {
  struct Case {
    const char* what;
    const char* ini;
    const char* command_line;
    const char* last_line;
  };
  const Case cases[] = {
      {"configuration error", "\r\n[SECURITY]\r\n", "", " ! ORBIX Configuration Error."},
      {"unknown switch", "[PREFERENCES]\r\nVIRTUAL MOUNTS\r\n", "/Q", ""},
  };
  for (const Case& c : cases) {
    TestServer t;
    ASSERT_TRUE(prepare_start_directory(t.s));
    t.write_orbix_file("ORBIX.INI", c.ini);
    t.s.command_line = c.command_line;
    const StartupOutcome outcome = run_startup(t.s);
    EXPECT_FALSE(outcome.serve) << c.what;
    EXPECT_EQ(outcome.exit_code, 1) << c.what;
    EXPECT_EQ(t.text.lines.back(), c.last_line) << c.what;
  }
}

TEST(StartupSequence, LanguageFileOfTheStartDirectoryIsUsed) {
  TestServer t;
  t.s.country_code = 49;
  std::vector<std::string> german(105, "TEXT");
  german[25] = "ANONYM";
  t.write_orbix_file("ORBIXMSG.49", crlf_lines(german));
  t.write_orbix_file("ORBIX.MDF", crlf_lines({"[C64]", "ID 40"}));
  ASSERT_TRUE(run_startup(t.s).serve);
  EXPECT_EQ(t.s.clients[1].user_name, "ANONYM");
}

// A port list of the configuration replaces the defaults after port 1's registers
// were made current: the first polls must still go to the configured port 1.
TEST(StartupSequence, FirstPollsUseTheConfiguredRegistersOfPortOne) {
  TestServer t;
  Server& s = t.s;
  load_port_defaults(s);
  load_selection_defaults(s);
  s.clients[1].data_register = 0x3BC;  // as a "[PORTS]" section would leave it
  s.clients[1].status_register = 0x3BD;
  s.port_count = 1;
  initialise_clients(s);
  EXPECT_EQ(s.current_data_register, 0x3BC);
  EXPECT_EQ(s.current_status_register, 0x3BD);
}

TEST(CacheSizeSwitch, OnlyAtTheVeryStartOfTheCommandLine) {
  const std::pair<std::string, int> cases[] = {
      {"/C:256 /P", 256}, {"/c:64", 64}, {"/P /C:256", 128}, {" /C:256", 128},
      {"", 128},          {"/C:", 0},    {"/C:99999", 32767}, {"/C:&H100", 256},
  };
  for (const auto& [line, size] : cases) EXPECT_EQ(cache_size_switch(line), size) << "\"" << line << "\"";
  TestServer t;
  t.s.command_line = "/C:16 /A";
  ASSERT_TRUE(run_startup(t.s).serve);
  EXPECT_EQ(t.s.cache_size, 16);
  EXPECT_EQ(t.s.file_info_cache.entries.size(), 17u) << "entries 0..cache_size";
}

// A clock whose tick value wraps at midnight, as the PC's does.
class MidnightClock : public FakeClock {
 public:
  double seconds_since_midnight() override { return std::fmod(FakeClock::seconds_since_midnight(), 86400.0); }
};

TEST(CalibrateLinkTimeout, CountsClockReadsInHalfASecondUpTo15000) {
  struct Case {
    double seconds_per_read;
    uint32_t expected;
  };
  for (const Case c : {Case{0.001, 500}, Case{0.01, 50}, Case{1e-6, 15000}}) {
    TestServer t;
    t.clock.auto_advance = c.seconds_per_read;
    calibrate_link_timeout(t.s);
    EXPECT_NEAR(t.s.link_timeout, c.expected, 1) << c.seconds_per_read;
  }
  // Started just before midnight: the waits still end.
  TestServer t;
  MidnightClock clock;
  clock.seconds = 86399.9;
  clock.auto_advance = 0.001;
  t.s.platform.clock = &clock;
  calibrate_link_timeout(t.s);
  EXPECT_NEAR(t.s.link_timeout, 500u, 1);
}

TEST(SelectPort, RegistersDirectoryDriveAndPreferencesFollowThePort) {
  TestServer t;
  fs::create_directories(t.root / "GAMES");
  fs::create_directories(t.root / "ddrive" / "DEMOS");
  auto dos = make_host_dos({{2, t.root}, {3, t.root / "ddrive"}});
  Server& s = t.s;
  s.platform.dos = dos.get();
  auto client = [&](int p, uint16_t data, const char* directory, int drive) {
    s.clients[p].data_register = data;
    s.clients[p].status_register = static_cast<uint16_t>(data + 1);
    s.clients[p].current_directory = directory;
    s.clients[p].current_drive = drive;
  };
  client(1, 0x378, "\\GAMES", 2);
  client(2, 0x278, "\\DEMOS", 3);
  s.clients[2].preferences = {1, 0, 1};
  s.current_port = 1;
  s.settings.directory_load = true;  // port 1's own flag while it is current

  select_port(s, 2);
  EXPECT_EQ(s.current_port, 2);
  EXPECT_EQ(s.current_data_register, 0x278);
  EXPECT_EQ(s.current_status_register, 0x279);
  EXPECT_EQ(dos->current_drive(), 3);
  EXPECT_EQ(dos->current_directory(), "\\DEMOS");
  EXPECT_EQ(dos->current_directory(2), "\\") << "the directory is changed on the client's own drive";
  EXPECT_TRUE(s.settings.address_display);
  EXPECT_FALSE(s.settings.directory_load);
  EXPECT_TRUE(s.settings.percentage_display);
  EXPECT_EQ(s.clients[1].preferences, (std::array<int, 3>{0, 1, 0}));

  select_port(s, 1);
  EXPECT_EQ(dos->current_drive(), 2);
  EXPECT_EQ(dos->current_directory(), "\\GAMES");
  EXPECT_TRUE(s.settings.directory_load);
  EXPECT_FALSE(s.settings.address_display);
}

}  // namespace
}  // namespace orbix
