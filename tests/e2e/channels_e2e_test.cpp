// Channels and the command channel end to end: the server and orbix-vc as two processes over the cable.
#include "e2e/load_save_harness.h"

#include <cstdio>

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
  EXPECT_EQ(run({"cmd", "CD_"}), "00,/,00,00\n");
  // A short program and one of 60,000 bytes (a write once cut short with OK).
  for (const size_t size : {size_t{600}, size_t{60000}}) {
    SCOPED_TRACE(size);
    const std::string program = program_file(0x0801, pattern_bytes(size));
    const std::string name = "NEWPROG" + std::to_string(size);
    const fs::path in = scratch / "in.prg", back = scratch / "back.prg", read = scratch / "read.bin";
    write_file(in, program);
    EXPECT_EQ(run({"write", name, in.string()}), "error=0\n");
    char end[8];
    std::snprintf(end, sizeof end, "%04X", static_cast<unsigned>(0x0801 + size));
    EXPECT_EQ(run({"load", name, "--sa", "1", "-o", back.string()}), "start=$0801 end=$" + std::string(end) + " error=0\n");
    EXPECT_EQ(read_file(back), program);
    EXPECT_EQ(run({"read", name, "-o", read.string()}), "bytes=" + std::to_string(size + 2) + " error=0\n");
    EXPECT_EQ(read_file(read), program);
  }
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

// The idioms of a Commodore program on its channels, each through the script verbs.
class ChannelIdioms : public Channels {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    disk_full = scratch / "disk-full";
    ::setenv("ORBIX_WRITE_FAULT", disk_full.c_str(), 1);  // armed while that file exists
    start_server();
    ::unsetenv("ORBIX_WRITE_FAULT");
    EXPECT_EQ(run({"cmd", "CD_"}), "00,/,00,00\n");
  }
  // A file written through a channel (a new SEQ file unless the name says otherwise).
  void put(const std::string& name, const std::string& bytes) {
    const fs::path file = scratch / "put.bin";
    write_file(file, bytes);
    EXPECT_EQ(run({"write", name, file.string()}), "error=0\n") << name;
  }
  std::string get(const std::string& name) {
    const fs::path file = scratch / "got.bin";
    fs::remove(file);
    const std::string out = run({"read", name, "-o", file.string()});
    return out.find("error=0") == std::string::npos ? "<" + out + ">" : read_file(file);
  }
  fs::path disk_full;
};

TEST_F(ChannelIdioms, ARefusedListenOrTalkSelectsNoChannel) {
  put("PROG1", "\x01\x08" "P1");
  put("JUNK", "\x01\x08" "J");
  // Bytes after a refused LISTEN reach neither the file listened to before nor a read channel.
  EXPECT_EQ(script("open 3 1 \"W1,S,W\"\n"
                   "listen 3\n"
                   "write --text AAA\n"
                   "open 2 0 PROG1\n"
                   "listen 2\n"
                   "close 15\n"
                   "status\n"
                   "listen 2\n"
                   "write --text BBB\n"
                   "status\n"
                   "listen 9\n"
                   "write --text CCC\n"
                   "status\n"
                   "close 2\n"
                   "close 3\n"),
            "error=0\nerror=0\n63, FILE EXISTS,00,00\n07, NO SIR - I DONT LIKE IT,00,00\n70, NO CHANNEL,00,00\n");
  EXPECT_EQ(get("W1,S"), "AAA");
  // Nor do they run as a command when the command channel was listened to first.
  EXPECT_EQ(script("open 15 15 \"\"\n"
                   "open 2 0 PROG1\n"
                   "listen 15\n"
                   "listen 2\n"
                   "write --text \"S:JUNK\\x0d\"\n"
                   "listen 9\n"
                   "write --text \"S:JUNK\\x0d\"\n"
                   "close 2\n"
                   "close 15\n"),
            "error=0\nerror=0\n");
  EXPECT_EQ(get("JUNK"), "\x01\x08" "J");
  // A refused TALK reads nothing of the channel talked to before.
  EXPECT_EQ(script("open 15 15 \"\"\n"
                   "talk 15\n"
                   "open 3 1 \"W2,S,W\"\n"
                   "talk 3\n"
                   "read --count 2 --hex\n"
                   "close 3\n"
                   "close 15\n"),
            "error=0\nerror=0\n\n");
}

TEST_F(ChannelIdioms, RecordsAreCreatedWithoutTouchingTheirNeighbours) {
  const std::string out = script(
      "open 15 15 \"\"\n"
      "open 3 3 \"PARTS,L,\\x0a\"\n"
      "listen 3\n"
      "write --text ABCDEFGHIJ\n"                  // before any "P": record 1
      "listen 15\n"
      "write --text \"P\\x63\\x03\\x00\\x01\"\n"  // creates records 2 and 3
      "talk 15\n"
      "read\n"
      "listen 15\n"
      "write --text \"P\\x63\\x01\\x00\\x01\"\n"
      "talk 3\n"
      "read --count 10\n"
      "listen 15\n"
      "write --text \"P\\x63\\x02\\x00\\x01\"\n"
      "talk 3\n"
      "read --count 10 --hex\n"
      "listen 15\n"
      "write --text \"P\\x63\\x03\\x00\\x0a\"\n"  // the last byte of the last record, then past it
      "talk 3\n"
      "read --count 2 --hex\n"
      "talk 15\n"
      "read\n"
      "close 3\n"
      "close 15\n");
  EXPECT_EQ(out,
            "error=0\nerror=0\n50,RECORD NOT PRESENT,00,00\n\nABCDEFGHIJ\n"
            "FF 00 00 00 00 00 00 00 00 00\n00\n50,RECORD NOT PRESENT,00,00\n\n");
}

TEST_F(ChannelIdioms, RecordPositionEndsAtItsCarriageReturn) {
  put("JUNK", "\x01\x08" "J");
  // Record 1 holds 1..9 and 0; a 4-byte "P" with its CR reads from offset 1, a
  // 3-byte "P" with its CR leaves the next command whole.
  const std::string out = script(
      "open 15 15 \"\"\n"
      "open 3 3 \"NUMS,L,\\x0a\"\n"
      "listen 3\n"
      "write --text 1234567890\n"
      "listen 15\n"
      "write --text \"P\\x63\\x01\\x00\\x0d\"\n"
      "talk 3\n"
      "read --count 3\n"
      "listen 15\n"
      "write --text \"P\\x63\\x01\\x0dS:JUNK\\x0d\"\n"
      "talk 15\n"
      "read\n"
      "talk 3\n"
      "read --count 3\n"
      "close 3\n"
      "close 15\n");
  EXPECT_EQ(out, "error=0\nerror=0\n123\n01, FILES SCRATCHED,01,00\n\n123\n");
}

TEST_F(ChannelIdioms, FailedWritesKeepTheOldFileAndSaySo) {
  put("KEEP2", "old keep");

  // The disk fills up while the channel writes: nothing is put in place.
  for (const char* name : {"\"@KEEP2\"", "\"NEWONE,S,W\""}) {
    EXPECT_EQ(script(std::string("open 3 1 ") + name + "\n"), "error=0\n") << name;
    write_file(disk_full, "");
    EXPECT_EQ(script("listen 3\nwrite --text \"NEW DATA\"\nclose 3\nstatus\n"), "72, DISK FULL,00,00\n") << name;
    fs::remove(disk_full);
  }
  EXPECT_EQ(get("KEEP2"), "old keep");
  EXPECT_EQ(get("NEWONE,S"), "<bytes=0 error=4\n>");
  // Full from the start: the OPEN fails; so do rename and copy.
  write_file(disk_full, "");
  EXPECT_EQ(script("open 3 1 \"@KEEP2\"\nstatus\n"), "error=7\n72, DISK FULL,00,00\n");
  EXPECT_EQ(run({"cmd", "R:OTHER=KEEP2"}), "72, DISK FULL,00,00\n");
  EXPECT_EQ(run({"cmd", "C:COPY2=KEEP2"}), "72, DISK FULL,00,00\n");
  fs::remove(disk_full);
  EXPECT_EQ(get("KEEP2"), "old keep");
  EXPECT_EQ(get("COPY2"), "<bytes=0 error=4\n>");
  for (const auto& e : fs::directory_iterator(root))
    EXPECT_EQ(e.path().filename().string().rfind(".orbix-save-", 0), std::string::npos) << e.path();
}

TEST_F(ChannelIdioms, EveryWriteChannelEndsCutClosedAndCounted) {
  put("LOG,S", "a long first line of the log\r");
  // Rewritten through another secondary address, then listed: no old tail, closed.
  EXPECT_EQ(script("open 2 5 \"@LOG,S,W\"\nlisten 2\nwrite --text SHORT\nclose 2\n"), "error=0\n");
  EXPECT_EQ(get("LOG,S"), "SHORT");
  EXPECT_EQ(script("open 2 7 \"FRESH,S,W\"\nlisten 2\nwrite --text NEW\nclose 2\n"), "error=0\n");
  const std::string listing = run({"dir"});
  EXPECT_NE(listing.find(entry(1, "FRESH", " SEQ")), std::string::npos) << listing;
  EXPECT_NE(listing.find(entry(1, "LOG", " SEQ")), std::string::npos) << listing;
}

TEST_F(ChannelIdioms, FilesOpenOnAChannelAreNeitherScratchedNorRenamed) {
  put("OPENW", "old");
  // Port 1 rewrites OPENW; port 2 tries to scratch and rename it meanwhile.
  EXPECT_EQ(script("open 3 1 \"@OPENW\"\nlisten 3\nwrite --text NEW\n"), "error=0\n");
  EXPECT_EQ(run({"cmd", "CD_"}, {"--port", "2"}), "00,/,00,00\n");
  EXPECT_EQ(run({"cmd", "S:OPENW"}, {"--port", "2"}), "60, WRITE FILE OPEN,00,00\n");
  EXPECT_EQ(run({"cmd", "R:MOVED=OPENW"}, {"--port", "2"}), "60, WRITE FILE OPEN,00,00\n");
  EXPECT_EQ(script("listen 3\nwrite --text ER\nclose 3\nstatus\n"), "00, OK,00,00\n");
  EXPECT_EQ(get("OPENW"), "NEWER");
}

TEST_F(ChannelIdioms, OpenForReadingAppendAndExistingNames) {
  put("LOG,S", "one\r");
  put("PROG3", "\x01\x08" "3");
  put("W3,S", "w3");
  struct Case {
    std::string lines;
    std::string output;
  };
  const Case cases[] = {
      // Secondary address 2..14 without ",W" reads an existing file of any type, creates none.
      {"open 2 2 LOG\ntalk 2\nread --hex\nclose 2\n", "error=0\n6F 6E 65 0D\n"},
      {"open 2 2 NOSUCH\nstatus\n", "error=4\n62, FILE NOT FOUND,00,00\n"},
      // ",A" writes after the end of a SEQ file; a missing file is not made.
      {"open 2 2 \"LOG,S,A\"\nlisten 2\nwrite --text \"two\\x0d\"\nclose 2\n", "error=0\n"},
      {"open 2 2 \"NOLOG,S,A\"\nstatus\n", "error=4\n62, FILE NOT FOUND,00,00\n"},
      // Without "@" an existing name is not replaced, whatever its type.
      {"open 2 1 \"PROG3\"\nstatus\n", "error=7\n63, FILE EXISTS,00,00\n"},
      {"open 2 1 \"LOG,P,W\"\nstatus\n", "error=7\n63, FILE EXISTS,00,00\n"},
      {"cmd \"R:PROG3=W3\"\n", "63, FILE EXISTS,00,00\n"},
      {"cmd \"R:OTHER=NOSUCH\"\n", "62, FILE NOT FOUND,00,00\n"},
      {"cmd \"C:W3,P=PROG3\"\n", "63, FILE EXISTS,00,00\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(script(c.lines), c.output) << c.lines;
  EXPECT_EQ(get("LOG,S"), "one\rTWO\r");  // the typed text is PETSCII
  EXPECT_EQ(get("W3,S"), "w3");
  EXPECT_EQ(get("PROG3"), "\x01\x08" "3");
  const std::string listing = run({"dir"});
  for (const char* name : {"\"NOSUCH\"", "\"NOLOG\"", "\"LOG,S,A\"", "\"OTHER\""})
    EXPECT_EQ(listing.find(name), std::string::npos) << listing;
  EXPECT_EQ(listing.find("\"W3\""), listing.rfind("\"W3\"")) << listing;
}

TEST_F(ChannelIdioms, TheEndMarkComesWithTheLastByte) {
  put("THREE,S", "abc");
  // Reads until the flag is not 0: exactly the file's bytes.
  const fs::path file = scratch / "three.bin";
  EXPECT_EQ(run({"read", "THREE,S", "-o", file.string()}), "bytes=3 error=0\n");
  EXPECT_EQ(script("open 2 0 \"THREE,S\"\ntalk 2\nread --count 4 --hex\nclose 2\n"), "error=0\n61 62 63\n");
}

TEST_F(ChannelIdioms, AClientThatStartsAgainHoldsNoChannel) {
  // An earlier run of the client left all ten slots open.
  std::string lines;
  for (int lf = 2; lf <= 11; ++lf) lines += "open " + std::to_string(lf) + " 1 \"LEFT" + std::to_string(lf) + ",S,W\"\n";
  script(lines);
  EXPECT_EQ(script("open 2 1 \"LEFT2,S,W\"\nlisten 2\nwrite --text X\nclose 2\nstatus\n"), "error=0\n00, OK,00,00\n");
  EXPECT_EQ(get("LEFT2,S"), "X");
  EXPECT_EQ(get("LEFT3,S"), "<bytes=0 error=4\n>");  // a write never closed is not put in place
}

TEST_F(ChannelIdioms, ChangeDirectoryWithATrailingSeparator) {
  EXPECT_EQ(run({"cmd", "MD:SUB"}), "06, SUBDIRECTORY CREATED,01,00\n");
  EXPECT_EQ(run({"cmd", "CD:SUB/"}), "00,/SUB,00,00\n");
}

// Whether a file is a container closed with a length that matches its size.
bool is_whole_container(const std::string& file) {
  if (file.size() < 256 || file.compare(0, 4, std::string("C64\x01", 4)) != 0) return false;
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(file[i])); };
  const uint32_t length = byte(7) | byte(8) << 8 | byte(9) << 16 | byte(10) << 24;
  return (byte(4) & 0x80) != 0 && file.size() == 256 + length;
}

// A server killed while a channel rewrites a file leaves the old file or the
// whole new one, never a cut one; the work file goes at the next start.
TEST_F(ChannelIdioms, AServerKilledDuringAChannelWriteLeavesTheOldOrTheNewFile) {
  put("KEEP", pattern_bytes(2000, 1));
  // A CLOSE gets no reply: the client is gone before the server has put the
  // file in place, which the server's log line of the CLOSE tells.
  ASSERT_TRUE(server->wait_for_output(" CLOSE ")) << server->output();
  const fs::path keep = root / "KEEP.ORB";
  std::string before = read_file(keep);
  ASSERT_TRUE(is_whole_container(before)) << server->output();
  const fs::path next = scratch / "next.bin";
  const int rounds = 6;
  for (int round = 1; round <= rounds; ++round) {
    write_file(next, pattern_bytes(3000, 10 + round));
    const pid_t client = start_vc(cable, {"write", "@KEEP", next.string()});
    // Killed once the work file holds some of the new bytes; the last round
    // only after the client closed its channel.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool reached = false;
    int client_status = -1;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
      if (round == rounds) {
        reached = ::waitpid(client, &client_status, WNOHANG) == client;
      } else {
        for (const auto& e : fs::directory_iterator(root)) {
          const std::string name = e.path().filename().string();
          std::error_code ec;
          if (name.rfind(".orbix-save-", 0) == 0 && fs::file_size(e.path(), ec) >= 254u + 400u * round) reached = true;
        }
      }
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a look each millisecond
    }
    ASSERT_TRUE(reached) << "round " << round;
    if (round == rounds && WIFEXITED(client_status) && WEXITSTATUS(client_status) == 0) {
      ASSERT_TRUE(server->wait_for_output(" CLOSE ")) << server->output();
    }
    server->kill_now();
    const std::string server_log = server->output();
    if (round != rounds) {
      ::kill(client, SIGKILL);
      ::waitpid(client, nullptr, 0);
    }
    const std::string after = read_file(keep);
    if (round == rounds && WIFEXITED(client_status) && WEXITSTATUS(client_status) == 0) {
      EXPECT_NE(after, before) << "the completed write is in place\n" << server_log;
    } else {
      EXPECT_EQ(after, before) << "round " << round << ": the old file until CLOSE";
    }
    EXPECT_TRUE(is_whole_container(after)) << "round " << round;
    before = after;
    start_server();
    for (const auto& e : fs::directory_iterator(root))
      EXPECT_EQ(e.path().filename().string().rfind(".orbix-save-", 0), std::string::npos) << e.path();
    EXPECT_EQ(run({"cmd", "CD_"}), "00,/,00,00\n");
  }
}

}  // namespace
}  // namespace orbix::e2e
