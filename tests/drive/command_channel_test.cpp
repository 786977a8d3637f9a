// The command channel's commands: files, directories, mount list, pipeline, options, time, drive memory, families.
#include <gtest/gtest.h>

#include "drive/channel_fixture.h"
#include "drive/games.h"
#include "storage/file_info_cache.h"

namespace orbix::testing_drive {
namespace {

struct CommandFixture : ChannelFixture {
  // Runs one command directly; the status it leaves.
  std::string run(const std::string& command) {
    current_client(s).status_message = "00, OK,00,00";
    execute_command(s, command);
    return current_client(s).status_message;
  }
  bool exists(const std::string& name) { return std::filesystem::exists(root / name); }
  std::string orb_name(const std::string& pc_name) {
    const std::string file = host_file(pc_name);
    auto header = parse_orb_header(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    return header ? header->name : "(no header)";
  }
};

TEST(CommandChannel, ScratchStopsAtTheFirstProtectedFileAndCountsTheOnesBefore) {
  CommandFixture f;
  // The directory lists them in this order.
  f.host_write("A1.ORB", orb_file("ONE", 0x82, "\x01\x08" "1"));
  f.host_write("A2.ORB", orb_file("TWO", 0x82, "\x01\x08" "2"));
  f.host_write("B.ORB", orb_file("KEEP", 0xC2, "\x01\x08" "k"));
  f.host_write("C.ORB", orb_file("THREE", 0x82, "\x01\x08" "3"));
  EXPECT_EQ(f.command("S0:*"), "01, FILES SCRATCHED,02,00");
  EXPECT_FALSE(f.exists("A1.ORB"));
  EXPECT_FALSE(f.exists("A2.ORB"));
  EXPECT_TRUE(f.exists("B.ORB"));
  EXPECT_TRUE(f.exists("C.ORB"));
  EXPECT_EQ(f.run("S:NOTHING"), "01, FILES SCRATCHED,00,00");
}

TEST(CommandChannel, ScratchLeavesTheServersFilesAndHigherClassesAlone) {
  CommandFixture f;
  f.host_write("ORBIX.LOG", "log");
  f.host_write("HIGH.ORB", orb_file("HIGH", 0x82, "\x01\x08" "h", 8));
  EXPECT_EQ(f.run("S:ORBIX.LOG,PC"), "01, FILES SCRATCHED,00,00");
  EXPECT_EQ(f.run("S:HIGH"), "01, FILES SCRATCHED,00,00");
  EXPECT_TRUE(f.exists("ORBIX.LOG"));
  EXPECT_TRUE(f.exists("HIGH.ORB"));
  f.s.clients[1].user_class = "MASTER";
  EXPECT_EQ(f.run("S:HIGH"), "01, FILES SCRATCHED,01,00");
}

TEST(CommandChannel, RenameChangesOnlyTheHeaderName) {
  CommandFixture f;
  f.host_write("OLD.ORB", orb_file("OLD", 0x82, "\x01\x08" "o"));
  f.host_write("PLAIN.TXT", "p");
  EXPECT_EQ(f.run("R0:NEW NAME=OLD"), "00, OK,00,00");
  EXPECT_EQ(f.orb_name("OLD.ORB"), "NEW NAME");
  EXPECT_EQ(f.run("RENAME:OTHER=NEW NAME"), "00, OK,00,00");
  EXPECT_EQ(f.orb_name("OLD.ORB"), "OTHER");
  EXPECT_EQ(f.run("RX=PLAIN.TXT,PC"), "31, SYNTAX ERROR,00,00");
  EXPECT_EQ(f.run("RX=MISSING"), "62, FILE NOT FOUND,00,00");
  EXPECT_EQ(f.run("ROTHER=PLAIN.TXT,PC"), "31, SYNTAX ERROR,00,00");
  EXPECT_EQ(f.run("RNOEQUALS"), "31, SYNTAX ERROR,00,00");
  f.host_write("LOCK.ORB", orb_file("LOCK", 0xC2, "\x01\x08" "l"));
  EXPECT_EQ(f.run("RY=LOCK"), "26, WRITE PROTECT ON,00,00");
  EXPECT_EQ(f.orb_name("LOCK.ORB"), "LOCK");
}

TEST(CommandChannel, LockToggleFlipsTheLockedFlag) {
  CommandFixture f;
  f.host_write("GAME.ORB", orb_file("GAME", 0x82, "\x01\x08" "g"));
  f.host_write("PLAIN.TXT", "p");
  EXPECT_EQ(f.run("L:GAME"), "00,FILE LOCKED,C2,00");
  EXPECT_EQ(f.run("L:GAME"), "00,FILE UNLOCKED,82,00");
  EXPECT_EQ(f.run("LPLAIN.TXT,PC"), "33,NOT ORBIX FILE,00,00");
  EXPECT_EQ(f.run("LMISSING"), "62, FILE NOT FOUND,00,00");
  // A container that cannot be written says so and keeps its type byte.
  f.host_write("RO.ORB", orb_file("RO", 0x82, "\x01\x08" "r"));
  std::filesystem::permissions(f.root / "RO.ORB", std::filesystem::perms::owner_read);
  EXPECT_EQ(f.run("L:RO"), "26, WRITE PROTECT ON,00,00");
  EXPECT_EQ(static_cast<uint8_t>(f.host_file("RO.ORB")[4]), 0x82);
}

TEST(CommandChannel, CopyAppendsTheSourcesInOrderIntoANewContainer) {
  CommandFixture f;
  f.host_write("A.ORB", orb_file("PART A", 0x81, "first-"));
  f.host_write("B.TXT", "second");
  EXPECT_EQ(f.run("C0:BOTH,S=PART A,B.TXT"), "00, OK,00,00");
  ASSERT_TRUE(f.exists("BOTH.ORB"));
  const std::string file = f.host_file("BOTH.ORB");
  auto header = parse_orb_header(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->name, "BOTH");
  EXPECT_EQ(header->type_code, 0x81);
  EXPECT_EQ(file.substr(254), "first-second");
  EXPECT_EQ(header->length, 10u);
  EXPECT_EQ(header->load_address, 'f' | ('i' << 8));
  // Read back through a channel: exactly the two sources.
  ASSERT_EQ(f.open(2, 0, "BOTH,S"), 0);
  f.talk(2);
  EXPECT_EQ(f.read_all(), "first-second");
}

TEST(CommandChannel, CopyRefusals) {
  CommandFixture f;
  f.host_write("A.ORB", orb_file("A", 0x82, "\x01\x08" "a"));
  f.host_write("SECRET.ORB", orb_file("SECRET", 0x82, "\x01\x08" "s", 8));
  f.host_write("ORBIX.USR", "users");
  EXPECT_EQ(f.run("COPY:A=A"), "63, FILE EXISTS,00,00");
  EXPECT_EQ(f.run("C:NEW=MISSING"), "62, FILE NOT FOUND,00,00");
  EXPECT_EQ(f.run("C:NEW"), "31, SYNTAX ERROR,00,00");
  EXPECT_EQ(f.run("C:NEW="), "31, SYNTAX ERROR,00,00");
  EXPECT_EQ(f.run("C:NEW=SECRET"), "09,PRIVELIGE ERROR,05,00");
  EXPECT_EQ(f.run("C:NEW=ORBIX.USR,PC"), "09,PRIVELIGE ERROR,01,00");
  EXPECT_EQ(f.run("C:NEW=ORBIX.U*,PC"), "09,PRIVELIGE ERROR,01,00");
  EXPECT_EQ(f.run("C:NEW=ORBIX/ORBIX.MDF,PC"), "09,PRIVELIGE ERROR,01,00");
  EXPECT_FALSE(f.exists("NEW.ORB"));
  f.s.clients[1].user_class = "MASTER";
  EXPECT_EQ(f.run("C:NEW=SECRET"), "00, OK,00,00");
  const std::string file = f.host_file("NEW.ORB");
  EXPECT_EQ(static_cast<uint8_t>(file[11]), 8);  // the source's class stays with the copy
}

TEST(CommandChannel, DirectoriesAreMadeEnteredAndRemoved) {
  CommandFixture f;
  EXPECT_EQ(f.run("MDWORK"), "06, SUBDIRECTORY CREATED,01,00");
  EXPECT_EQ(f.run("MDWORK"), "05, SUBDIRECTORY EXISTS,00,00");
  EXPECT_EQ(f.run("MD"), "05, YEAH - RIGHT!,00,00");
  EXPECT_EQ(f.run(std::string("MDBAD") + char(7)), "33, SYNTAX ERROR,00,00");
  EXPECT_EQ(f.run("CDWORK"), "00,/WORK,00,00");
  EXPECT_EQ(f.s.clients[1].current_directory, "\\WORK");
  EXPECT_EQ(f.run("CD_"), "00,/,00,00");
  f.host_write("WORK/FILE.TXT", "x");
  EXPECT_EQ(f.run("RDWORK"), "14, DIR NOT EMPTY,00,00");
  EXPECT_EQ(f.run("RDNOWHERE"), "08, DIR NOT FOUND,00,00");
  std::filesystem::remove(f.root / "WORK" / "FILE.TXT");
  EXPECT_EQ(f.run("RDWORK"), "07, SUBDIRECTORY REMOVED,01,00");
  EXPECT_EQ(f.run("/"), "02, PARTITION SELECTED,00,00");
  EXPECT_EQ(f.s.clients[1].current_directory, "\\");
}

TEST(CommandChannel, SelectPartitionTakesTheLinksDirectory) {
  CommandFixture f;
  std::filesystem::create_directories(f.root / "GAMES");
  f.s.partition_links.links[1] = PartitionLink{"GAMES", "C:\\GAMES"};
  EXPECT_EQ(f.run("CPGAMES"), "00, OK,00,00");
  EXPECT_EQ(f.s.clients[1].current_directory, "\\GAMES");
  f.s.partition_links.links[2] = PartitionLink{"GONE", "C:\\GONE"};
  EXPECT_EQ(f.run("CPGONE"), "74, DRIVE NOT READY,00,00");
  EXPECT_EQ(f.s.clients[1].current_directory, "\\GAMES");
}

TEST(CommandChannel, MountListEntriesAreAddedLockedReadAndScratched) {
  CommandFixture f;
  EXPECT_EQ(f.run("HLA0C:\\IMAGES\\ONE.D64,FIRST"), "14, ENTRY ADDED,1,00");
  EXPECT_EQ(f.run("HLA:1C:\\IMAGES\\TWO.D64,SECOND"), "14, ENTRY ADDED,2,00");
  EXPECT_EQ(f.run("HLA,NOSPEC"), "62, FILE NOT FOUND,00,00");
  EXPECT_EQ(f.run("HLANOCOMMA"), "31, SYNTAX ERROR,00,00");
  EXPECT_EQ(f.s.settings.mount_list.size(), 2u);  // a refused entry is not counted
  EXPECT_EQ(f.run("HLR2"), "1C:\\IMAGES\\TWO.D64,SECOND");
  EXPECT_EQ(f.run("HLR0"), "91, NO SUCH ENTRY,00,00");

  EXPECT_EQ(f.run("HLL1"), "16, ENTRY [UN]LOCKED,1,1");
  EXPECT_EQ(f.run("HLS1"), "93, CANNOT SCRATCH LOCKED ENTRY,1,00");
  f.s.current_port = 2;
  EXPECT_EQ(f.run("HLL:1"), "92, ENTRY ALREADY LOCKED,1,1");
  f.s.current_port = 1;
  EXPECT_EQ(f.run("HLL1"), "16, ENTRY [UN]LOCKED,1,0");
  EXPECT_EQ(f.run("HLL256"), "91, NO SUCH ENTRY,00,00");

  EXPECT_EQ(f.run("HLS1"), "00, OK,00,00");  // no status of its own
  EXPECT_EQ(f.run("HLR1"), "1C:\\IMAGES\\TWO.D64,SECOND");
  EXPECT_EQ(f.run("HLS5"), "91, NO SUCH ENTRY,00,00");
  EXPECT_EQ(f.run("HLX"), "31, SYNTAX ERROR,00,00");
  f.s.settings.mount_list.resize(255);
  EXPECT_EQ(f.run("HLAX,Y"), "90, NO FREE ENTRY,255,00");
}

TEST(CommandChannel, PipelineCarriesMessagesBetweenClients) {
  CommandFixture f;
  f.s.current_port = 2;
  EXPECT_EQ(f.run("IPPS1HELLO"), "00, OK,00,00");
  EXPECT_EQ(f.run("IPPS9LOST"), "00, OK,00,00");
  f.s.current_port = 1;
  EXPECT_EQ(f.run("IPPR"), "@21HELLO");
  EXPECT_EQ(f.run("IPPR"), "94, PIPELINE EMPTY,00,00");
  for (int i = 0; i < 16; ++i) f.run("IPPSB" + std::to_string(i));
  EXPECT_EQ(f.run("IPPS1FULL"), "95, PIPELINE FULL,01,00");
  EXPECT_EQ(f.run("IPPR"), "@1B15");  // the most recent first
  EXPECT_EQ(f.run("IPPF"), "17, PIPELINE FLUSHED,00,00");
  EXPECT_EQ(f.run("IPPR"), "94, PIPELINE EMPTY,00,00");
  f.s.current_port = 3;
  EXPECT_EQ(f.run("IPPR"), "@1B15");
}

TEST(CommandChannel, TalkPutsTheTextIntoAnotherClientsStatus) {
  CommandFixture f;
  f.s.clients[2].status_message = "00, OK,00,00";
  EXPECT_EQ(f.run("TALK2HI THERE"), "00, OK,00,00");
  EXPECT_EQ(f.s.clients[2].status_message, "00,HI THERE,1,00");
  f.run("TALK9X");
  EXPECT_EQ(f.run("TX"), "31, SYNTAX ERROR,00,00");
}

TEST(CommandChannel, TimeAndDateFromThePcClock) {
  CommandFixture f;
  f.clock.date = DosDate{2026, 12, 31, 9, 5, 7};
  EXPECT_EQ(f.run("TD"), "00,09:05:07 12-31-2026,00,00");
}

TEST(CommandChannel, OptionsAreTakenLeftToRight) {
  CommandFixture f;
  EXPECT_EQ(f.run("O%+$+"), "04, OPTIONS SET,00,00");
  EXPECT_TRUE(f.s.settings.address_display);
  EXPECT_FALSE(f.s.settings.percentage_display);
  EXPECT_EQ(f.run("OD+B+"), "04, OPTIONS SET,00,00");
  EXPECT_TRUE(f.s.settings.directory_load);
  EXPECT_TRUE(f.s.settings.burst_loading);
  EXPECT_EQ(f.run("OD-XXB-"), "31, SYNTAX ERROR,00,00");
  EXPECT_FALSE(f.s.settings.directory_load);
  EXPECT_TRUE(f.s.settings.burst_loading);  // after the bad code nothing more
  EXPECT_EQ(f.run("OL+"), "09, PRIVELIGE ERROR,05,00");
  EXPECT_EQ(f.run("OWR"), "09, PRIVELIGE ERROR,06,00");
  f.s.clients[1].user_class = "MASTER";
  EXPECT_EQ(f.run("OL+"), "04, OPTIONS SET,00,00");
  EXPECT_TRUE(f.s.settings.prompt_logon);
}

TEST(CommandChannel, DriveMemoryReadsByMountedDriveKind) {
  struct Case {
    int model;
    uint16_t address;
    int count;
    std::string answer;
  };
  const Case cases[] = {
      {0, 0xFEA0, 3, std::string(3, '\0')},
      {4, 0xFEA4, 6, "HD DOS"},
      {1581, 0xFEA0, 2, "\xFF\xFF"},
      {1541, 0xFEA0, 3, "\x0D\xED\xD0"},
      {1571, 0xFEB0, 20, "\x0D\xED\xD0\xC8\xCA\xCC\xCB\xE2"},
      {0, 0x0000, 2, "6N"},
      {1541, 0xE5C6, 2, "\x34\xB1"},
      {1571, 0xE5C6, 5, "\x37\xB1"},
      {0, 0xE5C6, 1, "\x38"},
      {4, 0xE5C6, 3, "\x02\x30\x05"},
      {1581, 0xA6E9, 2, "\x38\xB1"},
      {1541, 0xA6E9, 3, "\x80\x20\x9B"},
      {4, 0xA6E9, 2, std::string(2, '\0')},
      {1541, 0x1234, 2, "00, OK,00,00"},
  };
  for (const Case& c : cases) {
    CommandFixture f;
    f.s.clients[1].mount.drive_model = static_cast<uint16_t>(c.model);
    f.s.clients[1].mount.mounted = c.model != 0;
    const std::string command = std::string("M-R") + char(c.address & 0xFF) + char(c.address >> 8) + char(c.count);
    EXPECT_EQ(f.run(command), c.answer) << c.model << " " << c.address;
  }
  // Missing bytes read as 0: address 0, count 0.
  CommandFixture f;
  EXPECT_EQ(f.run("M-R"), "");
}

TEST(CommandChannel, FamiliesAnswerTheirSyntaxErrors) {
  struct Case {
    const char* command;
    const char* status;
  };
  for (const Case& c : {Case{"M-W", "31, SYNTAX ERROR,00,00"}, Case{"M-E", "31, SYNTAX ERROR,00,00"},
                        Case{"MX", "31, SYNTAX ERROR,00,00"}, Case{"UX", "39, SYNTAX ERROR,00,00"},
                        Case{"FRUITS", "31, SYNTAX ERROR,00,00"}, Case{"FRUIT ", "31, SYNTAX ERROR,00,00"},
                        Case{"BX", "31, SYNTAX ERROR,00,00"}, Case{"QUIT", "31, SYNTAX ERROR,00,00"},
                        Case{"D", "03, NOT 4040,00,00"}, Case{"DANYTHING", "03, NOT 4040,00,00"},
                        Case{"NEW", "02, NO FORMAT,00,00"}, Case{"I0", "00, OK,00,00"},
                        Case{"BOO!", "EEK! DONT DO THAT! IM A PC, I CANT TAKE THIS"},
                        Case{"", "00, OK,00,00"}}) {
    CommandFixture f;
    EXPECT_EQ(f.run(c.command), c.status) << c.command;
  }
}

TEST(CommandChannel, ClassesThatMayNotUseTheCommands) {
  CommandFixture f;
  f.host_write("A.ORB", orb_file("A", 0x82, "\x01\x08" "a"));
  f.s.clients[1].user_class = "NONE";
  EXPECT_EQ(f.run("TD"), "09,PRIVELIGE ERROR,04,00");
  f.s.clients[1].user_class = "VISITOR";
  for (const char* command : {"S:A", "R:B=A", "C:B=A", "L:A", "MDNEW", "RDNEW", "U2 2 0 18 0"})
    EXPECT_EQ(f.run(command), "09,PRIVELIGE ERROR,02,00") << command;
  EXPECT_TRUE(f.exists("A.ORB"));
  EXPECT_EQ(f.orb_name("A.ORB"), "A");
  EXPECT_EQ(f.run("CD/"), "00,/,00,00");
  f.s.settings.allow_visitor_logons = false;
  EXPECT_EQ(f.run("NET:LOGOFF"), "00, OK,00,00");  // ignored without a status
}

TEST(CommandChannel, ResetGivesThePowerOnStatus) {
  CommandFixture f;
  for (const char* command : {"UJ", "U0", "U:"}) EXPECT_EQ(f.run(command), "73, ORBIX V1.82.62N BETA QM40(TM),00,00");
}

TEST(Games, FruitWinsAndText) {
  EXPECT_EQ(fruit_status(10, 10, 10), "00, *BAR* *BAR* *BAR*,50,00");
  EXPECT_EQ(fruit_status(1, 5, 1), "00, CHERRY LEMON CHERRY,02,00");
  EXPECT_EQ(fruit_status(5, 5, 1), "00, LEMON LEMON CHERRY,10,00");
  EXPECT_EQ(fruit_status(4, 6, 7), "00, LOG ORANGE SEVEN,00,00");
  EXPECT_EQ(fruit_win(1, 1, 1), 5);
}

TEST(Games, ReelsNeverShowTheEmptyIndexes) {
  // 0.1 and 0.2 give 2 and 3, which are drawn again; 0.35 gives 4.
  double values[] = {0.1, 0.2, 0.35};
  size_t next = 0;
  auto source = [](void* state) {
    auto* p = static_cast<std::pair<double*, size_t*>*>(state);
    return p->first[(*p->second)++];
  };
  std::pair<double*, size_t*> state{values, &next};
  EXPECT_EQ(draw_reel(source, &state), 4);
  EXPECT_EQ(next, 3u);
}

TEST(Games, FruitSetsAStatusOfThreeReels) {
  CommandFixture f;
  const std::string status = f.run("FRUIT");
  ASSERT_EQ(status.substr(0, 4), "00, ");
  EXPECT_EQ(status.substr(status.size() - 3), ",00");
  int symbols = 0;
  for (int i = 1; i <= 10; ++i) {
    const std::string_view symbol = reel_symbol(i);
    for (size_t at = status.find(symbol); !symbol.empty() && at != std::string::npos; at = status.find(symbol, at + 1))
      ++symbols;
  }
  EXPECT_EQ(symbols, 3);
}

}  // namespace
}  // namespace orbix::testing_drive
