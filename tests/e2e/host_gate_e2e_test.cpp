// The gate between clients and host files end to end: virtual-memory attaches, archive members,
// configuration values, the server directory, links to the server's files, the request log, print commands.
#include <sys/stat.h>

#include <array>
#include <cstdio>

#include "e2e/load_save_harness.h"

namespace orbix::e2e {
namespace {

using Block = std::array<uint8_t, 256>;

std::string hex_of(const std::string& bytes) {
  std::string h;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", h.empty() ? "" : " ", c);
    h += b;
  }
  return h;
}

std::vector<std::string> hex_words(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> words;
  char b[4];
  for (uint8_t c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    words.push_back(b);
  }
  return words;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A ZIP archive as an unpacker on Linux made it: stored members, names as given
// (a "\\" in a name is one more character of it).
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  auto le = [](uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  std::string local, central;
  for (const auto& [name, data] : members) {
    const uint32_t crc = crc32_of(data), size = static_cast<uint32_t>(data.size());
    const std::string common = le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + le(crc, 4) + le(size, 4) +
                               le(size, 4) + le(static_cast<uint32_t>(name.size()), 2) + le(0, 2);
    central += le(0x02014b50, 4) + le(0x0314, 2) + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) +
               le(0100644u << 16, 4) + le(static_cast<uint32_t>(local.size()), 4) + name;
    local += le(0x04034b50, 4) + le(20, 2) + common + name + data;
  }
  return local + central + le(0x06054b50, 4) + le(0, 2) + le(0, 2) +
         le(static_cast<uint32_t>(members.size()), 2) + le(static_cast<uint32_t>(members.size()), 2) +
         le(static_cast<uint32_t>(central.size()), 4) + le(static_cast<uint32_t>(local.size()), 4) + le(0, 2);
}

// A partition-directory block: first and last block, a 16-byte label, and with
// `image` set the attach mark "I" and the image's path.
Block partition_block(uint32_t first, uint32_t last, const std::string& label, const std::string& image = "") {
  Block b{};
  for (int i = 0; i < 3; ++i) {
    b[i] = static_cast<uint8_t>(first >> (8 * i));
    b[3 + i] = static_cast<uint8_t>(last >> (8 * i));
  }
  std::string l = label;
  l.resize(16, ' ');
  for (size_t i = 0; i < 16; ++i) b[6 + i] = static_cast<uint8_t>(l[i]);
  if (!image.empty()) {
    b[31] = 'I';
    b[129] = static_cast<uint8_t>(image.size());
    for (size_t i = 0; i < image.size(); ++i) b[130 + i] = static_cast<uint8_t>(image[i]);
  }
  return b;
}

// A server whose configuration the test sets before it starts: the first run
// writes the shipped files, the test edits them, the server starts again.
class GateTest : public ServerTest {
 protected:
  fs::path orbix() const { return root / "ORBIX"; }
  fs::path ini() const { return orbix() / "ORBIX.INI"; }
  fs::path users() const { return orbix() / "ORBIX.USR"; }

  // First run, then the edits, then the server that the test talks to.
  void start_configured(const std::string& default_class, const std::vector<std::string>& preferences,
                        std::vector<std::string> options = {}, const std::string& sections = "") {
    server.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root);
    start_server();
    server.reset();
    std::string text = read_file(ini());
    replace_all(text, "DEFAULTCLASS=HIGH", "DEFAULTCLASS=" + default_class);
    std::string added;
    for (const auto& p : preferences) added += p + "\r\n";
    replace_all(text, "[PREFERENCES]\r\n", "[PREFERENCES]\r\n" + added);
    replace_all(text, "[PREFERENCES]\n", "[PREFERENCES]\n" + added);
    write_file(ini(), text + sections);
    write_file(users(), read_file(users()) + "ADMIN:SECRETPW:MASTER\r\n");
    start_server(std::move(options));
  }

  void restart(std::vector<std::string> options = {}) {
    server.reset();
    start_server(std::move(options));
  }

  // "X" "L" c and the block number; `data` follows for a write.
  ProcessResult vm(char c, uint32_t n, const Block* data = nullptr) {
    std::vector<uint8_t> bytes = {'X', 'L', static_cast<uint8_t>(c), static_cast<uint8_t>(n),
                                  static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)};
    if (data) bytes.insert(bytes.end(), data->begin(), data->end());
    std::vector<std::string> args = {"raw"};
    for (auto& w : hex_words(bytes)) args.push_back(w);
    return vc(args);
  }
};

// An attach through the partition directory names an image; only an existing
// disk image that the user may open for writing joins the mount list.
TEST_F(GateTest, VirtualMemoryAttachesOnlyDiskImagesTheUserMayWrite) {
  struct Case {
    const char* user_class;
    const char* path;
    bool attached;
  };
  const Case cases[] = {
      {"VISITOR", "C:\\ORBIX\\ORBIX.USR", false},  // the user file
      {"HIGH", "C:\\ORBIX\\ORBIX.USR", false},
      {"HIGH", "C:\\ORBIX\\ORBIX.INI", false},
      {"HIGH", "C:\\ORBIX\\DEFAULT.D64", false},  // an image in the server's own directory
      {"HIGH", "C:\\NOTES.TXT", false},           // not a disk image
      {"HIGH", "C:\\MISSING.D64", false},
      {"HIGH", "C:\\..\\..\\ESCAPE.D64", false},  // climbs no further than the root
      {"VISITOR", "C:\\GAMES\\DISK.D64", false},  // VISITOR changes nothing
      {"NONE", "C:\\GAMES\\DISK.D64", false},
      {"HIGH", "C:\\GAMES\\DISK.D64", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user_class) + " " + c.path);
    start_configured(c.user_class, {"VIRTUAL MOUNTS"});
    write_file(root / "GAMES" / "DISK.D64", std::string(174848, '\x11'));
    write_file(root / "NOTES.TXT", "NOTES");
    write_file(scratch / "ESCAPE.D64", std::string(174848, '\x22'));
    const std::string user_file = read_file(users());
    const std::string config = read_file(ini());

    const Block attach = partition_block(300, 310, "PARTITION", c.path);
    EXPECT_EQ(vm('W', 1, &attach).exit_code, 0);
    const ProcessResult read = vm('R', 300);
    EXPECT_EQ(read.output.find(hex_of("ADMIN")), std::string::npos) << read.output;
    EXPECT_EQ(read.output.find(hex_of("DEFAULTCLASS")), std::string::npos) << read.output;
    Block pwn{};
    const std::string line = "PWN:PWNED:MASTER\r\n";
    std::copy(line.begin(), line.end(), pwn.begin());
    vm('W', 300, &pwn);
    EXPECT_EQ(read_file(users()), user_file);
    if (c.attached) {
      EXPECT_NE(read_file(ini()).find("13:/GAMES/DISK.D64,PARTITION"), std::string::npos) << read_file(ini());
      EXPECT_NE(read.output.find(hex_of("\x11\x11\x11\x11")), std::string::npos) << read.output;
      EXPECT_EQ(read_file(root / "GAMES" / "DISK.D64").substr(0, 4), "PWN:");
    } else {
      EXPECT_EQ(read_file(ini()), config);
    }
    server.reset();
  }
}

// Client text that a configuration file keeps never holds a line end or 0x00:
// refused with status 31 and nothing written; what is written reads back the same.
TEST_F(GateTest, ClientValuesNeverBreakTheConfigurationFile) {
  start_configured("HIGH", {"VIRTUAL MOUNTS"});
  write_file(root / "GAMES" / "DISK.D64", std::string(174848, '\x11'));
  const std::string config = read_file(ini());
  // Labels through virtual memory: an attach, then a rename of that partition.
  for (const std::string& label : {std::string("A\r\nNO COMMA HERE"), std::string("A\nB"), std::string("A\0B", 3)}) {
    SCOPED_TRACE(hex_of(label));
    const Block attach = partition_block(300, 310, label, "C:\\GAMES\\DISK.D64");
    vm('W', 1, &attach);
    EXPECT_EQ(read_file(ini()), config);
    EXPECT_EQ(vc({"status"}).output.substr(0, 3), "31,");
  }
  const Block attach = partition_block(300, 310, "GOOD LABEL", "C:\\GAMES\\DISK.D64");
  vm('W', 1, &attach);
  const std::string attached = read_file(ini());
  ASSERT_NE(attached.find("13:/GAMES/DISK.D64,GOOD LABEL"), std::string::npos) << attached;
  const Block bad_rename = partition_block(300, 310, "X\r\nY");
  vm('W', 1, &bad_rename);
  EXPECT_EQ(read_file(ini()), attached);
  EXPECT_EQ(vc({"status"}).output.substr(0, 3), "31,");
  const Block rename = partition_block(300, 310, "RENAMED");
  vm('W', 1, &rename);
  ASSERT_NE(read_file(ini()).find("13:/GAMES/DISK.D64,RENAMED"), std::string::npos) << read_file(ini());

  // The default class through "NET:DEFUSER:" and the option "WR".
  const fs::path script = scratch / "defuser.txt";
  write_file(script,
             "cmd NET:LOGON:SECRETPW\n"
             "cmd \"NET:DEFUSER:LOW\\x0D\\x0APROMPT LOGON\"\n"
             "cmd \"NET:DEFUSER:LOW\\x00\"\n"
             "cmd OWR\n"
             "cmd NET:DEFUSER:LOW\n"
             "cmd OWR\n");
  const ProcessResult r = vc({"script", script.string()});
  const auto out = lines_of(r.output);
  ASSERT_GE(out.size(), 6u) << r.output;
  EXPECT_EQ(out[1].substr(0, 3), "31,") << r.output;
  EXPECT_EQ(out[2].substr(0, 3), "31,") << r.output;
  EXPECT_NE(read_file(ini()).find("DEFAULTCLASS=LOW\r\n"), std::string::npos) << r.output << read_file(ini());
  EXPECT_EQ(read_file(ini()).find("PROMPT LOGON"), std::string::npos);

  // The next start reads back the same settings.
  const std::string written = read_file(ini());
  restart();
  EXPECT_EQ(server->output().find("FATAL"), std::string::npos) << server->output();
  const ProcessResult block = vm('R', 1);
  EXPECT_NE(block.output.find(hex_of("RENAMED")), std::string::npos) << block.output;
  EXPECT_EQ(vc({"cmd", "OWR"}).output.substr(0, 2), "09") << "LOW may not write the options";
  EXPECT_EQ(read_file(ini()), written);
}

// Below MASTER no command changes anything in the server's own directory; the
// server itself still writes there, and MASTER may.
TEST_F(GateTest, OnlyMasterChangesTheServerDirectory) {
  start_configured("HIGH", {});
  fs::create_directories(orbix() / "EMPTY");
  write_file(scratch / "new.prg", program_file(0x0801, "NEW"));
  const std::string users_before = read_file(users());
  ASSERT_EQ(error_of(vc({"load", "\\\\ORBIX"}).output), 0);  // into the server's directory
  const fs::path script = scratch / "changes.txt";
  write_file(script,
             "cmd S:DEFAULT.D64\n"
             "cmd S:VIRTMEM.DAT\n"
             "cmd S:*\n"
             "cmd MD:ORBIX.NEW\n"
             "cmd MD:PLAIN\n"
             "cmd RD:EMPTY\n"
             "cmd C:COPY.PRG=DEFAULT.D64\n"
             "save NEW.PRG " + (scratch / "new.prg").string() + "\n"
             "save @:ORBIX.USR " + (scratch / "new.prg").string() + "\n"
             "write CHANNEL.SEQ,S,W " + (scratch / "new.prg").string() + "\n"
             "write @:ORBIX.MDF,S,W " + (scratch / "new.prg").string() + "\n");
  const ProcessResult r = vc({"script", script.string()});
  EXPECT_TRUE(fs::exists(orbix() / "DEFAULT.D64")) << r.output;
  EXPECT_TRUE(fs::exists(orbix() / "VIRTMEM.DAT")) << r.output;
  EXPECT_FALSE(fs::exists(orbix() / "ORBIX.NEW")) << r.output;
  EXPECT_FALSE(fs::exists(orbix() / "PLAIN")) << r.output;
  EXPECT_TRUE(fs::exists(orbix() / "EMPTY")) << r.output;
  EXPECT_FALSE(fs::exists(orbix() / "COPY.PRG")) << r.output;
  EXPECT_FALSE(fs::exists(orbix() / "NEW.PRG")) << r.output;
  EXPECT_FALSE(fs::exists(orbix() / "CHANNEL.SEQ")) << r.output;
  EXPECT_EQ(read_file(users()), users_before);
  for (const auto& line : lines_of(r.output)) EXPECT_EQ(line.find("FILES SCRATCHED,01"), std::string::npos) << r.output;

  // MASTER may; the rest of the drive is still the user's.
  write_file(script, "cmd NET:LOGON:SECRETPW\ncmd MD:PLAIN\ncmd NET:LOGOFF\n");
  const ProcessResult master = vc({"script", script.string()});
  EXPECT_NE(master.output.find("SUBDIRECTORY CREATED"), std::string::npos) << master.output;
  EXPECT_TRUE(fs::exists(orbix() / "PLAIN"));
  ASSERT_EQ(error_of(vc({"load", "\\\\"}).output), 0);
  EXPECT_NE(vc({"cmd", "MD:MINE"}).output.find("SUBDIRECTORY CREATED"), std::string::npos);
  EXPECT_EQ(error_of(vc({"save", "NEW.PRG", (scratch / "new.prg").string()}).output), 0);
  std::string names;
  for (const auto& e : fs::directory_iterator(root)) names += e.path().filename().string() + " ";
  EXPECT_NE(names.find("NEW"), std::string::npos) << names;
}

// Links inside the root that lead to the server's files (symbolic or a second
// name of the file) protect them as the files' own names do, for every class.
TEST_F(GateTest, LinksToTheServerFilesAreTheServerFiles) {
  for (const char* user_class : {"VISITOR", "LOW", "HIGH"}) {
    SCOPED_TRACE(user_class);
    start_configured(user_class, {});
    fs::create_directories(root / "GAMES");
    fs::create_symlink("ORBIX/ORBIX.USR", root / "USRLINK");
    fs::create_symlink("ORBIX/ORBIX.INI", root / "INILINK");
    fs::create_symlink("../ORBIX/ORBIX.USR", root / "GAMES" / "UPLINK");
    fs::create_hard_link(users(), root / "HARDUSR");
    const std::string users_before = read_file(users());
    const std::string config_before = read_file(ini());
    write_file(scratch / "pwn.seq", "PWN:PWNED:MASTER\r\n");
    for (const std::string& name : std::vector<std::string>{"USRLINK", "INILINK", "GAMES/UPLINK", "HARDUSR"}) {
      SCOPED_TRACE(name);
      const fs::path out = scratch / "out.bin";
      std::error_code ignored;
      fs::remove(out, ignored);
      vc({"load", name, "--sa", "1", "-o", out.string()});
      EXPECT_EQ(read_file(out).find("ADMIN"), std::string::npos);
      EXPECT_EQ(read_file(out).find("DEFAULTCLASS"), std::string::npos);
      for (const std::string& typed : std::vector<std::string>{name, name + ",S", name + ",P,R", name + ",PC"}) {
        const ProcessResult r = vc({"read", typed, "--sa", "2"});
        EXPECT_EQ(r.output.find("ADMIN"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("DEFAULTCLASS"), std::string::npos) << r.output;
        vc({"write", "@" + typed, (scratch / "pwn.seq").string()});
        vc({"write", "@:" + typed + ",S,W", (scratch / "pwn.seq").string()});
      }
      vc({"save", "@:" + name, (scratch / "pwn.seq").string()});
      vc({"cmd", "S:" + name});
    }
    // An image name that leads to the user file mounts nothing of it.
    fs::create_symlink("ORBIX/ORBIX.USR", root / "USERS.D64");
    const std::string mounted = vc({"cmd", "M:USERS.D64"}).output;
    EXPECT_EQ(mounted.find("MOUNT SUCCESSFUL"), std::string::npos) << mounted;
    EXPECT_EQ(read_file(users()), users_before);
    EXPECT_EQ(read_file(ini()), config_before);
  }
}

// A logon's password never reaches the request log or the console, whatever
// channel or request carried the logon.
TEST_F(GateTest, LogonSecretsAreNeverLogged) {
  const fs::path log = scratch / "requests.log";
  start_configured("HIGH", {}, {"--log", log.string()});
  vc({"read", "NET:LOGON:PWVERAVIS"});
  vc({"read", "NET:LOGON:PWVERAVIS", "--sa", "2"});
  vc({"load", "NET:LOGON:PWVERAVIS"});
  vc({"load", "0:NET:LOGON:PWVERAVIS", "--sa", "1"});
  vc({"open", "2", "3", "net:logon:pwveravis"});
  vc({"cmd", "NET:LOGON:PWVERAVIS"});
  vc({"cmd", "NET:LOGON:SECRETPW"});
  const std::string logged = read_file(log);
  EXPECT_NE(logged.find("NET:LOGON"), std::string::npos) << logged;
  for (const char* secret : {"PWVERAVIS", "SECRETPW"}) {
    EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
    EXPECT_EQ(server->output().find(secret), std::string::npos);
  }
}

// Print commands run beside the service loop: one that hangs, one that stops
// reading and one that fails hold no other port, and each such job is reported
// on the console and in the log.
TEST_F(GateTest, PrintCommandsNeverHoldTheServer) {
  struct Case {
    const char* command;
    const char* report;
  };
  const Case cases[] = {
      {"1=sleep 30", "Print job on LPT1 (sleep) ended: still running 3 s after its last byte"},
      {"1=sh -c \"head -c 1 >/dev/null; sleep 30\"", "Print job on LPT1 (sh) ended: still running 3 s"},
      {"1=false", "Print job on LPT1 (false) failed: exit status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path log = scratch / "requests.log";
    start_configured("HIGH", {}, {"--printer-command", c.command, "--print-time-limit", "3", "--log", log.string()},
                     "[PRINTER]\r\nDEV=LPT1\r\n");
    // Port 1 takes the printer and sends a 10-byte job.
    const ProcessResult sent = vc({"print", "TEN BYTES\\x0D"});
    EXPECT_EQ(sent.output, "printer=0\n") << sent.output;
    // Port 2 is served while the command still runs.
    const ProcessResult status = vc({"status"}, {"--port", "2"});
    EXPECT_EQ(status.output.substr(0, 3), "73,") << status.output;
    if (std::string(c.report).find("ended") != std::string::npos) {
      EXPECT_EQ(server->output().find(c.report), std::string::npos) << "answered before the job was ended";
    }
    EXPECT_TRUE(server->wait_for_output(c.report)) << server->output();
    EXPECT_NE(read_file(log).find(std::string("PRINTER ") + c.report), std::string::npos) << read_file(log);
  }
}

// A ZIP made on Linux may hold member names with "\\", which are one plain name
// to the unpacker but separators to the DOS layer: such members stay out.
TEST_F(GateTest, ArchiveMembersThatAreNotPlainNamesAreSkipped) {
  start_configured("HIGH", {}, {}, "[ARCHIVERS]\r\nZIP unzip -o -qq @ -d %\r\n");
  const std::string user_file = read_file(users());
  write_file(root / "EVIL.ZIP", stored_zip({{"..\\ORBIX.USR", "PWN:PWNED:MASTER\r\n"},
                                             {"..\\..\\ROOTED.PRG", "\x01\x08ROOT"},
                                             {"C:ORBIX.INI", "X"},
                                             {"SUB\\INNER.PRG", "\x01\x08IN"},
                                             {"BELL\x07.PRG", "\x01\x08B"},
                                             {"GOOD.PRG", "\x01\x08GOOD"}}));
  const ProcessResult r = vc({"load", "EVIL.ZIP", "--sa", "1"});
  EXPECT_TRUE(server->wait_for_output("Archive member skipped")) << r.output << server->output();
  EXPECT_EQ(read_file(users()), user_file);
  EXPECT_FALSE(fs::exists(root / "ROOTED.PRG"));
  EXPECT_FALSE(fs::exists(orbix() / "ROOTED.PRG"));
  EXPECT_TRUE(fs::exists(orbix() / "D64" / "GOOD.PRG")) << r.output << server->output();
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find_first_of("\\:\x07"), std::string::npos) << e.path();
  }
  EXPECT_NE(server->output().find("Archive member skipped (not a plain name): ..\\ORBIX.USR"), std::string::npos)
      << server->output();
}

}  // namespace
}  // namespace orbix::e2e
