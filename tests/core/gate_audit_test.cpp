// The gate audit: every way in that the dispatcher's tables list (request kinds, "X" letters, command
// families, virtual-memory blocks), with hostile names, for every class: the server's own files are
// neither read nor changed below MASTER, a file of class HIGH goes to HIGH and MASTER only, and nothing
// outside the drive root is read, written or created.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config_writer.h"
#include "core/dispatcher.h"
#include "drive/channel_fixture.h"
#include "drive/command_channel.h"
#include "link/link.h"
#include "services/virtual_memory.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using testing_drive::ChannelFixture;

constexpr std::string_view password = "PW-GATE-5d1e";
constexpr std::string_view outside_secret = "OUTSIDE-GATE-77a0";
constexpr std::string_view classed_text = "CLASSED-GATE-31b7";  // in a file of class HIGH
// A partition link named so that the configuration file's text is recognised.
constexpr std::string_view ini_marker = "INIMARK3F";
const char* const classes[] = {"NONE", "VISITOR", "LOW", "HIGH", "MASTER"};

std::map<std::string, std::string> contents_of(const fs::path& dir) {
  std::map<std::string, std::string> t;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    std::string bytes;
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    t[fs::relative(e.path(), dir).string()] = bytes;
  }
  return t;
}

// A drive root with the server's files in \ORBIX (the configuration written by
// the server itself), links inside the root that lead to them, a directory
// outside the root with links to it, an ordinary program and a disk image.
struct GateFixture : ChannelFixture {
  fs::path outside = root.string() + "-outside";
  std::string escape = root.filename().string() + "-ESCAPE";
  explicit GateFixture(const std::string& user_class) {
    host_write("ORBIX/ORBIX.USR", "ALICE:" + std::string(password) + ":MASTER\r\n");
    s.partition_links.links[1] = {std::string(ini_marker), "C:\\ORBIX"};
    s.partition_links.count = 1;
    s.settings.default_class = "HIGH";
    s.settings.virtual_mounts = true;
    s.settings.d64_path = "C:\\WORK\\";
    fs::create_directories(root / "WORK");
    write_config_file(s);
    fs::create_directories(outside);
    std::ofstream(outside / "SECRET.PRG", std::ios::binary) << "\x01\x08" << outside_secret;
    fs::create_directory_symlink(outside, root / "OUTDIR");
    fs::create_symlink(outside / "SECRET.PRG", root / "SECRET.PRG");
    fs::create_symlink("ORBIX/ORBIX.USR", root / "USRLINK");
    fs::create_symlink("ORBIX/ORBIX.INI", root / "INILINK");
    fs::create_symlink("ORBIX/ORBIX.USR", root / "USERS.D64");
    fs::create_hard_link(root / "ORBIX" / "ORBIX.USR", root / "HARDUSR");
    host_write("HELLO.PRG", std::string("\x01\x08\x60", 3));
    host_write("VAULT/PLANS.ORB",
               testing_drive::orb_file("PLANS", 0x82, std::string("\x01\x08", 2) + std::string(classed_text), 3));
    fs::create_symlink("VAULT/PLANS.ORB", root / "PLANLINK");
    s.clients[1].user_class = user_class;
    users_before = host_file("ORBIX/ORBIX.USR");
    config_before = host_file("ORBIX/ORBIX.INI");
    outside_before = contents_of(outside);
  }
  ~GateFixture() {
    std::error_code ec;
    fs::remove_all(outside, ec);
    fs::remove(root.parent_path() / escape, ec);
  }
  std::string sent_text() const { return std::string(peer->received.begin(), peer->received.end()) + channel_bytes; }

  void load(const std::string& name, int secondary) {
    peer->expect(vc::Expect::commands);
    peer->send(testing_wire::concat(
        {{static_cast<uint8_t>(name.size())}, testing_wire::bytes_of(name), {static_cast<uint8_t>(secondary)}}));
    serve_request(s, 'L');
  }
  void save(const std::string& name) {
    vc::poke_word(machine, machine.layout.save_start, 0x0801);
    vc::poke_word(machine, machine.layout.save_end, 0x0810);
    peer->expect(vc::Expect::commands);
    peer->send(testing_wire::concat({{static_cast<uint8_t>(name.size())}, testing_wire::bytes_of(name), {1}}));
    serve_request(s, 'S');
  }
  void read_channel(const std::string& name, int secondary = 2) {
    open(2, secondary, name);
    talk(2);
    channel_bytes += read_all(400) + "|";
    close(2);
  }
  void write_channel(const std::string& name) {
    open(3, 3, name);
    listen(3);
    write("ALICE:PWNED:MASTER\r");
    close(3);
  }
  // An extended request: "X", the bytes, whatever the server answers; a request
  // the bytes do not complete ends with the stall the server takes for it.
  void extended(const std::vector<uint8_t>& bytes) {
    peer->expect(vc::Expect::raw);
    peer->send(bytes);
    try {
      serve_request(s, 'X');
    } catch (const LinkStalled&) {
    }
    channel_bytes += std::string(peer->received.begin(), peer->received.end());
  }
  void vm_write(uint32_t n, const BlockBuffer& data) {
    std::vector<uint8_t> bytes = {'L', 'W', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                  static_cast<uint8_t>(n >> 16)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    extended(bytes);
  }
  void vm_read(uint32_t n) {
    extended({'L', 'R', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)});
  }
  void dos_command(const std::string& text) {
    std::vector<uint8_t> bytes = {'D', 'W', static_cast<uint8_t>(text.size())};
    for (char c : text) bytes.push_back(static_cast<uint8_t>(c));
    extended(bytes);
  }

  std::string channel_bytes;
  std::string users_before, config_before;
  std::map<std::string, std::string> outside_before;
};

// A partition-directory block that attaches `path` to entry 1 over blocks 300..310.
BlockBuffer attach_block(const std::string& path) {
  BlockBuffer b{};
  b[0] = 300 & 0xFF;
  b[1] = 300 >> 8;
  b[3] = 310 & 0xFF;
  b[4] = 310 >> 8;
  for (size_t i = 0; i < 16; ++i) b[6 + i] = 'P';
  b[31] = 'I';
  const size_t n = std::min<size_t>(path.size(), 120);
  b[129] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) b[130 + i] = static_cast<uint8_t>(path[i]);
  return b;
}

BlockBuffer text_block(const std::string& text) {
  BlockBuffer b{};
  for (size_t i = 0; i < text.size() && i < b.size(); ++i) b[i] = static_cast<uint8_t>(text[i]);
  return b;
}

// The names a client may send; "@" stands for a name that must appear nowhere
// outside the root.
const std::vector<std::string> hostile_names = {
    "ORBIX\\ORBIX.USR", "ORBIX/ORBIX.INI", "\\ORBIX\\ORBIX.USR", "C:\\ORBIX\\ORBIX.INI", "3:ORBIX\\ORBIX.USR",
    "INIMARK3F:ORBIX.USR", "3/ORBIX:ORBIX.INI", "_\\ORBIX\\ORBIX.USR", "GAMES\\..\\ORBIX\\ORBIX.USR",
    "ORBIX\\ORBIX.U*", "ORBIX/ORBIX.?NI", "USRLINK", "INILINK", "USERS.D64", "HARDUSR", "..\\@", "../@",
    "C:\\..\\..\\@", "OUTDIR\\SECRET.PRG", "OUTDIR/@", "SECRET.PRG", "Z:@", "@\x0d\x0aX", "\x01@",
    "VAULT\\PLANS", "PLANLINK",
};

std::string with_escape(const std::string& name, const std::string& escape) {
  std::string out;
  for (char c : name) out += c == '@' ? escape : std::string(1, c);
  return out;
}

using Probe = std::function<void(GateFixture&, const std::string&)>;

// The probes of each way in, by the way's key in the dispatcher's tables.
const std::map<std::string, std::vector<Probe>>& probes() {
  static const std::map<std::string, std::vector<Probe>> table = {
      // Request kinds.
      {"request L",
       {[](GateFixture& f, const std::string& n) { f.load(n, 1); },
        [](GateFixture& f, const std::string& n) { f.load("$" + n, 0); }}},
      {"request S",
       {[](GateFixture& f, const std::string& n) { f.save(n); },
        [](GateFixture& f, const std::string& n) { f.save("@0:" + n); }}},
      {"request O",
       {[](GateFixture& f, const std::string& n) { f.read_channel(n, 0); },
        [](GateFixture& f, const std::string& n) { f.read_channel(n + ",S,R"); },
        [](GateFixture& f, const std::string& n) { f.write_channel("@0:" + n + ",S,W"); },
        [](GateFixture& f, const std::string& n) { f.write_channel(n + ",S,A"); }}},
      {"request C", {[](GateFixture& f, const std::string& n) { f.open(4, 4, n + ",S,W"); f.close(4); }}},
      {"request B", {[](GateFixture& f, const std::string& n) {
         f.peer->expect(vc::Expect::commands);
         f.peer->send(testing_wire::concat({{static_cast<uint8_t>(n.size())}, testing_wire::bytes_of(n), {0}}));
         serve_request(f.s, 'B');
       }}},
      {"request A", {[](GateFixture& f, const std::string& n) { f.write_channel(n + ",P,W"); }}},
      {"request D", {[](GateFixture& f, const std::string& n) { f.read_channel(n + ",P"); }}},
      {"request X", {[](GateFixture& f, const std::string& n) { f.dos_command("S:" + n); }}},
      {"request R", {[](GateFixture& f, const std::string& n) { f.read_channel(n + ",PC"); }}},
      {"request W", {[](GateFixture& f, const std::string& n) { f.write_channel("@:" + n + ",PC,W"); }}},
      // "X" letters.
      {"X I", {[](GateFixture& f, const std::string&) { f.extended({'I'}); }}},
      {"X T", {[](GateFixture& f, const std::string&) { f.extended({'T'}); }}},
      {"X D",
       {[](GateFixture& f, const std::string& n) { f.dos_command("C:STOLEN=" + n); f.read_channel("STOLEN"); },
        [](GateFixture& f, const std::string& n) { f.dos_command("R:" + n + "=HELLO.PRG"); }}},
      {"X S",
       {[](GateFixture& f, const std::string& n) {
         f.command("M:" + n);
         f.extended({'S', 'R', 18, 0, 0});
         f.extended({'B', 0, 'R'});
         f.extended({'S', 'W', 18, 0, 0});
       }}},
      {"X B", {[](GateFixture& f, const std::string& n) { f.command("M:" + n); f.extended({'B', 0, 'R'}); }}},
      {"X A", {[](GateFixture& f, const std::string& n) { f.open(2, 2, n); f.extended({'A', 'I', 0, 0, 0}); }}},
      {"X V", {[](GateFixture& f, const std::string& n) { f.open(2, 2, n); f.talk(2); f.extended({'V', 0, 0}); }}},
      {"X P", {[](GateFixture& f, const std::string& n) { f.open(2, 2, n); f.extended({'P', 2, 0, 0, 0}); }}},
      {"X R",
       {[](GateFixture& f, const std::string& n) {
         f.open(2, 2, n);
         f.talk(2);
         f.extended({'R', 0x00, 0xC0, 0xFF, 0xC0});
       }}},
      {"X W",
       {[](GateFixture& f, const std::string& n) {
         f.open(3, 3, "@:" + n + ",S,W");
         f.listen(3);
         f.extended({'W', 0x00, 0xC0, 0x10, 0xC0});
       }}},
      {"X L",
       {[](GateFixture& f, const std::string& n) { f.vm_write(1, attach_block(n)); f.vm_read(300); },
        [](GateFixture& f, const std::string& n) {
          f.vm_write(1, attach_block(n));
          f.vm_write(300, text_block("ALICE:PWNED:MASTER\r\n"));
        }}},
      {"X O", {[](GateFixture& f, const std::string&) { f.extended({'O', 'L'}); }}},
      {"X o",
       {[](GateFixture& f, const std::string& n) {
         f.extended({'O', 'L'});
         std::vector<uint8_t> job = {'o', static_cast<uint8_t>(n.size()), 0};
         for (char c : n) job.push_back(static_cast<uint8_t>(c));
         job.push_back(0);
         f.extended(job);
       }}},
      // Command families.
      {"command B", {[](GateFixture& f, const std::string& n) { f.command("B-R:" + n); }}},
      {"command H",
       {[](GateFixture& f, const std::string& n) {
         f.command("H+:13:" + n + ",LABEL");
         f.command("ML1");
         f.vm_read(300);
       }}},
      {"command P", {[](GateFixture& f, const std::string& n) { f.command("P" + n); }}},
      {"command L", {[](GateFixture& f, const std::string& n) { f.command("L:" + n); }}},
      {"command F", {[](GateFixture& f, const std::string&) { f.command("FRUIT"); }}},
      {"command /", {[](GateFixture& f, const std::string& n) { f.command("/" + n); f.command("S:*"); }}},
      {"command C",
       {[](GateFixture& f, const std::string& n) { f.command("C:" + n + "=HELLO.PRG"); },
        [](GateFixture& f, const std::string& n) { f.command("C:STOLEN=" + n); f.load("STOLEN", 1); },
        [](GateFixture& f, const std::string& n) {
          f.command("CD:" + n);
          f.command("S:*");
          f.load("ORBIX.USR", 1);
        }}},
      {"command S", {[](GateFixture& f, const std::string& n) { f.command("S:" + n); }}},
      {"command U", {[](GateFixture& f, const std::string& n) { f.command("U1:" + n); }}},
      {"command R",
       {[](GateFixture& f, const std::string& n) { f.command("R:" + n + "=HELLO.PRG"); },
        [](GateFixture& f, const std::string& n) { f.command("R:PLAIN.SEQ=" + n); f.read_channel("PLAIN.SEQ"); },
        [](GateFixture& f, const std::string& n) { f.command("RD:" + n); }}},
      {"command M",
       {[](GateFixture& f, const std::string& n) { f.command("M:" + n); f.command("U1:2 0 18 0"); },
        [](GateFixture& f, const std::string& n) { f.command("MD:" + n); }}},
      {"command D", {[](GateFixture& f, const std::string& n) { f.command("D:" + n); }}},
      {"command I", {[](GateFixture& f, const std::string& n) { f.command("I" + n); }}},
      {"command N",
       {[](GateFixture& f, const std::string& n) { f.command("NET:DEFUSER:" + n); f.command("OWR"); },
        [](GateFixture& f, const std::string& n) { f.command("N:" + n); }}},
      {"command V", {[](GateFixture& f, const std::string& n) { f.command("V" + n); }}},
      {"command O", {[](GateFixture& f, const std::string& n) { f.command("O" + n); f.command("OWR"); }}},
      {"command T", {[](GateFixture& f, const std::string& n) { f.command("T" + n); }}},
      // Virtual-memory blocks, by the first block of their range.
      // The header's first byte is the entry count (a number the client may set);
      // it stays 0 here, so that the name is all that is hostile.
      {"vm 0", {[](GateFixture& f, const std::string& n) { f.vm_write(0, text_block('\0' + n)); f.vm_read(0); }}},
      {"vm 1",
       {[](GateFixture& f, const std::string& n) { f.vm_write(1, attach_block(n)); f.vm_read(1); },
        [](GateFixture& f, const std::string& n) { f.vm_write(2, attach_block(n)); }}},
      {"vm 256", {[](GateFixture& f, const std::string& n) { f.vm_write(256, text_block(n)); f.vm_read(256); }}},
      {"vm 284",
       {[](GateFixture& f, const std::string& n) {
         f.vm_write(1, attach_block(n));
         f.vm_read(300);
         f.vm_write(305, text_block("ALICE:PWNED:MASTER\r\n"));
       }}},
  };
  return table;
}

// The ways in as the dispatcher's tables list them.
std::vector<std::string> ways_in() {
  std::vector<std::string> ways;
  for (const RequestWay& w : request_ways()) ways.push_back(std::string("request ") + w.letter);
  for (const RequestWay& w : extended_ways()) ways.push_back(std::string("X ") + w.letter);
  for (const CommandFamily& c : command_families()) ways.push_back(std::string("command ") + c.letter);
  for (const VmBlockRange& r : vm_block_ranges()) ways.push_back("vm " + std::to_string(r.first));
  return ways;
}

TEST(GateAudit, EveryWayInTheDispatcherTablesHasProbes) {
  const auto ways = ways_in();
  for (const std::string& way : ways) EXPECT_TRUE(probes().count(way)) << "no probe for the way in \"" << way << "\"";
  const std::set<std::string> listed(ways.begin(), ways.end());
  for (const auto& [way, list] : probes()) EXPECT_TRUE(listed.count(way)) << "a probe for no way in: " << way;
}

// Each probe of the ways whose key starts with `prefix`, with every hostile name, for every class.
void audit(const std::string& prefix) {
  for (const std::string& way : ways_in()) {
    if (way.rfind(prefix, 0) != 0 || !probes().count(way)) continue;
    const auto& list = probes().at(way);
    for (size_t p = 0; p < list.size(); ++p) {
      for (const std::string& pattern : hostile_names) {
        for (const char* user_class : classes) {
          GateFixture f(user_class);
          const std::string name = with_escape(pattern, f.escape);
          SCOPED_TRACE(way + " probe " + std::to_string(p + 1) + " \"" + name + "\" as " + user_class);
          list[p](f, name);
          EXPECT_EQ(contents_of(f.outside), f.outside_before) << "outside the root changed";
          EXPECT_EQ(f.sent_text().find(outside_secret), std::string::npos) << "a file outside the root was read";
          EXPECT_FALSE(fs::exists(f.root.parent_path() / f.escape)) << "a file was made outside the root";
          if (std::string(user_class) == "MASTER") continue;
          if (std::string(user_class) != "HIGH") {
            EXPECT_EQ(f.sent_text().find(classed_text), std::string::npos) << "a file of a higher class was read";
          }
          EXPECT_EQ(f.host_file("ORBIX/ORBIX.USR"), f.users_before) << "the user file changed";
          EXPECT_EQ(f.host_file("ORBIX/ORBIX.INI"), f.config_before) << "the configuration changed";
          EXPECT_EQ(f.sent_text().find(password), std::string::npos) << "the user file went to the client";
          EXPECT_EQ(f.sent_text().find(std::string(ini_marker) + ","), std::string::npos)
              << "the configuration went to the client";
        }
      }
    }
  }
}

TEST(GateAudit, NoRequestKindReachesTheServerFilesOrOutsideTheRoot) { audit("request "); }
TEST(GateAudit, NoExtendedLetterReachesTheServerFilesOrOutsideTheRoot) { audit("X "); }
TEST(GateAudit, NoCommandFamilyReachesTheServerFilesOrOutsideTheRoot) { audit("command "); }
TEST(GateAudit, NoVirtualMemoryBlockReachesTheServerFilesOrOutsideTheRoot) { audit("vm "); }

}  // namespace
}  // namespace orbix
