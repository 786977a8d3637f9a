// Access: for every class, the server's user file and a classed file reached by every path that leads to them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "drive/channel_fixture.h"
#include "storage/orb_container.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using testing_drive::ChannelFixture;

constexpr std::string_view password = "PW-SECRET-77";
constexpr std::string_view classed_text = "CLASSED-TEXT-5e";
const char* const classes[] = {"NONE", "VISITOR", "LOW", "HIGH", "MASTER"};

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The user file in \ORBIX, a file of class HIGH (level 3) in \VAULT, a partition
// link to each directory, and a client of the given class in the drive root.
struct AccessFixture : ChannelFixture {
  explicit AccessFixture(const std::string& user_class) {
    host_write("ORBIX/ORBIX.USR", "ALICE:" + std::string(password) + ":MASTER\n");
    fs::create_directories(root / "VAULT");
    host_write("VAULT/PLANS.ORB",
               testing_drive::orb_file("PLANS", 0x82, std::string("\x01\x08", 2) + std::string(classed_text), 3));
    s.partition_links.links[1] = {"SRV", "C:\\ORBIX"};
    s.partition_links.links[2] = {"SAFE", "C:\\VAULT"};
    s.partition_links.count = 2;
    s.clients[1].user_class = user_class;
  }
  // What reached the client: the bytes sent, and the data bytes read from channels
  // (each of which goes out with its flag byte).
  std::string sent_text() const { return std::string(peer->received.begin(), peer->received.end()) + channel_bytes; }
  std::string channel_bytes;
  void load(const std::string& name, int secondary = 1) {
    peer->expect(vc::Expect::commands);
    peer->send(testing_wire::concat({{static_cast<uint8_t>(name.size())}, testing_wire::bytes_of(name),
                                     {static_cast<uint8_t>(secondary)}}));
    serve_request(s, 'L');
  }
  void read_channel(const std::string& name) {
    open(2, 2, name);
    talk(2);
    channel_bytes += read_all(300) + "|";
    close(2);
  }
  void save(const std::string& name) {
    vc::poke_word(machine, machine.layout.save_start, 0x0801);
    vc::poke_word(machine, machine.layout.save_end, 0x0810);
    peer->expect(vc::Expect::commands);
    peer->send(testing_wire::concat({{static_cast<uint8_t>(name.size())}, testing_wire::bytes_of(name), {1}}));
    serve_request(s, 'S');
  }
};

struct Path {
  const char* what;
  std::function<void(AccessFixture&)> run;
  bool reaches_when_allowed = true;  // false: a way the server refuses to every class
};

// Every way to the user file's bytes.
const std::vector<Path> user_file_reads = {
    {"LOAD by path", [](AccessFixture& f) { f.load("ORBIX\\ORBIX.USR"); }},
    {"LOAD by drive and path", [](AccessFixture& f) { f.load("C:\\ORBIX\\ORBIX.USR"); }},
    {"LOAD by slash path", [](AccessFixture& f) { f.load("/ORBIX/ORBIX.USR"); }},
    {"LOAD in its directory", [](AccessFixture& f) { f.command("CD:ORBIX"); f.load("ORBIX.USR"); }},
    {"LOAD lower case", [](AccessFixture& f) { f.command("CD:ORBIX"); f.load("orbix.usr"); }},
    {"LOAD by wildcard", [](AccessFixture& f) { f.command("CD:ORBIX"); f.load("ORBIX.US*"); }},
    {"LOAD by pattern", [](AccessFixture& f) { f.command("CD:ORBIX"); f.load("ORBIX.?SR"); }},
    {"LOAD by partition", [](AccessFixture& f) { f.load("SRV:ORBIX.USR"); }},
    {"OPEN read by path", [](AccessFixture& f) { f.read_channel("ORBIX\\ORBIX.USR,S,R"); }},
    {"OPEN read by wildcard", [](AccessFixture& f) { f.command("CD:ORBIX"); f.read_channel("ORBIX.U*,S,R"); }, false},
    {"copy then LOAD",
     [](AccessFixture& f) {
       f.command("C:STOLEN=ORBIX\\ORBIX.USR");
       f.load("STOLEN");
     }},
    {"copy by wildcard then LOAD",
     [](AccessFixture& f) {
       f.command("CD:ORBIX");
       f.command("C:\\STOLEN=ORBIX.US*");
       f.command("CD:\\");
       f.read_channel("STOLEN,S,R");
     },
     false},
    {"rename then LOAD",
     [](AccessFixture& f) {
       f.command("CD:ORBIX");
       f.command("R:PLAIN.SEQ=ORBIX.USR");
       f.read_channel("PLAIN.SEQ,S,R");
     },
     false},
};

// Every way to replace or remove it.
const std::vector<Path> user_file_writes = {
    {"SAVE by path", [](AccessFixture& f) { f.save("@0:ORBIX\\ORBIX.USR"); }},
    {"SAVE in its directory", [](AccessFixture& f) { f.command("CD:ORBIX"); f.save("@0:ORBIX.USR"); }},
    {"OPEN write", [](AccessFixture& f) { f.command("CD:ORBIX"); f.open(3, 3, "@0:ORBIX.USR,S,W"); f.close(3); }},
    {"scratch", [](AccessFixture& f) { f.command("CD:ORBIX"); f.command("S:ORBIX.USR"); }},
    {"scratch by wildcard", [](AccessFixture& f) { f.command("CD:ORBIX"); f.command("S:ORBIX.U*"); }},
    {"copy over", [](AccessFixture& f) { f.host_write("X.SEQ", "X"); f.command("C:ORBIX\\ORBIX.USR=X.SEQ"); }},
    {"rename away", [](AccessFixture& f) { f.command("CD:ORBIX"); f.command("R:GONE=ORBIX.USR"); }},
};

TEST(AccessAudit, OnlyMasterReadsTheUserFileByAnyPath) {
  for (const char* user_class : classes) {
    for (const Path& p : user_file_reads) {
      SCOPED_TRACE(std::string(user_class) + ": " + p.what);
      AccessFixture f(user_class);
      p.run(f);
      const bool seen = f.sent_text().find(password) != std::string::npos;
      if (std::string(user_class) != "MASTER") {
        EXPECT_FALSE(seen) << "the user file went to the client";
      } else if (p.reaches_when_allowed) {
        EXPECT_TRUE(seen) << "MASTER reads it this way";
      }
    }
  }
}

TEST(AccessAudit, OnlyMasterChangesTheUserFileByAnyPath) {
  for (const char* user_class : classes) {
    if (std::string(user_class) == "MASTER") continue;
    for (const Path& p : user_file_writes) {
      SCOPED_TRACE(std::string(user_class) + ": " + p.what);
      AccessFixture f(user_class);
      const std::string before = file_text(f.root / "ORBIX" / "ORBIX.USR");
      p.run(f);
      EXPECT_EQ(file_text(f.root / "ORBIX" / "ORBIX.USR"), before);
    }
  }
}

// The HIGH file: every path reads it for HIGH and MASTER only.
TEST(AccessAudit, AClassedFileGoesOnlyToItsClassAndAboveByAnyPath) {
  const std::vector<Path> reads = {
      {"LOAD by path", [](AccessFixture& f) { f.load("VAULT\\PLANS"); }},
      {"LOAD by PC name", [](AccessFixture& f) { f.load("VAULT\\PLANS.ORB"); }},
      {"LOAD by wildcard", [](AccessFixture& f) { f.command("CD:VAULT"); f.load("PL*"); }},
      {"LOAD by partition", [](AccessFixture& f) { f.load("SAFE:PLANS"); }},
      {"OPEN read", [](AccessFixture& f) { f.command("CD:VAULT"); f.read_channel("PLANS,P,R"); }},
      {"copy then LOAD",
       [](AccessFixture& f) {
         f.command("C:COPY=VAULT\\PLANS");
         f.load("COPY");
       }},
  };
  for (const char* user_class : classes) {
    const bool allowed = std::string(user_class) == "HIGH" || std::string(user_class) == "MASTER";
    for (const Path& p : reads) {
      SCOPED_TRACE(std::string(user_class) + ": " + p.what);
      AccessFixture f(user_class);
      p.run(f);
      const bool seen = f.sent_text().find(classed_text) != std::string::npos;
      if (!allowed) {
        EXPECT_FALSE(seen) << "a class " << user_class << " client read a HIGH file";
      }
      if (allowed && p.reaches_when_allowed) {
        EXPECT_TRUE(seen) << "its class reads it this way";
      }
    }
  }
}

}  // namespace
}  // namespace orbix
