// The machine-code monitor and the file browser driven from outside: orbix-vc types the lines and presses the keys.
#include "e2e/load_save_harness.h"

namespace orbix::e2e {
namespace {

class Monitor : public ServerTest {};

TEST_F(Monitor, TypedLinesGetTheirAnswersAndXEndsTheLoad) {
  start_server();
  const ProcessResult r =
      vc({"load", "MON"}, {"--transcript", "--keys", "$FFFF\\r#49152\\r:C000 41 42 43 44 45 46 47 48\\r"
                                                     "M C000\\r\\x03A C000 LDA #$01\\r\\rD C000\\r\\x03X\\r"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  for (const char* shown : {"ORBIX 4510 MONITOR", "= #65535", "= $C000", ".:C000 41 42 43 44 45 46 47 48 ABCDEFGH",
                            ".,C002", ".,C000 LDA #$01"})
    EXPECT_NE(r.output.find(shown), std::string::npos) << shown << "\n" << r.output;
  EXPECT_NE(r.output.find("error=0"), std::string::npos) << r.output;
}

// The text dump puts the ready pattern on the lines right after its read
// command; the client takes it and answers, and the dump shows the bytes.
TEST_F(Monitor, TheTextDumpShowsMemoryAsText) {
  start_server();
  const ProcessResult r = vc({"load", "MON"}, {"--transcript", "--keys",
                                               ":C000 4F 52 42 49 58 20 4F 4B\\rI C000\\r\\rI\\r\\x03X\\r"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find(".;C000 ORBIX OK@@@"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(".;C020 @@@"), std::string::npos) << "I alone goes on where the dump ended\n" << r.output;
  EXPECT_NE(r.output.find("error=0"), std::string::npos) << r.output;
}

TEST_F(Monitor, TheBrowserOpensItsMenuAndQuits) {
  start_server();
  const ProcessResult r = vc({"load", "BROWSER"}, {"--keys", "FDFQ", "--screen"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("error=0"), std::string::npos) << r.output;
  // Q cleared the client's screen: nothing of the menu is left on it.
  EXPECT_EQ(r.output.find("RENAME"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace orbix::e2e
