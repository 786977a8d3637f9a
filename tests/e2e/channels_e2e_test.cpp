// Channels and the command channel end to end: the server and orbix-vc as two processes over the cable.
#include "e2e/load_save_harness.h"

namespace orbix::e2e {
namespace {

class Channels : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    start_server();
  }
  std::string run(std::vector<std::string> args, std::vector<std::string> options = {}) {
    ProcessResult r = vc(std::move(args), std::move(options));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
  }
  std::string script(const std::string& lines, std::vector<std::string> options = {}) {
    const fs::path file = scratch / "script.txt";
    write_file(file, lines);
    return run({"script", file.string()}, std::move(options));
  }
};

TEST_F(Channels, PowerOnStatusIsReadOnceThenOk) {
  EXPECT_EQ(run({"status"}), "73, ORBIX V1.82.62N BETA QM40(TM),00,00\n");
  EXPECT_EQ(run({"status"}), "00, OK,00,00\n");
}

TEST_F(Channels, ProgramWrittenThroughAChannelLoadsBackWithExactlyItsBytes) {
  const std::string program = program_file(0x0801, pattern_bytes(600));
  const fs::path in = scratch / "in.prg", back = scratch / "back.prg", read = scratch / "read.bin";
  write_file(in, program);
  EXPECT_EQ(run({"cmd", "CD_"}), "00,/,00,00\n");
  EXPECT_EQ(run({"write", "NEWPROG", in.string()}), "error=0\n");
  EXPECT_EQ(run({"load", "NEWPROG", "--sa", "1", "-o", back.string()}), "start=$0801 end=$0A59 error=0\n");
  EXPECT_EQ(read_file(back), program);
  EXPECT_EQ(run({"read", "NEWPROG", "-o", read.string()}), "bytes=602 error=0\n");
  EXPECT_EQ(read_file(read), program);
}

TEST_F(Channels, ScriptDrivesABufferChannelAndTheCommandChannelOnOneConnection) {
  // A buffer keeps its bytes when its channel is closed; the next "#" gets it
  // again with the pointer at its start.
  const std::string out = script(
      "open 15 15 \"\"\n"
      "open 2 2 #\n"
      "listen 2\n"
      "write --text ABC\n"
      "close 2\n"
      "open 2 2 #\n"
      "talk 2\n"
      "read --count 3\n"
      "close 2\n"
      "talk 15\n"
      "read --hex\n"
      "close 15\n");
  // The status is still the power-on message, then its CR.
  std::string status_hex;
  for (unsigned char c : std::string("73, ORBIX V1.82.62N BETA QM40(TM),00,00\r")) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", c);
    status_hex += (status_hex.empty() ? "" : " ") + std::string(b);
  }
  EXPECT_EQ(out, "error=0\nerror=0\nerror=0\nABC\n" + status_hex + "\n");
}

TEST_F(Channels, RelativeRecordsThroughTheVirtualClient) {
  run({"cmd", "CD_"});
  const std::string out = script(
      "open 15 15 \"\"\n"
      "open 3 3 \"PARTS,L,\\x05\"\n"
      "listen 15\n"
      "write --text \"P\\x63\\x02\\x00\\x01\"\n"
      "talk 15\n"
      "read\n"
      "listen 3\n"
      "write --text NUT\n"
      "listen 15\n"
      "write --text \"P\\x63\\x02\\x00\\x01\"\n"
      "talk 3\n"
      "read --count 5 --hex\n"
      "close 3\n"
      "close 15\n");
  // A record that "P" created holds the empty record's zeros after what was written.
  EXPECT_EQ(out, "error=0\nerror=0\n50,RECORD NOT PRESENT,00,00\n\n4E 55 54 00 00\n");
}

TEST_F(Channels, MessagesBetweenTwoClients) {
  EXPECT_EQ(run({"cmd", "IPPS1HELLO"}, {"--port", "2"}), "73, ORBIX V1.82.62N BETA QM40(TM),00,00\n");
  EXPECT_EQ(run({"cmd", "IPPR"}), "@21HELLO\n");
  EXPECT_EQ(run({"cmd", "TALK2HI"}), "00, OK,00,00\n");
  EXPECT_EQ(run({"status"}, {"--port", "2"}), "00,HI,1,00\n");
}

TEST_F(Channels, HighUserCannotReadOrCopyTheUserFile) {
  // The client starts in the drive root; ORBIX.USR lies in \ORBIX.
  EXPECT_EQ(script("open 2 0 \"ORBIX/ORBIX.U*,PC\"\nclose 2\nstatus\n"), "error=0\n09,PRIVELIGE ERROR,01,00\n");
  EXPECT_EQ(run({"cmd", "CD/ORBIX"}), "00,/ORBIX,00,00\n");
  EXPECT_EQ(script("open 2 0 \"ORBIX.U*,PC\"\nclose 2\nstatus\n"), "error=0\n09,PRIVELIGE ERROR,01,00\n");
  EXPECT_EQ(run({"cmd", "CD_"}), "00,/,00,00\n");
  EXPECT_EQ(script("open 2 0 ORBIX/ORBIX.USR\nclose 2\nstatus\n"), "error=0\n09,PRIVELIGE ERROR,01,00\n");
  EXPECT_EQ(run({"cmd", "C:STOLEN=ORBIX/ORBIX.USR"}), "09,PRIVELIGE ERROR,01,00\n");
  EXPECT_FALSE(fs::exists(root / "STOLEN.ORB"));
}

TEST_F(Channels, CommandFamiliesAnswerOverTheCable) {
  EXPECT_EQ(run({"cmd", "M-W"}), "31, SYNTAX ERROR,00,00\n");
  EXPECT_EQ(run({"cmd", "O%+$+"}), "04, OPTIONS SET,00,00\n");
  EXPECT_EQ(run({"cmd", "HLL5"}), "16, ENTRY [UN]LOCKED,5,1\n");
  EXPECT_EQ(run({"cmd", "HLL5"}), "16, ENTRY [UN]LOCKED,5,0\n");
}

}  // namespace
}  // namespace orbix::e2e
