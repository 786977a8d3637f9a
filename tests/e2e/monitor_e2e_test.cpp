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
