// The configuration file: the reader's sections, console lines and fatal errors, the final check, the shipped file.
#include <gtest/gtest.h>

#include <functional>

#include "config/config_file.h"
#include "config/message_file.h"
#include "core/server_fixture.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using testing_support::crlf_lines;
using testing_support::read_file;
using testing_support::TestServer;

class RecordingPrinter : public Printer {
 public:
  std::vector<int> initialised;
  bool initialise(int lpt) override {
    initialised.push_back(lpt);
    return true;
  }
  bool print_char(int, uint8_t) override { return true; }
};

// A server with the built-in messages, a printer and (unless told otherwise) a
// virtual-memory file, so that the final check asks nothing.
struct ConfigFixture : TestServer {
  RecordingPrinter printer;
  ConfigFixture() {
    load_builtin_messages(s);
    s.platform.printer = &printer;
  }
  bool read(std::vector<std::string> lines, bool with_vm_file = true) {
    if (with_vm_file) lines.insert(lines.end(), {"[VIRTUAL MEMORY]", "C:\\VM.DAT"});
    write_orbix_file("ORBIX.INI", crlf_lines(lines));
    return read_config_file(s);
  }
  bool printed(const std::string& line) const {
    return std::find(text.lines.begin(), text.lines.end(), line) != text.lines.end();
  }
};

struct ReaderCase {
  const char* what;
  std::vector<std::string> lines;
  bool ok;
  std::string last_line;                       // "" = not checked
  std::function<void(const Server&)> check;    // nullptr = nothing more
};

TEST(ConfigReader, SectionsLinesAndFatalErrors) {
  const ReaderCase cases[] = {
      {"an empty line before the first header ends the program",
       {"", "[SECURITY]"}, false, " ! ORBIX Configuration Error.", nullptr},
      {"a key outside any section ends the program",
       {"# fine", "DEFAULTCLASS=LOW"}, false, " ! ORBIX Configuration Error.", nullptr},
      {"empty lines inside the sections are harmless",
       {"[SECURITY]", "", "DEFAULTCLASS=LOW", "[PREFERENCES]", "", "BURST LOADING", "[PORTS]", "", "&H278",
        "[PRINTER]", "", "[PARTITION LINKS]", "", "GAMES,C:\\GAMES", "[VIRTUAL MEMORY]", ""},
       true, "", [](const Server& s) {
         EXPECT_EQ(s.settings.default_class, "LOW");
         EXPECT_TRUE(s.settings.burst_loading);
         EXPECT_EQ(s.port_count, 1);
         EXPECT_EQ(s.partition_links.count, 1);
         EXPECT_EQ(s.settings.vm_files.size(), 1u);
       }},
      {"a header in lower case is recognised",
       {"[security]", "defaultclass=low"}, true, "", [](const Server& s) {
         EXPECT_EQ(s.settings.default_class, "LOW");
       }},
      {"a header with a trailing blank starts no section",
       {"[PORTS] ", "&H378"}, false, " ! ORBIX Configuration Error.", nullptr},
      {"an unknown header starts no section",
       {"[NONSENSE]", "X"}, false, " ! ORBIX Configuration Error.", nullptr},
      {"DEFAULTCLASS= after a blank is ignored",
       {"[SECURITY]", " DEFAULTCLASS=LOW", "DEFAULTCLASS=  VISITOR  "}, true, "", [](const Server& s) {
         EXPECT_EQ(s.settings.default_class, "VISITOR");
       }},
      {"security switches",
       {"[SECURITY]", "PROMPT LOGON", "ALLOW VISITOR LOGONS"}, true, "", [](const Server& s) {
         EXPECT_TRUE(s.settings.prompt_logon);
         EXPECT_TRUE(s.settings.allow_visitor_logons);
       }},
      {"port numbers: decimal without &H, hexadecimal with it",
       {"[PORTS]", "378", "&H3bc"}, true, "", [](const Server& s) {
         EXPECT_EQ(s.port_count, 2);
         EXPECT_EQ(s.clients[1].data_register, 378);
         EXPECT_EQ(s.clients[1].status_register, 379);
         EXPECT_EQ(s.clients[2].data_register, 0x3BC);
       }},
      {"an empty mount list line is fatal",
       {"[MOUNT LIST]", "1C:\\A.D64,GAMES", ""}, false, "    ()", nullptr},
      {"mount list: trimmed, case kept, comments and a lone comma skipped",
       {"[MOUNT LIST]", "  1C:\\Games\\A.D64,My Games, vol 1  ", "#x", ",", "[SECURITY]"}, true, "",
       [](const Server& s) {
         ASSERT_EQ(s.settings.mount_list.size(), 1u);
         EXPECT_EQ(s.settings.mount_list[0].mount_spec, "1C:\\Games\\A.D64");
         EXPECT_EQ(s.settings.mount_list[0].mount_label, "My Games, vol 1");
       }},
      {"archivers: an empty line makes an empty one, the command keeps its case",
       {"[ARCHIVERS]", "zip unzip -o", "", "LHA lha x"}, true, "", [](const Server& s) {
         ASSERT_EQ(s.settings.archivers.size(), 3u);
         EXPECT_EQ(s.settings.archivers[0].extension, "ZIP");
         EXPECT_EQ(s.settings.archivers[0].command, "unzip -o");
         EXPECT_EQ(s.settings.archivers[1].extension, "");
         EXPECT_EQ(s.settings.archivers[2].command, "lha x");
       }},
      {"a partition link without a comma is fatal",
       {"[PARTITION LINKS]", "GAMES C:\\GAMES"}, false,
       " ! Error in Partition Links region of configuration file.", nullptr},
      {"partition links are upper-cased and cut at the first comma",
       {"[PARTITION LINKS]", " games,c:\\games,2 "}, true, "", [](const Server& s) {
         EXPECT_EQ(s.partition_links.links[1].link_name, "GAMES");
         EXPECT_EQ(s.partition_links.links[1].link_target, "C:\\GAMES,2");
       }},
  };
  for (const ReaderCase& c : cases) {
    ConfigFixture f;
    EXPECT_EQ(f.read(c.lines), c.ok) << c.what;
    if (!c.last_line.empty()) {
      ASSERT_FALSE(f.text.lines.empty()) << c.what;
      EXPECT_EQ(f.text.lines.back(), c.last_line) << c.what;
    }
    if (c.check) c.check(f.s);
  }
}

TEST(ConfigReader, FivePortLinesKeepFourAfterTheWarning) {
  ConfigFixture f;
  f.keyboard.type("x");
  ASSERT_TRUE(f.read({"[PORTS]", "&H278", "&H378", "&H3BC", "&H2BC", "&H200"}));
  EXPECT_EQ(f.s.port_count, 4);
  EXPECT_EQ(f.s.clients[1].data_register, 0x278);
  EXPECT_EQ(f.s.clients[4].data_register, 0x2BC);
  EXPECT_TRUE(f.printed(" ! Warning - Some ports will be ignored. Press [ENTER]"));
  EXPECT_TRUE(f.keyboard.keys.empty()) << "the warning waits for one key";
}

TEST(ConfigReader, TwoHundredFiftyFiveLinksAreAcceptedTheNextIsFatal) {
  std::vector<std::string> lines{"[PARTITION LINKS]"};
  for (int i = 1; i <= 255; ++i) lines.push_back("P" + std::to_string(i) + ",C:\\P" + std::to_string(i));
  ConfigFixture full;
  ASSERT_TRUE(full.read(lines));
  EXPECT_EQ(full.s.partition_links.count, 255);
  EXPECT_EQ(full.s.partition_links.links[255].link_name, "P255");

  lines.push_back("ONE MORE,C:\\");
  ConfigFixture over;
  EXPECT_FALSE(over.read(lines));
  EXPECT_EQ(over.text.lines.back(), " ! Only 256 Partition links can be defined");
}

TEST(ConfigReader, MountListOverflowAndBinding) {
  std::vector<std::string> lines{"[MOUNT LIST]"};
  for (int i = 1; i <= 256; ++i) lines.push_back("1C:\\I" + std::to_string(i) + ".D64,Image " + std::to_string(i));
  ConfigFixture f;
  ASSERT_TRUE(f.read(lines));
  EXPECT_EQ(f.s.settings.mount_list.size(), 255u);
  EXPECT_TRUE(f.printed(" ! Too many mount list entries, ignoring some."));
  EXPECT_TRUE(f.printed(" \xfe Binding Quick mount list for GEOS use.")) << "the list binds at its end";
}

TEST(ConfigReader, ElevenVirtualMemoryFilesAreFatal) {
  std::vector<std::string> lines{"[VIRTUAL MEMORY]"};
  for (int i = 1; i <= 11; ++i) lines.push_back("C:\\VM" + std::to_string(i) + ".DAT");
  ConfigFixture f;
  EXPECT_FALSE(f.read(lines, false));
  EXPECT_EQ(f.s.settings.vm_files.size(), 10u);
  // The host path beside the DOS form, for the operator.
  EXPECT_TRUE(f.printed(" \xfe C:\\VM10.DAT (" + (f.root / "VM10.DAT").string() + ") added as Virtual memory spool file."));
  EXPECT_EQ(f.text.lines.back(), " ! FATAL ERROR: Too many virtual memory files defined.");
}

TEST(ConfigReader, PrinterDevicesSelectAPortOrASpoolFile) {
  struct Case {
    const char* line;
    int number;
    const char* console;
  };
  const Case cases[] = {
      {"DEV=lpt1:", 0, " \xfe LPT1: selected as printer port"}, {"DEV=PRN", 0, " \xfe LPT1: selected as printer port"},
      {"DEV= 0", 0, " \xfe LPT1: selected as printer port"},     {"DEV=LPT2", 1, " \xfe LPT2: selected as printer port"},
      {"DEV=3", 2, " \xfe LPT3: selected as printer port"},      {"DEV=LPT4:", 3, " \xfe LPT4: selected as printer port"},
      {"DEV=c:\\spool.txt", -1, " \xfe C:\\SPOOL.TXT selected as printer spool file"},
  };
  for (const Case& c : cases) {
    for (const char* header : {"[PRINTER]", "[drucker]"}) {
      ConfigFixture f;
      ASSERT_TRUE(f.read({header, "# other lines are ignored", c.line})) << c.line;
      EXPECT_EQ(f.s.settings.printer_number, c.number) << c.line;
      EXPECT_TRUE(f.printed(c.console)) << c.line;
      EXPECT_EQ(f.printer.initialised, c.number < 0 ? std::vector<int>{} : std::vector<int>{c.number + 1}) << c.line;
    }
  }
}

TEST(ConfigReader, PreferenceKeys) {
  ConfigFixture f;
  f.s.link_timeout = 1000;
  ASSERT_TRUE(f.read({"[PREFERENCES]", "TSR MODE", "TSR BUFFER 4096", "TSR DELAY &H10", "DEBUG MODE",
                      "PERCENTAGE DISPLAY", "ADDRESS DISPLAY", "DIRECTORY LOAD", "BURST LOADING", "EMS",
                      "VIRTUAL MOUNTS", "temp path= c:\\tmp\\ ", "D64 TEMP=C:\\D64", "SPEED 20", "TRANS",
                      "OLD VM", "TSR MODE ", "UNKNOWN KEY"}));
  const ServerSettings& st = f.s.settings;
  EXPECT_TRUE(f.s.background);
  EXPECT_TRUE(f.s.background_notice_pending);
  EXPECT_EQ(st.tsr_buffer_bytes, 4096u);
  EXPECT_EQ(st.tsr_delay_ticks, 16);
  EXPECT_TRUE(st.debug_mode && st.percentage_display && st.address_display && st.directory_load);
  EXPECT_TRUE(st.burst_loading && st.ems_swap && st.virtual_mounts);
  EXPECT_EQ(st.temp_path, "C:\\TMP\\");
  EXPECT_EQ(st.d64_path, "C:\\D64");
  EXPECT_EQ(f.s.link_timeout, 2000u) << "SPEED, then TRANS, in file order";
  const std::string tmp = " \xfe Temporary file path defined (C:\\TMP\\ (" + (f.root / "TMP").string() + "/))";
  const std::string d64 = " \xfe D64 Temporary path defined (C:\\D64 (" + (f.root / "D64").string() + "))";
  for (const std::string& line : {std::string(" \xfe ORBIX Will run in background as a TSR"),
                           std::string(" \xfe TSR Mode data buffers will be 4096 Bytes."),
                           std::string(" \xfe ORBIX will poll once each 16 timer ticks in TSR mode."), tmp, d64,
                           std::string(" \xfe Default server delay overriden"),
                           std::string(" \xfe ORBIX TRANS 'slow' mode selected"),
                           std::string(" \xfe No need to activate old vm - new and old already available.")})
    EXPECT_TRUE(f.printed(line)) << line;
}

TEST(ConfigReader, CurrentDirectoryKeys) {
  ConfigFixture here;
  fs::create_directories(here.root / "GAMES");
  ASSERT_TRUE(here.read({"[PREFERENCES]", "CURRENT DIRECTORY"}));
  EXPECT_EQ(here.s.server_directory, "\\ORBIX") << "the directory the reader works in";
  EXPECT_TRUE(here.printed(" \xfe Setting default directory to current (C:\\ORBIX)"));

  ConfigFixture named;
  fs::create_directories(named.root / "GAMES");
  ASSERT_TRUE(named.read({"[PREFERENCES]", "CURRENT DIRECTORY=C:\\games\\"}));
  EXPECT_EQ(named.s.server_directory, "\\GAMES");

  ConfigFixture missing;
  missing.s.server_directory = "\\ORBIX";
  ASSERT_TRUE(missing.read({"[PREFERENCES]", "CURRENT DIRECTORY=\\NOWHERE"}));
  EXPECT_EQ(missing.s.server_directory, "\\ORBIX");
  EXPECT_TRUE(missing.printed(" ! Directory not found: \\NOWHERE"));
}

TEST(ConfigReader, LanguageSectionNames) {
  ConfigFixture f;
  f.s.messages.texts[80] = "PARTITIONSVERKNUEPFUNGEN";
  f.s.messages.texts[83] = "Sicherheit";
  f.s.messages.texts[87] = "VOREINSTELLUNGEN";
  ASSERT_TRUE(f.read({"[PARTITIONSVERKNUEPFUNGEN]", "SPIELE,C:\\SPIELE", "[SICHERHEIT]", "DEFAULTCLASS=LOW",
                      "[VOREINSTELLUNGEN]", "BURST LOADING", "[DRUCKER]", "DEV=LPT2"}));
  EXPECT_EQ(f.s.partition_links.count, 1);
  EXPECT_EQ(f.s.settings.default_class, "LOW");
  EXPECT_TRUE(f.s.settings.burst_loading);
  EXPECT_EQ(f.s.settings.printer_number, 1);

  ConfigFixture english_header;
  english_header.s.messages.texts[83] = "SICHERHEIT";
  EXPECT_FALSE(english_header.read({"[SECURITY]", "DEFAULTCLASS=LOW"}));
}

TEST(ConfigReader, FinalCheckAsksWithoutAVirtualMemoryFile) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::optional<Key> key;  // nothing: no question
    bool ok;
  };
  const Case cases[] = {
      {"ENTER goes on", {"[SECURITY]"}, ascii_key(key_enter), true},
      {"another key ends the program", {"[SECURITY]"}, ascii_key('n'), false},
      {"an extended key ends it too", {"[SECURITY]"}, extended_key(scan_f1), false},
      {"virtual mounts need no file", {"[PREFERENCES]", "VIRTUAL MOUNTS"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    ConfigFixture f;
    if (c.key) f.keyboard.keys.push_back(*c.key);
    EXPECT_EQ(f.read(c.lines, false), c.ok) << c.what;
    EXPECT_EQ(f.printed(" > Press ENTER to continue or other key to abort."), c.key.has_value()) << c.what;
  }
  // Without a file only the check runs.
  ConfigFixture none;
  none.keyboard.keys.push_back(ascii_key('q'));
  EXPECT_FALSE(read_config_file(none.s));
  EXPECT_EQ(none.text.lines.front(), " ! WARNING: No virtual memory file defined, but is active for use!");
}

TEST(ConfigReader, ShippedFileStartsWithoutAQuestionInTheDriveRoot) {
  ConfigFixture f;
  f.write_orbix_file("ORBIX.INI", read_file(fs::path(ORBIX_SOURCE_DIR) / "data" / "ORBIX.INI"));
  f.keyboard.keys.push_back(ascii_key('q'));  // a question would end the program
  ASSERT_TRUE(read_config_file(f.s));
  for (const auto& line : f.text.lines) EXPECT_EQ(line.rfind(" \xfe ", 0), 0u) << line;
  EXPECT_EQ(f.s.server_directory, "\\");
  EXPECT_EQ(f.s.settings.vm_files, (std::vector<std::string>{"C:\\ORBIX\\VIRTMEM.DAT"}));
  EXPECT_EQ(f.s.settings.temp_path, "C:\\ORBIX\\TEMP\\");
  EXPECT_EQ(f.s.settings.d64_path, "C:\\ORBIX\\D64\\");
  EXPECT_EQ(f.s.settings.default_class, "HIGH");
  EXPECT_FALSE(f.s.settings.prompt_logon);
}

}  // namespace
}  // namespace orbix
