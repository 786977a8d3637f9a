// LOAD and SAVE end to end: the server and orbix-vc as two processes over the cable.
#include "e2e/load_save_harness.h"

#include <map>
#include <set>

namespace orbix::e2e {
namespace {

struct LoadResult {
  int start = -1, end = -1, error = -1;
};

// The first "start=$XXXX end=$XXXX error=N" of orbix-vc's output; -1 fields without one.
LoadResult parse_load(const std::string& output) {
  const std::string start = "start=$", end = " end=$", error = " error=";
  for (size_t at = output.find(start); at != std::string::npos; at = output.find(start, at + 1)) {
    const size_t end_at = at + start.size() + 4, error_at = end_at + end.size() + 4;
    LoadResult r{hex4_at(output, at + start.size()), hex4_at(output, end_at + end.size()),
                 decimal_at(output, error_at + error.size())};
    if (r.start >= 0 && r.end >= 0 && r.error >= 0 && output.compare(end_at, end.size(), end) == 0 &&
        output.compare(error_at, error.size(), error) == 0)
      return r;
  }
  return {};
}

// The ORB head of a file, as the tests read it back.
struct OrbHead {
  int type = 0, load = 0, copy = 0;
  uint32_t length = 0;
  std::string name;
};

OrbHead orb_head(const std::string& bytes) {
  OrbHead h;
  if (bytes.size() < 256) return h;
  auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  h.type = b(4);
  h.load = b(5) | (b(6) << 8);
  h.length = b(7) | (b(8) << 8) | (b(9) << 16) | (static_cast<uint32_t>(b(10)) << 24);
  h.copy = b(254) | (b(255) << 8);
  for (size_t i = 31; i < 47 && bytes[i] != '\0'; ++i) h.name += bytes[i];
  return h;
}

class LoadSaveFiles : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    out = scratch / "loaded.prg";
    disk_full = scratch / "disk-full";
    ::setenv("ORBIX_WRITE_FAULT", disk_full.c_str(), 1);  // armed while that file exists
    start_server();
    // Clients start in the server directory; the tests work in the root.
    ASSERT_EQ(parse_load(vc({"load", "_"}).output).error, 0);
  }

  LoadResult load(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"load", name};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult r = vc(args);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return parse_load(r.output);
  }

  int save(const std::string& name, const std::string& program) {
    fs::path file = scratch / "to-save.prg";
    write_file(file, program);
    ProcessResult r = vc({"save", name, file.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return error_of(r.output);
  }

  // The client's drive status, read through the status pseudo-file (one BASIC
  // line: the code as its number, the rest of the text after it).
  std::string drive_status() {
    const fs::path file = scratch / "status.prg";
    vc({"load", "DOS STATUS", "-o", file.string()});
    const std::string line = read_file(file);
    if (line.size() < 7) return "";
    const int number = static_cast<uint8_t>(line[4]) | (static_cast<uint8_t>(line[5]) << 8);
    return std::to_string(number) + line.substr(6, line.find('\0', 6) - 6);
  }

  // The server's work files left in a host directory.
  static std::vector<std::string> work_files(const fs::path& directory) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(directory))
      if (e.path().filename().string().rfind(".orbix-save-", 0) == 0) names.push_back(e.path().filename());
    return names;
  }

  fs::path out;  // where "load -o" puts what it loaded
  fs::path disk_full;
};

TEST_F(LoadSaveFiles, ProgramLoadsBackAtTheClientsOrItsOwnAddress) {
  const std::string data = pattern_bytes(1000);
  write_file(root / "GAME.PRG", program_file(0x1000, data));

  LoadResult own = load("GAME.PRG", {"--sa", "1", "-o", out.string()});
  EXPECT_EQ(own.error, 0);
  EXPECT_EQ(own.start, 0x1000);
  EXPECT_EQ(own.end, 0x1000 + 1000) << "the address after the last byte, as a LOAD reports it";
  EXPECT_EQ(read_file(out), program_file(0x1000, data));

  LoadResult client = load("GAME.PRG", {"-o", out.string()});
  EXPECT_EQ(client.error, 0);
  EXPECT_EQ(client.start, 0x0801);
  EXPECT_EQ(read_file(out), program_file(0x0801, data));
}

TEST_F(LoadSaveFiles, PlainFilesByTheirFirstTwoBytesAndTheTopOfMemory) {
  write_file(root / "AT8192.BIN", std::string("\x00\x20", 2) + "PLAIN DATA");
  LoadResult at = load("AT8192.BIN", {"--sa", "1", "-o", out.string()});
  EXPECT_EQ(at.error, 0);
  EXPECT_EQ(at.start, 8192);
  EXPECT_EQ(read_file(out), std::string("\x00\x20", 2) + "PLAIN DATA");

  write_file(root / "HUGE.BIN", pattern_bytes(65000));
  LoadResult huge = load("HUGE.BIN", {"--addr", "0801"});
  EXPECT_EQ(huge.error, 6);
}

TEST_F(LoadSaveFiles, P00LoadEndsWithItsOwnData) {
  std::string head = std::string("C64File", 7) + '\0' + "GAME" + std::string(12, '\0') + std::string(2, '\0');
  const std::string data = pattern_bytes(300);
  write_file(root / "GAME.P00", head + program_file(0x0801, data));
  LoadResult r = load("GAME", {"--sa", "1", "-o", out.string()});
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.start, 0x0801);
  EXPECT_EQ(r.end, 0x0801 + 300);
  EXPECT_EQ(read_file(out), program_file(0x0801, data));
}

TEST_F(LoadSaveFiles, SaveWritesOrbFilesUnderShortenedNames) {
  const std::string program = program_file(0x0801, pattern_bytes(600));
  ASSERT_EQ(save("HELLO WORLD", program), 0);
  OrbHead head = orb_head(read_file(root / "HELLOWOR.ORB"));
  EXPECT_EQ(head.type, 130);
  EXPECT_EQ(head.name, "HELLO WORLD");
  EXPECT_EQ(head.length, 600u);
  EXPECT_EQ(head.load, 0x0801);
  EXPECT_EQ(head.copy, 0x0801);
  // Exactly the saved range follows the head.
  EXPECT_EQ(read_file(root / "HELLOWOR.ORB").size(), 256u + 600u);

  struct Next { const char* commodore_name; const char* pc_name; };
  for (auto n : {Next{"HELLO-WORLD", "HELLOWO.ORB"}, Next{"HELLO.WORLD", "HELLOW.ORB"},
                 Next{"HELLO WORLD!", "HELLO.ORB"}, Next{"HELLO WORLDS", "0.ORB"}}) {
    EXPECT_EQ(save(n.commodore_name, program), 0) << n.commodore_name;
    EXPECT_TRUE(fs::exists(root / n.pc_name)) << n.pc_name;
    EXPECT_EQ(orb_head(read_file(root / n.pc_name)).name, n.commodore_name);
  }

  LoadResult back = load("HELLO WORLD", {"-o", out.string()});
  EXPECT_EQ(back.error, 0);
  EXPECT_EQ(read_file(out), program);
  // A name that exists is not saved over without "@".
  EXPECT_EQ(save("HELLO WORLD", program), 7);
}

TEST_F(LoadSaveFiles, ReplaceKeepsThePcNameAndPlainSavesAreExact) {
  ASSERT_EQ(save("REPLACE ME", program_file(0x0801, "OLD CONTENTS")), 0);
  ASSERT_TRUE(fs::exists(root / "REPLACEM.ORB"));
  const std::string fresh = program_file(0x0801, pattern_bytes(700, 3));
  EXPECT_EQ(save("@REPLACE ME", fresh), 0);
  EXPECT_EQ(orb_head(read_file(root / "REPLACEM.ORB")).length, 700u);
  EXPECT_FALSE(fs::exists(root / "REPLACE.ORB"));
  EXPECT_EQ(load("REPLACE ME", {"-o", out.string()}).error, 0);
  EXPECT_EQ(read_file(out), fresh);

  // A plain PC file holds the start address and exactly the saved bytes.
  EXPECT_EQ(save("TEN.BIN,PC", program_file(0x1234, "0123456789")), 0);
  EXPECT_EQ(read_file(root / "TEN.BIN"), program_file(0x1234, "0123456789"));

  // A plain name is taken by a PC file of that name of another kind too (here a
  // raw program): only "@" replaces it.
  write_file(root / "RAW.PRG", program_file(0x0801, "OLD"));
  EXPECT_EQ(save("RAW.PRG,PC", program_file(0x0801, "NEW")), 7);
  EXPECT_EQ(read_file(root / "RAW.PRG"), program_file(0x0801, "OLD"));
  EXPECT_EQ(save("@RAW.PRG,PC", program_file(0x0801, "NEW")), 0);
  EXPECT_EQ(read_file(root / "RAW.PRG"), program_file(0x0801, "NEW"));
}

TEST_F(LoadSaveFiles, RefusedSavesWriteNothing) {
  const std::string program = program_file(0x0801, "NEW");
  // Plain-file names that still hold a drive or a path once the prefix and the
  // directories that exist are taken off.
  EXPECT_NE(save("0:C:\\\\X,PC", program), 0);
  EXPECT_EQ(save("3:C:\\\\X,PC", program), 7);  // drive 3 (C:) is ready: the name itself is refused
  EXPECT_EQ(save("NODIR/X,PC", program), 7);
  EXPECT_EQ(save("NODIR\\\\X,PC", program), 7);
  EXPECT_FALSE(fs::exists(root / "X"));

  // Locked files: read-only, or with the lock bit of their type byte.
  write_file(root / "RDONLY.BIN", "KEEP");
  fs::permissions(root / "RDONLY.BIN", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(save("@RDONLY.BIN,PC", program), 0);
  EXPECT_EQ(read_file(root / "RDONLY.BIN"), "KEEP");
  ASSERT_EQ(save("LOCKED", program_file(0x0801, "LOCKED DATA")), 0);
  std::string locked = read_file(root / "LOCKED.ORB");
  locked[4] = static_cast<char>(0xC2);
  write_file(root / "LOCKED.ORB", locked);
  EXPECT_EQ(save("@LOCKED", program), 0);
  EXPECT_EQ(read_file(root / "LOCKED.ORB"), locked);
  // A file whose class is above the user's (HIGH) level.
  ASSERT_EQ(save("HELLO TOP", program_file(0x0801, "TOP")), 0);
  std::string classed = read_file(root / "HELLOTOP.ORB");
  classed[11] = 8;
  write_file(root / "HELLOTOP.ORB", classed);
  EXPECT_EQ(save("@HELLO TOP", program), 0);
  EXPECT_EQ(read_file(root / "HELLOTOP.ORB"), classed);
}

// "0:" is drive 0 of the unit, the current drive; a prefix naming a drive that
// is not ready (A:) stops the save, and no file is written while the client is
// told that its drive is not ready.
TEST_F(LoadSaveFiles, DrivePrefixes) {
  fs::create_directories(root / "SUB");
  struct Case {
    const char* name;
    int error;
    const char* pc_file;
  };
  for (const Case& c : {Case{"0:ZERO", 0, "ZERO.ORB"}, Case{"@0:ZERO", 0, "ZERO.ORB"},
                        Case{"0:ZERO.BIN,PC", 0, "ZERO.BIN"}, Case{"0/SUB:INSUB", 0, "SUB/INSUB.ORB"},
                        Case{"1:NOTREADY", 9, "NOTREADY.ORB"}, Case{"@1:NOTREADY", 9, "NOTREADY.ORB"},
                        Case{"X:NOTREADY", 9, "NOTREADY.ORB"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save(c.name, program_file(0x0801, "NEW")), c.error);
    EXPECT_EQ(fs::exists(root / c.pc_file), c.error == 0);
    EXPECT_EQ(drive_status(), c.error == 0 ? "0, OK,00,00" : "74, DRIVE NOT READY,00,00");
  }
  LoadResult r = load("0:ZERO", {"-o", out.string()});
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(read_file(out), program_file(0x0801, "NEW"));
}

TEST_F(LoadSaveFiles, ServerFilesAreProtectedFromHighUsers) {
  ASSERT_EQ(parse_load(vc({"load", "ORBIX"}).output).error, 0);  // into \ORBIX
  const std::string ini = read_file(root / "ORBIX" / "ORBIX.INI");
  ASSERT_FALSE(ini.empty());
  EXPECT_EQ(save("@ORBIX.INI,PC", program_file(0x0801, "[BAD]")), 0);
  EXPECT_EQ(save("ORBIXNEW.BIN,PC", program_file(0x0801, "NEW")), 0);
  EXPECT_EQ(read_file(root / "ORBIX" / "ORBIX.INI"), ini);
  EXPECT_FALSE(fs::exists(root / "ORBIX" / "ORBIXNEW.BIN"));

  // Reading them through a pattern is refused as by their name.
  for (const char* name : {"ORB*", "*.USR", "ORBIX.INI"}) {
    LoadResult r = load(name, {"-o", out.string()});
    EXPECT_EQ(r.error, 0) << name;
    EXPECT_EQ(r.start, r.end) << name;  // nothing loaded
  }
}

TEST_F(LoadSaveFiles, AbandonedReplaceLeavesTheOldFile) {
  ASSERT_EQ(save("KEEP ME", program_file(0x0801, "THE OLD FILE")), 0);
  const std::string old_file = read_file(root / "KEEPME.ORB");
  write_file(scratch / "big.prg", program_file(0x0801, pattern_bytes(60000)));

  // The client stops in the middle of the save: its process is frozen as soon
  // as the server has begun to write, and killed once the server gave up on it.
  pid_t client = ::fork();
  if (client == 0) {
    std::string vc_path = std::string(ORBIX_BINARY_DIR) + "/orbix-vc";
    std::string link = "cable:" + cable.string();
    std::string file = (scratch / "big.prg").string();
    ::execl(vc_path.c_str(), vc_path.c_str(), "--link", link.c_str(), "save", "@KEEP ME", file.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && work_files(root).empty()) std::this_thread::yield();
  ::kill(client, SIGSTOP);
  ASSERT_EQ(work_files(root).size(), 1u) << "the save never began";
  ASSERT_TRUE(server->wait_for_output("in the middle of a request")) << server->output();
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);

  EXPECT_EQ(read_file(root / "KEEPME.ORB"), old_file);
  EXPECT_TRUE(work_files(root).empty());
  // The server goes on serving.
  EXPECT_EQ(load("KEEP ME", {"-o", out.string()}).error, 0);
  EXPECT_EQ(read_file(out), program_file(0x0801, "THE OLD FILE"));
}

// "@" replaces the file that a LOAD of the name finds, in that file's own
// format and under its own PC name; what is not a program of that name (a
// sequential or relative file, a tape archive) is not replaced.
TEST_F(LoadSaveFiles, ReplaceRewritesTheFileALoadFinds) {
  auto orb = [](const std::string& name, int type, const std::string& data) {
    std::string head(256, '\0');
    head.replace(0, 4, std::string("C64\x01", 4));
    head[4] = static_cast<char>(type);
    head[5] = 0x01;
    head[6] = 0x08;
    head[7] = static_cast<char>(data.size());
    head.replace(31, name.size(), name);
    head[254] = 0x01;
    head[255] = 0x08;
    return head + data;
  };
  const std::string p00_head = std::string("C64File", 7) + '\0' + "P00 GAME" + std::string(10, '\0');
  write_file(root / "GAME.P00", p00_head + program_file(0x0801, "OLD P00"));
  write_file(root / "RAWPROG", program_file(0x0801, "OLD RAW"));
  write_file(root / "DATA.ORB", orb("SEQ DATA", 0x81, "OLD SEQ"));
  write_file(root / "RECORDS.ORB", orb("RECORDS", 0x84, "OLD REL"));
  std::string tape(1024, '\0');
  tape.replace(0, 20, "C64S tape image file");
  tape[66] = 0x01;
  tape[67] = 0x08;
  tape[68] = 0x08;
  tape[69] = 0x08;
  tape.replace(80, 9, "TAPE GAME");
  write_file(root / "TAPE.T64", tape + "OLDTAPE");
  std::map<std::string, std::string> before;
  for (auto& e : fs::directory_iterator(root))
    if (e.is_regular_file()) before[e.path().filename().string()] = read_file(e.path());

  const std::string fresh = program_file(0x0801, pattern_bytes(300, 5));
  struct Case {
    const char* name;
    const char* pc_file;  // the file rewritten; "" when none is
    std::string expected;
  };
  for (const Case& c : {Case{"@P00 GAME", "GAME.P00", p00_head + fresh}, Case{"@RAWPROG", "RAWPROG", fresh},
                        Case{"@0:RAWPROG", "RAWPROG", fresh}, Case{"@SEQ DATA", "", ""},
                        Case{"@RECORDS", "", ""}, Case{"@TAPE GAME", "", ""}}) {
    SCOPED_TRACE(c.name);
    const bool replaced = *c.pc_file != '\0';
    EXPECT_EQ(save(c.name, fresh), replaced ? 0 : 7);
    if (replaced) {
      EXPECT_EQ(read_file(root / c.pc_file), c.expected);
      EXPECT_EQ(load(c.name + 1, {"-o", out.string()}).error, 0);
      EXPECT_EQ(read_file(out), fresh);
    } else {
      EXPECT_EQ(drive_status(), "64, FILE TYPE MISMATCH,00,00");
    }
  }
  // Nothing new was made beside the old files, and the refused ones are as they were.
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(root))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"GAME.P00", "RAWPROG", "DATA.ORB", "RECORDS.ORB", "TAPE.T64"}));
  for (const char* kept : {"DATA.ORB", "RECORDS.ORB", "TAPE.T64"}) EXPECT_EQ(read_file(root / kept), before[kept]);
  // "@" with the type named replaces a sequential file, which stays one.
  EXPECT_EQ(save("@SEQ DATA,S", fresh), 0);
  EXPECT_EQ(read_file(root / "DATA.ORB")[4], static_cast<char>(0x81));
}

// A file that holds no data bytes loads nothing, with any secondary address:
// no block is written and the end the client is told is where it began.
TEST_F(LoadSaveFiles, FilesWithoutDataLoadNothing) {
  write_file(root / "EMPTY.BIN", "");
  write_file(root / "ADDRONLY.BIN", program_file(0xC000, ""));
  write_file(root / "FIVE.ORB", std::string("C64\x01\x82", 5));
  const std::string p00_head = std::string("C64File", 7) + '\0' + "SHORT" + std::string(13, '\0');
  write_file(root / "SHORT.P00", p00_head);
  write_file(root / "NODATA.P00", std::string("C64File", 7) + '\0' + "NODATA" + std::string(12, '\0') +
                                       program_file(0xC000, ""));
  for (const char* name : {"EMPTY.BIN", "ADDRONLY.BIN", "FIVE.ORB", "SHORT", "NODATA"}) {
    for (const char* sa : {"0", "1"}) {
      SCOPED_TRACE(std::string(name) + " sa " + sa);
      LoadResult r = load(name, {"--sa", sa});
      EXPECT_EQ(r.error, 0);
      EXPECT_EQ(r.start, 0x0801);  // no block was written anywhere
      EXPECT_EQ(r.end, 0x0801);
    }
  }
}

// A program may fill memory up to $FFFF, in every kind of file; one byte more
// is past the top.
TEST_F(LoadSaveFiles, ProgramsEndingAtTheTopOfMemoryLoadBack) {
  const std::string top = program_file(0xE000, pattern_bytes(0x2000));
  ASSERT_EQ(save("TOP", top), 0);  // an ORB file
  write_file(root / "RAW.PRG", program_file(0xFF00, pattern_bytes(0x100, 2)));
  write_file(root / "OVER.PRG", program_file(0xFF00, pattern_bytes(0x101, 2)));
  std::string p00 = std::string("C64File", 7) + '\0' + "P00TOP" + std::string(12, '\0');
  write_file(root / "P00TOP.P00", p00 + program_file(0xF000, pattern_bytes(0x1000, 3)));
  std::string orb_over = read_file(root / "TOP.ORB");
  orb_over[7] = 0x01;  // length $2001
  orb_over[8] = 0x20;
  write_file(root / "OVER.ORB", orb_over);
  struct Case {
    const char* name;
    int error;
    std::string program;
  };
  for (const Case& c : {Case{"TOP", 0, top}, Case{"RAW.PRG", 0, read_file(root / "RAW.PRG")},
                        Case{"P00TOP", 0, program_file(0xF000, pattern_bytes(0x1000, 3))},
                        Case{"OVER.PRG", 6, ""}, Case{"OVER.ORB", 6, ""}}) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(out, ignored);
    LoadResult r = load(c.name, {"--sa", "1", "-o", out.string()});
    EXPECT_EQ(r.error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(r.end, 0x0000);  // the address after the last byte, past $FFFF
      EXPECT_EQ(read_file(out), c.program);
    }
  }
}

// A save that cannot be written (a full disk) leaves every old file as it was,
// writes no new one and tells the client and the operator why.
TEST_F(LoadSaveFiles, FullDiskSavesFailAndKeepTheOldFile) {
  ASSERT_EQ(save("OLDPROG", program_file(0x0801, "THE OLD PROGRAM")), 0);
  const std::string old_file = read_file(root / "OLDPROG.ORB");
  write_file(disk_full, "");
  for (const char* name : {"@OLDPROG", "NEWPROG", "NEW.BIN,PC"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(save(name, program_file(0x0801, pattern_bytes(3000))), 7);
    EXPECT_NE(drive_status().find("72, DISK FULL,00,00"), std::string::npos);
  }
  EXPECT_EQ(read_file(root / "OLDPROG.ORB"), old_file);
  EXPECT_FALSE(fs::exists(root / "NEWPROG.ORB"));
  EXPECT_FALSE(fs::exists(root / "NEW.BIN"));
  EXPECT_TRUE(work_files(root).empty());
  EXPECT_TRUE(server->wait_for_output("save of OLDPROG.ORB failed: disk full")) << server->output();

  fs::remove(disk_full);
  EXPECT_EQ(save("@OLDPROG", program_file(0x0801, "NEW")), 0);
  EXPECT_EQ(load("OLDPROG", {"-o", out.string()}).error, 0);
  EXPECT_EQ(read_file(out), program_file(0x0801, "NEW"));
}

// The work file of a save is hidden: a user's file of any visible name is never
// taken for it.
TEST_F(LoadSaveFiles, SavesLeaveEveryVisibleFileAlone) {
  write_file(root / "ORBIXSV1.TMP", "A USER FILE");
  ASSERT_EQ(save("ANYTHING", program_file(0x0801, "DATA")), 0);
  EXPECT_EQ(read_file(root / "ORBIXSV1.TMP"), "A USER FILE");
  EXPECT_TRUE(work_files(root).empty());
}

class SaveLeftovers : public ServerTest {};

// A server that stopped in the middle of a save left its work file; the next
// start removes it, but not the work file of a server that still runs.
// Start-up does not walk the drives: a leftover in the drive's top directory
// goes at once, one further down when the server next reads its directory.
TEST_F(SaveLeftovers, WorkFilesOfStoppedServersAreRemovedWhereTheServerLooks) {
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const fs::path stale_top = root / (".orbix-save-" + std::to_string(gone) + "-3.tmp");
  const fs::path stale = root / "GAMES" / (".orbix-save-" + std::to_string(gone) + "-1.tmp");
  const fs::path running = root / (".orbix-save-" + std::to_string(::getpid()) + "-2.tmp");
  write_file(stale_top, "HALF A SAVE");
  write_file(stale, "HALF A SAVE");
  write_file(running, "A SAVE IN PROGRESS");
  write_file(root / "GAMES" / "KEEP.PRG", "KEEP");
  start_server();
  EXPECT_FALSE(fs::exists(stale_top));
  EXPECT_TRUE(fs::exists(running));
  ASSERT_EQ(parse_load(vc({"load", "GAMES/K*"}).output).error, 0) << server->output();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_EQ(read_file(root / "GAMES" / "KEEP.PRG"), "KEEP");
}

}  // namespace
}  // namespace orbix::e2e
