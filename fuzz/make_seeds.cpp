// Writes the seed corpus of the fuzz targets: sessions of the virtual client recorded as the bytes it sent,
// and the shipped files and prepared images for the file readers.
//
//   fuzz_seeds DIR   writes DIR/request_stream/* and DIR/file_readers/*
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "fuzz_server.h"
#include "link/link.h"
#include "vclient/machine.h"
#include "core/client_sessions.h"

using namespace orbix;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using namespace orbix::testing_support;
using Session = ClientSession;
using Step = SessionStep;

Bytes text(const std::string& t) { return Bytes(t.begin(), t.end()); }
SessionStep load(const std::string& name, int secondary = 0) { return load_step(name, secondary); }
SessionStep save(const std::string& name) { return save_step(name); }
SessionStep open(int lf, int secondary, const std::string& name) { return open_step(lf, secondary, name); }
SessionStep channel(char kind, int lf) { return channel_step(kind, lf); }
SessionStep read_byte() { return read_step(); }
SessionStep write_byte(uint8_t b) { return write_step(b); }
SessionStep extended(const Bytes& rest, vc::Expect expect) { return extended_step(rest, expect); }
std::vector<SessionStep> command(const std::string& c) { return command_steps(c); }

std::vector<Session> sessions() {
  std::vector<Session> all = {
      {"listing", {load("$"), load("$*.PRG"), load("$0:H*")}, ""},
      {"load", {load("HELLO.PRG", 1), load("P00PROG", 1), load("ORBPROG", 0), load("GAMES/PACMAN.PRG", 1)}, ""},
      {"load-missing", {load("NOPE", 1), load("../X", 1), load("C:\\ORBIX\\ORBIX.USR", 1), load("ORBIX.USR", 1)}, ""},
      {"save", {save("NEW.PRG"), save("@0:NEW.PRG"), load("NEW.PRG", 1)}, ""},
      {"boot", {Step{{'B', 0, 0}}}, ""},
      {"time", {extended({'T'}, vc::Expect::text_line)}, ""},
      {"client-program", {extended({'I'}, vc::Expect::boot_program)}, ""},
      {"extended-drive",
       {extended({'D', 'W', 2, 'I', '0'}, vc::Expect::commands), extended({'D', 'R'}, vc::Expect::nothing),
        extended({'V'}, vc::Expect::nothing), extended({'S', 'R', 18, 0, 2}, vc::Expect::nothing),
        extended({'B', 2, 'R'}, vc::Expect::nothing)},
       ""},
      {"monitor", {load("MON")}, "M 0801 0810\rD 0801\rX\r"},
      {"browser", {load("BROWSER")}, "FQ"},
      {"pages", {load("SYSTEM OPTIONS"), load("NETWORK STATUS"), load("USER STATUS")}, ""},
      {"server-file-links", {load("USRLINK", 1), load("INILINK.SEQ", 1), load("GAMES/USERS.D64", 1)}, ""},
      {"archive", {load("ARCHIVE.ZIP", 1), load("$", 0)}, ""},
      {"printer",
       {extended({'O', 'L'}, vc::Expect::nothing), extended({'o', 3, 0, 'A', 'B', '\r', 0}, vc::Expect::nothing),
        extended({'O', 'U'}, vc::Expect::nothing)},
       ""},
  };
  // Virtual memory with virtual mounts: attaches (the user file through a link,
  // a disk image), a mapped block read and write, the header and system blocks.
  Session vm{"virtual-memory", {}, ""};
  for (const std::string path : {"C:\\GAMES\\GAMES.D64", "C:\\GAMES\\USERS.D64"}) {
    Bytes block(256, 0);
    block[0] = 0x2C, block[1] = 0x01, block[3] = 0x36, block[4] = 0x01;
    for (int i = 0; i < 16; ++i) block[6 + i] = 'P';
    block[31] = 'I';
    block[129] = static_cast<uint8_t>(path.size());
    std::copy(path.begin(), path.end(), block.begin() + 130);
    Bytes request = {'L', 'W', 1, 0, 0};
    request.insert(request.end(), block.begin(), block.end());
    vm.steps.push_back(extended(request, vc::Expect::nothing));
    vm.steps.push_back(extended({'L', 'R', 0x2C, 0x01, 0}, vc::Expect::nothing));
  }
  Bytes mapped = {'L', 'W', 0x2D, 0x01, 0};
  mapped.resize(5 + 256, 'X');
  vm.steps.push_back(extended(mapped, vc::Expect::nothing));
  vm.steps.push_back(extended({'L', 'R', 0, 0, 0}, vc::Expect::nothing));
  vm.steps.push_back(extended({'L', 'R', 0, 1, 0}, vc::Expect::nothing));
  all.push_back(vm);
  Session channels{"channels", {open(2, 2, "HELLO.PRG,P,R"), channel('D', 2)}, ""};
  for (int i = 0; i < 20; ++i) channels.steps.push_back(read_byte());
  channels.steps.push_back(channel('C', 2));
  channels.steps.push_back(open(3, 3, "OUT.SEQ,S,W"));
  channels.steps.push_back(channel('A', 3));
  for (uint8_t b : text("HELLO\r")) channels.steps.push_back(write_byte(b));
  channels.steps.push_back(channel('C', 3));
  all.push_back(channels);

  const std::vector<std::pair<std::string, std::vector<std::string>>> command_sets = {
      {"files", {"S:NOTES.SEQ", "R:RENAMED.PRG=HELLO.PRG", "C:COPY.PRG=RENAMED.PRG", "L:COPY.PRG", "I0"}},
      {"directories", {"MD:NEWDIR", "CD:NEWDIR", "CD:..", "CD/GAMES", "RD:NEWDIR", "CP1", "/GAMES"}},
      {"partitions", {"/GAMES", "/OUT", "CD//", "=P"}},
      {"images", {"CD:DISK.D64", "I", "B-R:2,0,18,0", "U1:2,0,18,1", "B-A:0,1,0", "CD:.."}},
      {"mount-list", {"H", "H1", "H?"}},
      {"net", {"NET:LOGON ALICE,APW", "NET:WHO", "NET:LOGOFF", "NET:LOGON BOB,WRONG"}},
      {"misc", {"UI", "U0>9", "TD", "TALK 2 HI", "M-R\x00\x05\x10", "P\x02\x01\x00\x01", "FRUIT", "O?"}},
  };
  for (const auto& [name, commands] : command_sets) {
    Session c{"commands-" + name, {}, ""};
    for (const std::string& text : commands)
      for (Step& st : command(text)) c.steps.push_back(st);
    all.push_back(c);
  }
  return all;
}

// Plays the session; the bytes the server took from the client.
Bytes record(const Session& session) {
  fuzzing::FuzzServer f;
  f.peer->decode = true;
  if (!play_session(f.s, *f.peer, session))
    std::fprintf(stderr, "fuzz_seeds: %s: the exchange stalled\n", session.name.c_str());
  return f.peer->taken;
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out / "request_stream");
  fs::create_directories(out / "file_readers");
  for (const Session& session : sessions()) {
    const Bytes taken = record(session);
    write(out / "request_stream" / session.name, std::string(taken.begin(), taken.end()));
    std::printf("%-24s %zu bytes\n", session.name.c_str(), taken.size());
  }
  // The file readers: the reader byte, a variant byte, the file.
  const fs::path c = fuzzing::fuzz_area().prepared / "C";
  const std::pair<int, std::string> files[] = {{0, "ORBIX/ORBIX.INI"}, {1, "ORBIX/ORBIX.USR"},
                                               {2, "ORBIX/ORBIX.MDF"}, {3, "ORBIX/ORBIX.OPC"}};
  for (const auto& [reader, name] : files)
    write(out / "file_readers" / fs::path(name).filename(), std::string{static_cast<char>(reader), 0} + read(c / name));
  write(out / "file_readers" / "ORB", std::string{5, 0} + read(c / "ORBPROG.ORB"));
  write(out / "file_readers" / "P00", std::string{5, 1} + read(c / "P00PROG.P00"));
  // A tape archive of one program entry.
  std::string t64(64 + 32, '\0');
  t64.replace(0, 19, "C64S tape image fil");
  t64[32] = 0x00;
  t64[33] = 0x01;
  t64[34] = 1;
  t64[36] = 1;
  t64[64] = 1;
  t64[65] = static_cast<char>(0x82);
  t64[66] = 0x01;
  t64[67] = 0x08;
  t64[68] = 0x0e;
  t64[69] = 0x08;
  t64[72] = 96;
  t64.replace(80, 5, "HELLO");
  write(out / "file_readers" / "T64", std::string{5, 2} + t64 + read(c / "HELLO.PRG").substr(2));
  write(out / "file_readers" / "D64", std::string{6, 0} + read(c / "DISK.D64"));
  write(out / "file_readers" / "MESSAGES", std::string{4, 0} + "HELLO\r\nWORLD\r\n");
  return 0;
}
