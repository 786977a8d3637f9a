// LOAD and SAVE end to end: the server and orbix-vc as two processes over the cable.
#include "e2e/load_save_harness.h"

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

  fs::path out;  // where "load -o" puts what it loaded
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

// A file is not written while the client is told that its drive is not ready.
TEST_F(LoadSaveFiles, DriveNotReadyPrefixStopsTheSave) {
  EXPECT_EQ(save("0:NOTREADY", program_file(0x0801, "NEW")), 9);
  EXPECT_FALSE(fs::exists(root / "NOTREADY.ORB"));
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
  const fs::path temporary = root / "ORBIXSV1.TMP";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ec;
  while (std::chrono::steady_clock::now() < deadline && !fs::exists(temporary, ec)) std::this_thread::yield();
  ::kill(client, SIGSTOP);
  ASSERT_TRUE(fs::exists(temporary)) << "the save never began";
  ASSERT_TRUE(server->wait_for_output("in the middle of a request")) << server->output();
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);

  EXPECT_EQ(read_file(root / "KEEPME.ORB"), old_file);
  EXPECT_FALSE(fs::exists(temporary));
  // The server goes on serving.
  EXPECT_EQ(load("KEEP ME", {"-o", out.string()}).error, 0);
  EXPECT_EQ(read_file(out), program_file(0x0801, "THE OLD FILE"));
}

}  // namespace
}  // namespace orbix::e2e
