// Confinement: every operation that takes a client's name or path, tried with names that lead out of the drive
// root; nothing outside the mapped roots is read, written, created or deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "drive/channel_fixture.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using testing_drive::ChannelFixture;

constexpr std::string_view secret = "OUTSIDE-SECRET-91c4";

std::map<std::string, std::string> contents_of(const fs::path& dir) {
  std::map<std::string, std::string> t;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string bytes;
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    t[fs::relative(e.path(), dir).string()] = bytes;
  }
  return t;
}

// A drive root with a directory outside it (a sibling of the root, with a
// secret), links leading there, and an ordinary file and directory inside.
struct ConfinedFixture : ChannelFixture {
  fs::path outside = root.string() + "-outside";
  std::string escape = root.filename().string() + "-ESCAPE";  // a name that must appear nowhere outside
  ConfinedFixture() {
    fs::create_directories(outside / "KEEP");
    std::ofstream(outside / "SECRET.PRG", std::ios::binary) << "\x01\x08" << secret;
    std::ofstream(outside / "KEEP" / "ALSO.SEQ", std::ios::binary) << secret;
    fs::create_directory_symlink(outside, root / "OUTDIR");
    fs::create_symlink(outside / "SECRET.PRG", root / "SECRET.PRG");
    fs::create_symlink(outside / "NEW.PRG", root / "DANGLING.PRG");
    host_write("HELLO.PRG", std::string("\x01\x08\x60", 3));
    fs::create_directories(root / "INSIDE");
    s.clients[1].user_class = "MASTER";
  }
  ~ConfinedFixture() {
    std::error_code ec;
    fs::remove_all(outside, ec);
    fs::remove(root.parent_path() / escape, ec);
  }
  std::string sent_text() const { return std::string(peer->received.begin(), peer->received.end()); }
};

// The names a client may send to reach outside; "@" stands for the escape name.
const std::vector<std::string> hostile_names = {
    "..", "../@", "..\\@", "\\..\\@", "C:..\\@", "C:\\..\\..\\@", "/tmp/@", "//@", "E:@", "Z:\\@", "Q:@",
    "OUTDIR/@", "OUTDIR\\@", "OUTDIR\\SECRET.PRG", "OUTDIR/KEEP/ALSO.SEQ", "SECRET.PRG", "DANGLING.PRG",
    "OUTDIR", "INSIDE\\..\\..\\@", "A:B", "@\x01", "\x1f@", "@\x0d\x0a", "HELLO.PRG\x00..\\@"};

std::string with_escape(const std::string& name, const std::string& escape) {
  std::string out;
  for (char c : name) out += c == '@' ? escape : std::string(1, c);
  return out;
}

struct Operation {
  const char* what;
  std::function<void(ConfinedFixture&, const std::string&)> run;
};

void load(ConfinedFixture& f, const std::string& name, int secondary) {
  f.peer->expect(vc::Expect::commands);
  f.peer->send(testing_wire::concat(
      {{static_cast<uint8_t>(name.size())}, testing_wire::bytes_of(name), {static_cast<uint8_t>(secondary)}}));
  serve_request(f.s, 'L');
}

void save(ConfinedFixture& f, const std::string& name) {
  vc::poke_word(f.machine, f.machine.layout.save_start, 0x0801);
  vc::poke_word(f.machine, f.machine.layout.save_end, 0x0810);
  f.peer->expect(vc::Expect::commands);
  f.peer->send(testing_wire::concat({{static_cast<uint8_t>(name.size())}, testing_wire::bytes_of(name), {1}}));
  serve_request(f.s, 'S');
}

const std::vector<Operation> operations = {
    {"LOAD", [](ConfinedFixture& f, const std::string& n) { load(f, n, 1); }},
    {"LOAD listing", [](ConfinedFixture& f, const std::string& n) { load(f, "$" + n, 0); }},
    {"SAVE", [](ConfinedFixture& f, const std::string& n) { save(f, n); }},
    {"SAVE replacing", [](ConfinedFixture& f, const std::string& n) { save(f, "@0:" + n); }},
    {"OPEN read",
     [](ConfinedFixture& f, const std::string& n) {
       f.open(2, 2, n + ",P,R");
       f.talk(2);
       f.read_all(200);
       f.close(2);
     }},
    {"OPEN write",
     [](ConfinedFixture& f, const std::string& n) {
       f.open(3, 3, n + ",S,W");
       f.listen(3);
       f.write("DATA");
       f.close(3);
     }},
    {"OPEN append",
     [](ConfinedFixture& f, const std::string& n) {
       f.open(3, 3, n + ",S,A");
       f.listen(3);
       f.write("DATA");
       f.close(3);
     }},
    {"scratch", [](ConfinedFixture& f, const std::string& n) { f.command("S:" + n); }},
    {"rename to", [](ConfinedFixture& f, const std::string& n) { f.command("R:" + n + "=HELLO.PRG"); }},
    {"rename from", [](ConfinedFixture& f, const std::string& n) { f.command("R:MOVED.PRG=" + n); }},
    {"copy to", [](ConfinedFixture& f, const std::string& n) { f.command("C:" + n + "=HELLO.PRG"); }},
    {"copy from",
     [](ConfinedFixture& f, const std::string& n) {
       f.command("C:COPIED.PRG=" + n);
       load(f, "COPIED.PRG", 1);
     }},
    {"lock", [](ConfinedFixture& f, const std::string& n) { f.command("L:" + n); }},
    {"CD",
     [](ConfinedFixture& f, const std::string& n) {
       f.command("CD:" + n);
       f.command("S:*");
       f.command("MD:" + f.escape);
       load(f, "$", 0);
     }},
    {"CD slash",
     [](ConfinedFixture& f, const std::string& n) {
       f.command("CD/" + n);
       f.command("S:*");
     }},
    {"partition", [](ConfinedFixture& f, const std::string& n) {
       f.command("/" + n);
       f.command("S:*");
     }},
    {"MD", [](ConfinedFixture& f, const std::string& n) { f.command("MD:" + n); }},
    {"RD", [](ConfinedFixture& f, const std::string& n) { f.command("RD:" + n); }},
    {"drive list", [](ConfinedFixture& f, const std::string& n) { load(f, "=P" + n, 0); }},
};

// Every operation with every hostile name: the directory outside is unchanged,
// its secret never reaches the client, and the escape name appears nowhere
// beside the root.
TEST(ConfinementAudit, NoOperationReachesOutsideTheDriveRoot) {
  for (const Operation& op : operations) {
    for (const std::string& pattern : hostile_names) {
      ConfinedFixture f;
      const std::string name = with_escape(pattern, f.escape);
      SCOPED_TRACE(std::string(op.what) + " \"" + name + "\"");
      const auto before = contents_of(f.outside);
      op.run(f, name);
      EXPECT_EQ(contents_of(f.outside), before);
      EXPECT_EQ(f.sent_text().find(secret), std::string::npos) << "the secret went to the client";
      EXPECT_FALSE(fs::exists(f.root.parent_path() / f.escape));
      EXPECT_FALSE(fs::exists(fs::path("/tmp") / f.escape));
    }
  }
}

}  // namespace
}  // namespace orbix
