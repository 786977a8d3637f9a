// Names holding a zero byte end to end: shown whole on every path, never taken as client commands.
#include "e2e/load_save_harness.h"

namespace orbix::e2e {
namespace {

// An ORB file named `name` (up to 16 bytes, zero bytes and all) holding `data`.
std::string orb_file(const std::string& name, const std::string& data) {
  std::string head(256, '\0');
  head.replace(0, 4, std::string("C64\x01", 4));
  head[4] = static_cast<char>(0x82);
  head[5] = 0x01;
  head[6] = 0x08;
  for (int i = 0; i < 4; ++i) head[7 + i] = static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  head.replace(31, name.size(), name);
  head[254] = 0x01;
  head[255] = 0x08;
  return head + data;
}

// A P00 file named `name` holding a program at $0801.
std::string p00_file(const std::string& name, const std::string& data) {
  std::string head = std::string("C64File", 7) + '\0' + name;
  head.resize(26, '\0');
  return head + program_file(0x0801, data);
}

class ZeroByteNames : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // After the zero byte: a memory-write command to $0400 (the C64 screen), as
    // an attacker would put it.
    write_file(root / "BAD.ORB", orb_file(std::string("A\0\xFF\x01\x02\x00\x04Z", 8), "ORB DATA"));
    write_file(root / "BAD.P00", p00_file(std::string("B\0\xF8\x00\x04", 5), "P00 DATA"));
    start_server();
    ASSERT_EQ(error_of(vc({"load", "_"}).output), 0);  // to the root
  }
};

// The zero byte shows as "?", and everything after it is shown as part of the
// name: on the screen, in the listing program, in the notices.
TEST_F(ZeroByteNames, NamesAreShownWholeOnEveryPath) {
  ProcessResult screen = vc({"load", "$", "--sa", "1"}, {"--transcript"});
  EXPECT_EQ(screen.exit_code, 0) << screen.output;
  EXPECT_NE(screen.output.find("\"A?.?Z\""), std::string::npos) << screen.output;
  EXPECT_NE(screen.output.find("\"B?.?\""), std::string::npos) << screen.output;
  EXPECT_EQ(error_of(screen.output), 0) << screen.output;

  ProcessResult program = vc({"dir"});
  EXPECT_EQ(program.exit_code, 0) << program.output;
  EXPECT_NE(program.output.find("\"A?"), std::string::npos) << program.output;
  EXPECT_NE(program.output.find("Z\""), std::string::npos) << program.output;
  EXPECT_NE(program.output.find("\"B?"), std::string::npos) << program.output;

  // The notice of a load names the file as it was asked for.
  ProcessResult notice = vc({"load", "A\\x00\\xFF*"}, {"--transcript"});
  EXPECT_EQ(notice.exit_code, 0) << notice.output;
  EXPECT_NE(notice.output.find("SEARCHING FOR A?"), std::string::npos) << notice.output;
  EXPECT_EQ(error_of(notice.output), 0) << notice.output;
}

// No file is made or opened under a name with a zero byte.
TEST_F(ZeroByteNames, SavesAndOpensOfSuchNamesAreRefused) {
  write_file(scratch / "data.prg", program_file(0x0801, "DATA"));
  ProcessResult save = vc({"save", "NEW\\x00NAME", (scratch / "data.prg").string()});
  EXPECT_EQ(error_of(save.output), 7) << save.output;
  ProcessResult plain = vc({"save", "NEW\\x00NAME,PC", (scratch / "data.prg").string()});
  EXPECT_EQ(error_of(plain.output), 7) << plain.output;
  ProcessResult open = vc({"write", "NEW\\x00NAME,S,W", (scratch / "data.prg").string()});
  EXPECT_EQ(error_of(open.output), 7) << open.output;
  for (auto& e : fs::directory_iterator(root))
    EXPECT_EQ(e.path().filename().string().find("NEW"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace orbix::e2e
