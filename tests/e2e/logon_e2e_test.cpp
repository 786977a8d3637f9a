// Logon over the cable: the boot greeting, the prompts typed with --keys, three attempts, the class taken, the user list.
#include "load_save_harness.h"

namespace orbix::e2e {
namespace {

class Logon : public ServerTest {
 protected:
  // The shipped files with logon prompting on and two users sharing a password.
  // The client types letters as a C64 does after power-on: as capitals, so the
  // passwords it can type are upper case.
  void install(bool prompt) {
    const fs::path orbix = root / "ORBIX";
    fs::create_directories(orbix);
    for (const char* name : {"ORBIX.MDF", "ORBIX.OPC"})
      fs::copy_file(fs::path(ORBIX_SOURCE_DIR) / "data" / name, orbix / name);
    std::string ini = "[VIRTUAL MEMORY]\r\nC:\\ORBIX\\VIRTMEM.DAT\r\n[PREFERENCES]\r\nCURRENT DIRECTORY=\\\r\n";
    if (prompt) ini += "[SECURITY]\r\nPROMPT LOGON\r\n";
    write_file(orbix / "ORBIX.INI", ini);
    write_file(orbix / "ORBIX.USR",
               "# users\r\nalice:SHARED:LOW\r\nbob:SHARED:VISITOR\r\nroot:OPEN SESAME:MASTER\r\n");
    start_server();
  }
  // What the client's screen showed during a boot with these keys typed.
  std::string boot(const std::string& keys) {
    const ProcessResult r = vc({"boot"}, {"--transcript", "--keys", keys});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("error=0"), std::string::npos) << r.output;
    return r.output;
  }
  // The client's drive status after a LOAD of `name`, read back as the status pseudo-file.
  std::string status_after_load(const std::string& name) {
    vc({"load", name});
    const fs::path out = scratch / "status.prg";
    vc({"load", "DOS STATUS", "-o", out.string()});
    return read_file(out);
  }
};

// True when the texts appear in this order.
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const auto& p : parts) {
    const size_t found = text.find(p, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << p << "\n" << text;
    at = found + p.size();
  }
  return ::testing::AssertionSuccess();
}

TEST_F(Logon, PromptsInOrderNameInAnyCaseThenTheNetworkStatus) {
  install(true);
  const std::string screen = boot("alice\\rshared\\r");
  EXPECT_TRUE(in_order(screen, {"PLEASE WAIT...", "ORBIX SERVER V1.82.62N BETA", "ENTER USER NAME:",
                                "ENTER PASSWORD PLEASE:", "------", "WELCOME ALICE", "USER NAME:ALICE",
                                "PRIVILEGE LEVEL:LOW"}));
  EXPECT_EQ(screen.find("SHARED"), std::string::npos) << "the password is never shown";
  EXPECT_EQ(screen.find("USER NAME                       CLASS"), std::string::npos);
  EXPECT_NE(status_after_load("MON").find("PRIVELIGE ERROR,03,01"), std::string::npos) << "LOW may not use the monitor";
}

TEST_F(Logon, ThreeWrongPasswordsGiveTheDefaultClass) {
  install(true);
  const std::string screen = boot("alice\\rSHARE\\ralice\\rx\\rbob\\rno\\r");
  EXPECT_TRUE(in_order(screen, {"ENTER USER NAME:", "*** INVALID ID ***", "ENTER USER NAME:",
                                "*** INVALID ID ***", "ENTER USER NAME:", "*** HIGH ACCESS PROVIDED ***"}));
  size_t prompts = 0;
  for (size_t at = screen.find("ENTER USER NAME:"); at != std::string::npos; at = screen.find("ENTER USER NAME:", at + 1))
    ++prompts;
  EXPECT_EQ(prompts, 3u);
}

TEST_F(Logon, MasterAlsoSeesTheUserList) {
  install(true);
  const std::string screen = boot("Root\\rOpen Sesame\\r");
  EXPECT_TRUE(in_order(screen, {"WELCOME ROOT", "PRIVILEGE LEVEL:MASTER", "USER NAME                       CLASS",
                                "ROOT"}));
}

TEST_F(Logon, WithoutPromptingTheGreetingAlone) {
  install(false);
  const std::string screen = boot("");
  EXPECT_TRUE(in_order(screen, {"PLEASE WAIT...", "ORBIX SERVER V1.82.62N BETA"}));
  EXPECT_EQ(screen.find("ENTER USER NAME:"), std::string::npos);
}

}  // namespace
}  // namespace orbix::e2e
