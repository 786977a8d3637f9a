// orbix-vc --emulate as a program: it boots the free ROMs, runs a loaded BASIC program, prints the screen, and answers with its exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "c64/machine_fixture.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;

const std::string vc = ORBIX_BINARY_DIR "/orbix-vc";
const std::string roms = ORBIX_SOURCE_DIR "/tests/data/third-party/c64-roms";

struct Result {
  int status = -1;
  std::string out, err;
};

struct EmulatedC64 : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "orbix-emu-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Runs orbix-vc with `args`; its exit status, standard output and error.
  Result run(std::vector<std::string> args) {
    args.insert(args.begin(), vc);
    const fs::path out = dir / "out", err = dir / "err";
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  // 10 PRINT "HELLO FROM BASIC" as a program file.
  std::string hello_program() {
    const std::vector<uint8_t> prg = c64::testing_c64::hello_program();
    const fs::path p = dir / "hello.prg";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(prg.data()), static_cast<std::streamsize>(prg.size()));
    return p.string();
  }
};

TEST_F(EmulatedC64, RunsALoadedProgramAndPrintsTheScreen) {
  const Result r = run({"--link", "none", "--emulate", "--rom-dir", roms, "--load-prg", hello_program(), "run",
                        "--type", "run\\r", "--until", "hello from basic", "--screen"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("READY.\nRUN\nHELLO FROM BASIC\n"), std::string::npos) << r.out;
  size_t rows = 0;
  for (char c : r.out) rows += c == '\n';
  EXPECT_EQ(rows, 25u);
}

// After typed keys the awaited text must appear anew: neither the typed line
// nor the READY. from before the command ends the run.
TEST_F(EmulatedC64, AwaitedTextMustAppearAfterTheTypedCommand) {
  struct Case {
    const char* typed;
    const char* until;
    const char* screen;
  };
  const Case cases[] = {
      {"print \"hello\"\\r", "HELLO", "READY.\nPRINT \"HELLO\"\nHELLO\n"},
      {"rem\\r", "ready.", "READY.\nREM\n\nREADY.\n"},
  };
  for (const Case& k : cases) {
    const Result r = run({"--link", "none", "--emulate", "--rom-dir", roms, "run", "--type", k.typed, "--until", k.until,
                          "--screen"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(k.screen), std::string::npos) << r.out;
  }
}

TEST_F(EmulatedC64, ProgramAtAnAddressOfItsOwn) {
  // A file whose own address is $0801, put at the screen's top corner
  // instead: its two bytes are the screen codes of "HI".
  const fs::path p = dir / "data.prg";
  std::ofstream(p, std::ios::binary) << std::string("\x01\x08\x08\x09", 4);
  const Result r = run({"--link", "none", "--emulate", "--rom-dir", roms, "--load-prg", p.string() + "@0400", "run",
                        "--until", "HI", "--cycles", "100000", "--screen"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out.substr(0, 2), "HI");
}

TEST_F(EmulatedC64, AnsweredByExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const std::string missing = (dir / "none").string();
  const std::vector<Case> cases = {
      {{"--link", "none", "--emulate", "--rom-dir", roms, "run", "--until", "NEVER SHOWN", "--cycles", "2000000"},
       3, "the screen did not show \"NEVER SHOWN\" within 2000000 cycles"},
      {{"--link", "none", "--emulate", "--rom-dir", missing, "run"}, 2, "cannot read the ROM directory"},
      {{"--link", "none", "--emulate", "--rom-dir", roms, "--load-prg", missing, "run"}, 2, "cannot read"},
      {{"--link", "none", "--emulate", "--load-prg", "x@G000", "run"}, 2, "bad --load-prg"},
      {{"--link", "none", "--emulate", "run", "--cycles", "0"}, 2, "bad --cycles"},
      {{"--link", "none", "--emulate", "run", "--frobnicate"}, 2, "unknown run argument"},
      {{"--link", "none", "--emulate", "dir"}, 2, "--emulate runs only \"run\""},
      {{"--emulate", "--keys", "x", "run"}, 2, "--keys is not an option of --emulate"},
      {{"--link", "cable:" + missing, "--emulate", "--rom-dir", roms, "run"}, 3, missing.c_str()},
  };
  for (const Case& k : cases) {
    const Result r = run(k.args);
    EXPECT_EQ(r.status, k.status) << k.args.back() << "\n" << r.err;
    EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace orbix
