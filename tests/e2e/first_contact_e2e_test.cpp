// A new user's first contact: the start-up notes, the request log, the usual options, clean ends and refused starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cable.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program with its standard output and error in files of the scratch directory.
class Program {
 public:
  Program(const fs::path& dir, const std::string& name, std::vector<std::string> args)
      : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until the standard output (or error) holds `text`, or the program ended.
  bool wait_for(const std::string& text, bool on_error = false) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limit) {
      if (read_file(on_error ? err_ : out_).find(text) != std::string::npos) return true;
      if (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
      if (reaped_) return read_file(on_error ? err_ : out_).find(text) != std::string::npos;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  int wait() {
    if (!reaped_) ::waitpid(pid_, &status_, 0);
    reaped_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

// The cable header's server_pid (offset 24) and a slot's client_pid (offset 24 of the slot).
uint32_t cable_word(const std::string& cable, off_t at) {
  uint32_t w = 0xFFFFFFFF;
  const int fd = ::open(cable.c_str(), O_RDONLY);
  if (fd >= 0 && ::pread(fd, &w, 4, at) != 4) w = 0xFFFFFFFF;
  if (fd >= 0) ::close(fd);
  return w;
}
void set_cable_word(const std::string& cable, off_t at, uint32_t w) {
  const int fd = ::open(cable.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &w, 4, at), 4);
  ::close(fd);
}
constexpr off_t server_pid_at = 24;
constexpr off_t slot1_client_pid_at = 64 + 24;

struct FirstContact : ::testing::Test {
  fs::path dir;
  fs::path root;
  std::string cable;
  int runs = 0;
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "orbix-e2e-fc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    root = dir / "C";
    cable = (dir / "cable").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<std::string> server_args(std::vector<std::string> extra = {}) {
    std::vector<std::string> a{ORBIX_BINARY_DIR "/orbix", "--headless", "--root", root.string(), "--link",
                               "cable:" + cable};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // Runs a program to its end.
  struct Ended {
    int status;
    std::string out, err;
  };
  Ended run(std::vector<std::string> args) {
    Program p(dir, "run" + std::to_string(++runs), std::move(args));
    const int status = p.wait();
    return {status, p.out(), p.err()};
  }
  Ended vc(std::vector<std::string> args) {
    args.insert(args.begin(), {ORBIX_BINARY_DIR "/orbix-vc", "--link", "cable:" + cable});
    return run(std::move(args));
  }
};

TEST_F(FirstContact, StartUpSaysWhereThingsAreAndTheLogRecordsEachRequest) {
  fs::create_directories(root);
  std::ofstream(root / "HELLO.PRG", std::ios::binary) << std::string("\x01\x08hello", 7);
  Program server(dir, "server", server_args());
  ASSERT_TRUE(server.wait_for("Polled all")) << server.out() << server.err();
  const std::string out = server.out();
  EXPECT_NE(out.find("Drive C: is " + root.string() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Attach a client: orbix-vc --link cable:" + cable + " dir\n"), std::string::npos) << out;

  const Ended load = vc({"load", "/HELLO.PRG"});
  EXPECT_EQ(load.out, "start=$0801 end=$0806 error=0\n") << load.err;
  EXPECT_EQ(vc({"cmd", "NET:LOGON:BOB:SECRET"}).status, 0);
  ASSERT_TRUE(server.wait_for("OPEN", true)) << server.err();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);

  const std::string log = server.err();
  const size_t load_line = log.find(" LOAD name=\"/HELLO.PRG\" status=");
  ASSERT_NE(load_line, std::string::npos) << log;
  const std::string line = log.substr(log.rfind('\n', load_line) + 1, log.find('\n', load_line) - log.rfind('\n', load_line) - 1);
  EXPECT_NE(line.find("port=1 user="), std::string::npos) << line;
  EXPECT_EQ(line.find("bytes=0 "), std::string::npos) << "the program's bytes moved: " << line;
  EXPECT_NE(log.find("OPEN name=(command channel) sa=15"), std::string::npos) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << "no password in the log: " << log;
  EXPECT_EQ(out.find("LOAD name="), std::string::npos) << "the log is not on standard output";
}

TEST_F(FirstContact, QuietSilencesTheLogAndLogWritesItToAFile) {
  const fs::path log_file = dir / "requests.log";
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "--quiet" : "--log");
    Program server(dir, quiet ? "quiet" : "logged", server_args({quiet ? "--quiet" : "--log=" + log_file.string()}));
    ASSERT_TRUE(server.wait_for("Polled all")) << server.err();
    EXPECT_EQ(vc({"dir"}).status, 0);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.err().find("LOAD"), std::string::npos) << server.err();
  }
  EXPECT_NE(read_file(log_file).find(" LOAD name=\"$\""), std::string::npos) << read_file(log_file);
}

TEST_F(FirstContact, EveryWayOutClearsTheServerPidAndAClientThenFailsAtOnce) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    Program server(dir, "server" + std::to_string(sig), server_args());
    ASSERT_TRUE(server.wait_for("Polled all")) << server.err();
    EXPECT_EQ(cable_word(cable, server_pid_at), static_cast<uint32_t>(server.pid()));
    server.signal(sig);
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(cable_word(cable, server_pid_at), 0u);
  }
  // A fatal start-up error lets go of the cable too.
  fs::remove(root / "ORBIX" / "ORBIX.MDF");
  const Ended fatal = run(server_args());
  EXPECT_EQ(fatal.status, 1);
  EXPECT_EQ(fatal.err, "orbix: No client machines described.\n") << "the reason on standard error too";
  EXPECT_EQ(cable_word(cable, server_pid_at), 0u);

  const auto start = std::chrono::steady_clock::now();
  Ended r = vc({"--timeout", "30", "dir"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("no server is attached"), std::string::npos) << r.err;
  // A server_pid of a process that ended, reaped or not, is no server either.
  for (const bool reaped : {true, false}) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (reaped) ::waitpid(child, nullptr, 0);
    else ::waitid(P_PID, static_cast<id_t>(child), nullptr, WEXITED | WNOWAIT);
    set_cable_word(cable, server_pid_at, static_cast<uint32_t>(child));
    r = vc({"--timeout", "30", "dir"});
    EXPECT_EQ(r.status, 3) << reaped;
    EXPECT_NE(r.err.find("no longer runs"), std::string::npos) << r.err;
    if (!reaped) ::waitpid(child, nullptr, 0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "no waiting out the time-out";
}

TEST_F(FirstContact, AKilledClientsSlotIsFreeAtOnceEvenBeforeItIsReaped) {
  Program server(dir, "server", server_args());
  ASSERT_TRUE(server.wait_for("Polled all")) << server.err();
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitid(P_PID, static_cast<id_t>(child), nullptr, WEXITED | WNOWAIT);  // a zombie now
  set_cable_word(cable, slot1_client_pid_at, static_cast<uint32_t>(child));
  const Ended r = vc({"dir"});
  EXPECT_EQ(r.status, 0) << r.err;
  ::waitpid(child, nullptr, 0);
}

TEST_F(FirstContact, ARefusedStartCreatesNothingUnderTheRoot) {
  Program first(dir, "first", server_args());
  ASSERT_TRUE(first.wait_for("Polled all")) << first.err();
  fs::remove_all(root);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* error;
  };
  const std::string bin = ORBIX_BINARY_DIR "/orbix";
  const std::string r = root.string();
  const Case cases[] = {
      {"cable in use", server_args(), 1, "in use by another server"},
      {"no ppdev device", {bin, "--headless", "--root", r, "--link", "ppdev:" + (dir / "no-such-port").string()}, 1,
       "no-such-port"},
      {"a log file that cannot be written", server_args({"--log", (dir / "no" / "such.log").string()}), 1,
       "cannot open the log file"},
      {"a single-dash option", {bin, "--headless", "-root", r}, 2, "unknown option -root (see orbix --help)\n"},
      {"an unknown link", {bin, "--headless", "--root", r, "--link", "bogus"}, 2, "--link needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ended e = run(c.args);
    EXPECT_EQ(e.status, c.status);
    EXPECT_NE(e.err.find(c.error), std::string::npos) << e.err;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << "one line: " << e.err;
    EXPECT_FALSE(fs::exists(root)) << "nothing created under the root";
  }
}

TEST_F(FirstContact, AnUnpackedInstallTakesItsDefaultsFromBesideTheProgram) {
  // bin/orbix and share/orbix/ as an install puts them, somewhere no build knows.
  const fs::path prefix = dir / "unpacked";
  fs::create_directories(prefix / "bin");
  fs::copy_file(ORBIX_BINARY_DIR "/orbix", prefix / "bin" / "orbix");
  fs::create_directories(prefix / "share" / "orbix");
  for (const auto& f : fs::directory_iterator(ORBIX_SOURCE_DIR "/data"))
    if (f.is_regular_file()) fs::copy_file(f.path(), prefix / "share" / "orbix" / f.path().filename());
  std::ofstream(prefix / "share" / "orbix" / "MARKER.TXT") << "from the unpacked tree\r\n";
  std::vector<std::string> args = server_args();
  args[0] = (prefix / "bin" / "orbix").string();
  Program server(dir, "unpacked", args);
  ASSERT_TRUE(server.wait_for("Polled all")) << server.out() << server.err();
  for (const char* name : {"MARKER.TXT", "ORBIX.OPC", "ORBIX.MDF", "ORBIX.INI", "ORBIX.USR"})
    EXPECT_TRUE(fs::exists(root / "ORBIX" / name)) << name;

  // The emulated C64 boots the free ROMs installed beside orbix-vc when the user
  // has none of their own.
  fs::copy_file(ORBIX_BINARY_DIR "/orbix-vc", prefix / "bin" / "orbix-vc");
  const fs::path roms = prefix / "share" / "orbix" / "c64-roms";
  fs::copy(ORBIX_SOURCE_DIR "/tests/data/third-party/c64-roms", roms);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  const std::vector<std::string> emulate = {(prefix / "bin" / "orbix-vc").string(), "--link", "none", "--emulate",
                                            "run", "--until", "READY."};
  const Ended booted = run(emulate);
  EXPECT_EQ(booted.status, 0) << booted.err;
  fs::remove(roms / "kernal_generic.rom");
  const Ended without = run(emulate);
  EXPECT_NE(without.status, 0);
  EXPECT_NE(without.err.find("no kernal ROM in " + roms.string()), std::string::npos) << without.err;
}

TEST_F(FirstContact, VersionHelpAndTheSwitchList) {
  struct Case {
    std::vector<std::string> args;
    const char* starts;
  };
  const Case cases[] = {
      {{ORBIX_BINARY_DIR "/orbix", "--version"}, "orbix "},
      {{ORBIX_BINARY_DIR "/orbix-vc", "--version"}, "orbix-vc "},
      {{ORBIX_BINARY_DIR "/petconv", "--version"}, "petconv "},
      {{ORBIX_BINARY_DIR "/orbix", "-h"}, "Usage: orbix"},
      {{ORBIX_BINARY_DIR "/orbix-vc", "-h"}, "usage: orbix-vc"},
      {{ORBIX_BINARY_DIR "/orbix", "/?"}, "Switches"},
  };
  for (const Case& c : cases) {
    const Ended e = run(c.args);
    EXPECT_EQ(e.status, 0) << c.args[1];
    EXPECT_EQ(e.out.rfind(c.starts, 0), 0u) << e.out;
  }
  const Ended usage = vc({"--bogus"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "orbix-vc: unknown option --bogus (see orbix-vc --help)\n");
  // Mistakes in the command are usage errors too, though no server runs.
  const std::pair<std::vector<std::string>, const char*> mistakes[] = {
      {{"bogus"}, "unknown command bogus"},
      {{"load"}, "load needs a NAME"},
      {{"load", "X", "--sa", "999"}, "bad --sa"},
      {{"read", "--sa", "9"}, "--sa needs a NAME"},
      {{"save", "X", (dir / "missing.prg").string()}, "cannot read"},
  };
  for (const auto& [args, error] : mistakes) {
    SCOPED_TRACE(args[0]);
    const Ended e = vc(args);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err, "orbix-vc: " + std::string(error) + (args[0] == "save" ? " " + args.back() : "") +
                         " (see orbix-vc --help)\n");
  }
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace orbix
