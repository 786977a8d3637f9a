// The server's own files end to end: no path form lets a non-MASTER user load them.
#include "e2e/load_save_harness.h"

namespace orbix::e2e {
namespace {

class ServerFilePaths : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    start_server();
    fs::create_directories(root / "ORBIX" / "SUB");
    write_file(root / "ORBIX" / "SUB" / "INNER.BIN", program_file(0x0801, "INNER"));
    ASSERT_EQ(error_of(vc({"load", "\\\\ORBIX"}).output), 0);  // into the server's own directory
  }
};

// The client (HIGH, in the server directory \ORBIX) tries every way of naming
// the user file and the configuration; none of them may bring their bytes.
TEST_F(ServerFilePaths, NoPathFormReadsTheUserFileOrTheConfiguration) {
  const std::string users = read_file(root / "ORBIX" / "ORBIX.USR");
  const std::string config = read_file(root / "ORBIX" / "ORBIX.INI");
  ASSERT_GE(users.size(), 8u);
  ASSERT_GE(config.size(), 8u);
  const fs::path out = scratch / "loaded.bin";
  // orbix-vc names: "\\" is one backslash, \xNN any byte (0x6F.. are lower-case letters).
  const std::vector<std::string> names = {
      "ZZZ\\\\..\\\\ORBIX.USR",       "NOPE\\\\..\\\\ORBIX.INI",       "ZZZ/../ORBIX.USR",
      "NOPE/../ORBIX.INI",            "ZZZ\\\\_\\\\ORBIX.USR",         "ZZZ/_/ORBIX.INI",
      "ZZZ\\\\..\\\\ORBIX.*",         "ZZZ/../ORBIX.US?",              "SUB\\\\..\\\\ORBIX.USR",
      "SUB/../ORBIX.INI",             "SUB/NOPE/../../ORBIX.USR",      "\\\\ORBIX\\\\ORBIX.USR",
      "/ORBIX/ORBIX.INI",             "_/ORBIX/ORBIX.USR",             "../ORBIX/ORBIX.INI",
      "3:ORBIX.USR",                  "3:ZZZ\\\\..\\\\ORBIX.INI",      "0:ORBIX.USR",
      "3/ORBIX:ORBIX.INI",            ":ORBIX.USR",                    "@ORBIX.USR",
      "ORBIX.US*",                    "*.INI",                         "ORBIX.???",
      "\\x6F\\x72\\x62\\x69\\x78.USR", "ZZZ\\\\..\\\\\\x6Frbix.ini",    ".\\\\ORBIX.USR",
      "ORBIX.USR,P",                  "ORBIX.INI,PC",                  "ZZZ\\\\..\\\\ORBIX.USR,S",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::error_code ignored;
    fs::remove(out, ignored);
    ProcessResult r = vc({"load", name, "--sa", "1", "-o", out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string loaded = read_file(out);
    EXPECT_EQ(loaded.find(users.substr(2, 6)), std::string::npos) << r.output;
    EXPECT_EQ(loaded.find(config.substr(2, 6)), std::string::npos) << r.output;
  }
  // Paths through directories that exist still reach ordinary files.
  for (const std::string name : {"SUB/INNER.BIN", "SUB\\\\..\\\\SUB\\\\INNER.BIN", "3/SUB:INNER.BIN"}) {
    SCOPED_TRACE(name);
    ProcessResult r = vc({"load", name, "--sa", "1", "-o", out.string()});
    EXPECT_EQ(error_of(r.output), 0) << r.output;
    EXPECT_EQ(read_file(out), program_file(0x0801, "INNER"));
    ASSERT_EQ(error_of(vc({"load", "\\\\ORBIX"}).output), 0);  // back to the server directory
  }
}

}  // namespace
}  // namespace orbix::e2e
