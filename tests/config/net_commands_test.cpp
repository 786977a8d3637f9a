// The "NET:" commands: who may use which, logon and logoff, the default class, client and file classes.
#include <gtest/gtest.h>

#include "config/net_commands.h"
#include "config/users.h"
#include "core/startup.h"
#include "storage/load_save_fixture.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using load_save_testing::orb_file_bytes;

class NetCommands : public load_save_testing::LoadSaveTest {
 protected:
  void SetUp() override {
    LoadSaveTest::SetUp();
    load_name_tables(s);
    reset();
  }
  // Two clients working anonymously as HIGH; the default settings.
  void reset() {
    s.settings = ServerSettings{};
    s.port_count = 2;
    s.user_table = {{"Alice", "shared", "LOW"}, {"Bob", "shared", "MASTER"}, {"Carol", "solo", "MASTER"},
                    {"Nobody", "", "MASTER"}};
    for (int p = 1; p <= 2; ++p) {
      s.clients[p].user_name = "ANONYMOUS";
      s.clients[p].user_class = "HIGH";
      s.clients[p].status_message = "00, OK,00,00";
    }
  }
  ClientState& client() { return s.clients[1]; }
};

TEST_F(NetCommands, WhoMayUseWhichCommand) {
  struct Case {
    const char* what;
    const char* user_class;
    bool visitors_allowed;
    const char* command;
    const char* status;      // the status afterwards ("00, OK,00,00" = untouched)
    const char* user_class_after;
    const char* user_name_after;
  };
  const Case cases[] = {
      {"logon: the first user with that password", "HIGH", true, "NET:LOGON:shared", "00, WELCOME,00,00", "LOW", "Alice"},
      {"logon: a trailing CR is dropped", "HIGH", true, "NET:LOGON:solo\r", "00, WELCOME,00,00", "MASTER", "Carol"},
      {"logon: the password is exact", "LOW", true, "NET:LOGON:SOLO", "09, PRIVELIGE ERROR,04,00", "HIGH", "ANONYMOUS"},
      {"logon: an empty password logs nobody on", "LOW", true, "NET:LOGON:", "09, PRIVELIGE ERROR,04,00", "HIGH",
       "ANONYMOUS"},
      {"logon: refused for NONE", "NONE", true, "NET:LOGON:solo", "00, OK,00,00", "NONE", "ANONYMOUS"},
      {"logoff: also for NONE", "NONE", true, "NET:LOGOFF", "00, GOODBYE,00,00", "HIGH", "ANONYMOUS"},
      {"visitors may use NET: when allowed", "VISITOR", true, "NET:LOGOFF", "00, GOODBYE,00,00", "HIGH", "ANONYMOUS"},
      {"visitors may not when it is off", "VISITOR", false, "NET:LOGON:solo", "00, OK,00,00", "VISITOR", "ANONYMOUS"},
      {"visitors may not log off either", "VISITOR", false, "NET:LOGOFF", "00, OK,00,00", "VISITOR", "ANONYMOUS"},
      {"default user: MASTER only", "HIGH", true, "NET:DEFUSER:LOW", "00, OK,00,00", "HIGH", "ANONYMOUS"},
      {"default user by MASTER", "MASTER", true, "NET:DEFUSER:LOW", "04, OPTIONS SET,00,00", "MASTER", "ANONYMOUS"},
      {"a lower-case master passes no exact check", "master", true, "NET:DEFUSER:LOW", "00, OK,00,00", "master",
       "ANONYMOUS"},
      {"client class: MASTER only", "HIGH", true, "NET:CLASS:2,LOW", "00, OK,00,00", "HIGH", "ANONYMOUS"},
      {"client class: a port that does not exist", "MASTER", true, "NET:CLASS:3,LOW", "10, SYNTAX ERROR,00,00",
       "MASTER", "ANONYMOUS"},
      {"file class: MASTER only", "LOW", true, "NET:FILECLASS:LOW,GAME", "00, OK,00,00", "LOW", "ANONYMOUS"},
      {"other subcommands end without status", "MASTER", true, "NET:WHO", "00, OK,00,00", "MASTER", "ANONYMOUS"},
  };
  for (const Case& c : cases) {
    reset();
    client().user_class = c.user_class;
    s.settings.allow_visitor_logons = c.visitors_allowed;
    net_command(s, c.command);
    EXPECT_EQ(client().status_message, c.status) << c.what;
    EXPECT_EQ(client().user_class, c.user_class_after) << c.what;
    EXPECT_EQ(client().user_name, c.user_name_after) << c.what;
  }
}

TEST_F(NetCommands, DefaultClassAppliesToLaterLogoffsOnly) {
  client().user_class = "MASTER";
  net_command(s, "NET:DEFUSER:master");
  EXPECT_EQ(s.settings.default_class, "master") << "taken as given";
  EXPECT_EQ(s.clients[2].user_class, "HIGH") << "clients already working keep their class";
  net_command(s, "NET:LOGOFF");
  EXPECT_EQ(client().user_class, "master");
  EXPECT_EQ(user_class_level(client().user_class), 8) << "level 8, though no exact check passes";
}

TEST_F(NetCommands, ClassOfAnotherClient) {
  client().user_class = "MASTER";
  net_command(s, "NET:CLASS:2,VISITOR");
  EXPECT_EQ(s.clients[2].user_class, "VISITOR");
  EXPECT_EQ(client().status_message, "00, OK,00,00");
}

TEST_F(NetCommands, FileClassWritesTheLevelIntoContainersOnly) {
  put("GAME.ORB", orb_file_bytes("GAME", 0x82, 0x0801, 3, "abc"));
  put("PLAIN.TXT", "hello");
  client().user_class = "MASTER";
  struct Case {
    const char* command;
    const char* status;
  };
  const Case cases[] = {
      {"NET:FILECLASS:HIGH,GAME", "04, OPTIONS SET,00,00"},
      {"NET:FILECLASS:SUPER,GAME", "10, SYNTAX ERROR,00,00"},
      {"NET:FILECLASS:LOW,MISSING", "62, FILE NOT FOUND,00,00"},
      {"NET:FILECLASS:LOW,PLAIN.TXT", "33,NOT ORBIX FILE,00,00"},
  };
  for (const Case& c : cases) {
    client().status_message = "00, OK,00,00";
    net_command(s, c.command);
    EXPECT_EQ(client().status_message, c.status) << c.command;
  }
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string game = read(root / "GAME.ORB");
  EXPECT_EQ(static_cast<uint8_t>(game[11]), 4) << "byte 12 holds the level of HIGH";
  EXPECT_EQ(read(root / "PLAIN.TXT"), "hello");
}

}  // namespace
}  // namespace orbix
