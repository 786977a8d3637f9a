// Channels on the wire: the command channel's status stream, data and buffer channels, the registry, the client's tables.
#include <gtest/gtest.h>

#include <memory>

#include "drive/channel_fixture.h"
#include "drive/channels.h"

namespace orbix::testing_drive {
namespace {

TEST(Channels, PowerOnStatusStreamsThenCarriageReturnThenOk) {
  ChannelFixture f;
  ASSERT_EQ(f.open(15, 15, ""), 0);
  f.talk(15);
  std::string text;
  Answer a;
  while ((a = f.read()).flag == 0) text.push_back(static_cast<char>(a.data));
  EXPECT_EQ(text, "73, ORBIX V1.82.62N BETA QM40(TM),00,00");
  EXPECT_EQ(a, (Answer{13, 192}));
  EXPECT_EQ(f.read_status(), "00, OK,00,00");
}

TEST(Channels, CommandWithoutCarriageReturnRunsWhenTheClientTalks) {
  ChannelFixture f;
  ASSERT_EQ(f.open(15, 15, ""), 0);
  f.listen(15);
  f.write("BOO");
  EXPECT_EQ(f.s.clients[1].command_buffer, "BOO");
  EXPECT_EQ(f.read_status(), "EEK! DONT DO THAT! IM A PC, I CANT TAKE THIS");
  EXPECT_EQ(f.s.clients[1].command_buffer, "");
}

TEST(Channels, CommandChannelEntersTheClientsTables) {
  ChannelFixture f;
  ASSERT_EQ(f.open(15, 15, ""), 0);
  const vc::MachineLayout& l = f.machine.layout;
  EXPECT_EQ(f.machine.memory[l.open_file_count], 1);
  EXPECT_EQ(f.machine.memory[l.lat_table + 1], 15);
  EXPECT_EQ(f.machine.memory[l.fat_table + 1], 8);
  EXPECT_EQ(f.machine.memory[l.sat_table + 1], 15 + 96);
}

TEST(Channels, PlainFileGivesEachByteThenEndOfFileForEveryFurtherRead) {
  ChannelFixture f;
  f.host_write("DATA.TXT", "abc");
  ASSERT_EQ(f.open(2, 0, "DATA.TXT"), 0);
  f.talk(2);
  // The last byte carries the end mark, so a loop that reads until ST is not 0 gets exactly three.
  EXPECT_EQ(f.read(), (Answer{'a', 0}));
  EXPECT_EQ(f.read(), (Answer{'b', 0}));
  EXPECT_EQ(f.read(), (Answer{'c', 64}));
  EXPECT_EQ(f.read(), (Answer{199, 194}));
  EXPECT_EQ(f.read(), (Answer{199, 194}));
  EXPECT_EQ(f.status(), "00, OK,00,00");
}

// A client process that the machine runs late: after each acknowledge of the
// first three pairs of a byte its lines stay as they were for `lag` more reads.
void run_client_late(ScriptedPorts& ports, uint64_t lag) {
  struct Late {
    uint8_t shown = 0x80;
    uint64_t reads_left = 0;
  };
  auto late = std::make_shared<Late>();
  ports.on_read = [late, read = ports.on_read](uint16_t reg) {
    if (reg != 0x379) return read(reg);
    if (late->reads_left > 0) {
      --late->reads_left;
      return late->shown;
    }
    return late->shown = read(reg);
  };
  ports.on_write = [late, lag, write = ports.on_write](uint16_t reg, uint8_t value) {
    write(reg, value);
    if (reg == 0x378 && (value == 0x50 || value == 0x20 || value == 0x60)) late->reads_left = lag;
  };
}

// The "*" of a byte read is polled; a client late in the middle of it still gets
// its byte (given up there, the read would end without an answer while the
// client, which began the byte, goes on with it).
TEST(Channels, AReadWhoseClientIsLateInTheMiddleOfItsStarIsAnswered) {
  ChannelFixture f;
  f.host_write("DATA.TXT", "ab");
  ASSERT_EQ(f.open(2, 0, "DATA.TXT"), 0);
  f.talk(2);
  run_client_late(f.ports, 5 * f.s.link_timeout);
  EXPECT_EQ(f.read(), (Answer{'a', 0}));
  EXPECT_EQ(f.read(), (Answer{'b', 64}));
}

TEST(Channels, ByteStreamStartsWhereTheKindsProgramStreamStarts) {
  struct Case {
    const char* pc_name;
    std::string bytes;
    std::string stream;
  };
  const std::string p00 = std::string("C64File\0", 8) + std::string("PROG") + std::string(12, '\0') +
                          std::string(2, '\0') + "\x01\x08" + "XYZ";
  for (const Case& c : {Case{"SEQ.ORB", orb_file("SEQ", 0x81, "HELLO"), "HELLO"},
                        Case{"PROG.P00", p00, "\x01\x08XYZ"},
                        Case{"RAW.PRG", "\x01\x08" "ABC", "\x01\x08" "ABC"}}) {
    ChannelFixture f;
    f.host_write(c.pc_name, c.bytes);
    ASSERT_EQ(f.open(2, 0, c.pc_name), 0) << c.pc_name;
    f.talk(2);
    EXPECT_EQ(f.read_all(), c.stream) << c.pc_name;
  }
}

TEST(Channels, SeqFileWrittenThroughAChannelIsClosedWithItsLengthAndReadsBack) {
  ChannelFixture f;
  ASSERT_EQ(f.open(3, 1, "NOTES,S,W"), 0);
  f.listen(3);
  f.write("HELLO WORLD");
  f.close(3);
  const std::string file = f.host_file("NOTES.ORB");
  ASSERT_EQ(file.size(), 254u + 11u);
  auto header = parse_orb_header(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->type_code, 0x81);
  EXPECT_EQ(header->name, "NOTES");
  EXPECT_EQ(header->length, 9u);                    // the bytes after the first two, as a SAVE counts
  EXPECT_EQ(header->load_address, 'H' | ('E' << 8));  // the first two bytes copied into the header
  ASSERT_EQ(f.open(4, 0, "NOTES,S"), 0);
  f.talk(4);
  EXPECT_EQ(f.read_all(), "HELLO WORLD");
}

TEST(Channels, ShorterRewriteOfAPlainFileLeavesNoStaleTail) {
  ChannelFixture f;
  f.host_write("LOG.TXT", "0123456789");
  ASSERT_EQ(f.open(2, 1, "@LOG.TXT"), 0);
  f.listen(2);
  f.write("abc");
  f.close(2);
  EXPECT_EQ(f.host_file("LOG.TXT"), "abc");
}

TEST(Channels, AWriteLandsWhereItsNameLedWhereverTheClientIsAtClose) {
  ChannelFixture f;
  std::filesystem::create_directories(f.root / "SUB");
  std::filesystem::create_directories(f.root / "ELSE");
  ASSERT_EQ(f.open(3, 1, "SUB/NOTE,S,W"), 0);
  f.listen(3);
  f.write("IN SUB");
  EXPECT_EQ(f.command("CD:ELSE"), "00,/ELSE,00,00");
  f.close(3);
  EXPECT_FALSE(std::filesystem::exists(f.root / "ELSE" / "NOTE.ORB"));
  const std::string file = f.host_file("SUB/NOTE.ORB");
  ASSERT_EQ(file.size(), 254u + 6u);
  EXPECT_EQ(file.substr(254), "IN SUB");
  for (const auto& e : std::filesystem::recursive_directory_iterator(f.root))
    EXPECT_NE(e.path().filename().string().rfind(".orbix-save-", 0), 0u) << e.path();
}

TEST(Channels, NewPlainFileGetsExactlyItsBytesAndNoHeader) {
  ChannelFixture f;
  ASSERT_EQ(f.open(2, 1, "OUT.TXT,PC"), 0);
  f.listen(2);
  f.write("xy");
  f.close(2);
  EXPECT_EQ(f.host_file("OUT.TXT"), "xy");
  // A name that is no plain name in the directory is refused.
  EXPECT_EQ(f.open(3, 1, "NOSUCH\\ESCAPE,PC"), 7);
}

TEST(Channels, BufferNumbersAndPointerWrapBothWays) {
  ChannelFixture f;
  ASSERT_EQ(f.open(2, 2, "#3"), 0);
  ASSERT_EQ(f.open(3, 3, "#12"), 0);
  ASSERT_EQ(f.open(4, 4, "#"), 0);
  ASSERT_EQ(f.open(5, 5, "#"), 0);
  const auto& ch = f.s.clients[1].channels;
  EXPECT_EQ(ch[1].record_length, 3);
  EXPECT_EQ(ch[2].record_length, 7);
  EXPECT_EQ(ch[3].record_length, 0);
  EXPECT_EQ(ch[4].record_length, 1);
  EXPECT_EQ(ch[1].secondary_address, 2);

  f.listen(2);
  f.write(std::string(256, 'a') + "b");
  EXPECT_EQ(f.s.clients[1].block_buffers[3][0], 'b');  // the 257th byte wrapped onto byte 0
  EXPECT_EQ(f.s.clients[1].block_buffers[3][255], 'a');
  EXPECT_EQ(ch[1].record_offset, 1);
  f.talk(2);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(f.read(), (Answer{'a', 0}));
  EXPECT_EQ(f.read(), (Answer{'b', 0}));  // pointer 0 again
  EXPECT_EQ(ch[1].record_offset, 1);
}

TEST(Channels, HashOpenWithAllEightBuffersTakenGetsNoChannel) {
  ChannelFixture f;
  for (int b = 0; b < 8; ++b) ASSERT_EQ(f.open(b + 1, b + 2, "#"), 0);
  EXPECT_EQ(f.open(9, 10, "#"), 0);
  EXPECT_EQ(f.status(), "70, NO CHANNEL,00,00");
  EXPECT_EQ(f.s.clients[1].channels[9].in_use, 0);
}

TEST(Channels, SamePcFileOpenTwiceIsRefusedFromOneOrTwoClients) {
  ChannelFixture f;
  f.host_write("SHARED.TXT", "x");
  ASSERT_EQ(f.open(2, 0, "SHARED.TXT"), 0);
  EXPECT_EQ(f.open(3, 0, "SHARED.TXT"), 2);
  EXPECT_EQ(f.status(), "60, WRITE FILE OPEN,00,00");
  // Another client: the registry is shared; its own slots are not.
  f.s.clients[2] = f.s.clients[1];
  for (auto& ch : f.s.clients[2].channels) ch = ChannelRecord{};
  f.s.current_port = 2;
  f.machine.memory[f.machine.layout.open_file_count] = 0;
  EXPECT_EQ(f.open(2, 0, "SHARED.TXT"), 2);
  f.s.current_port = 1;
  f.close(2);
  EXPECT_EQ(f.open(3, 0, "SHARED.TXT"), 0);
}

TEST(Channels, NinthDataChannelBesideTheCommandChannelIsTheLastTheClientTableHolds) {
  ChannelFixture f;
  ASSERT_EQ(f.open(15, 15, ""), 0);
  for (int i = 1; i <= 9; ++i) {
    f.host_write("F" + std::to_string(i) + ".TXT", "x");
    ASSERT_EQ(f.open(i, 0, "F" + std::to_string(i) + ".TXT"), 0) << i;
  }
  EXPECT_EQ(f.machine.memory[f.machine.layout.open_file_count], 10);
  f.host_write("F10.TXT", "x");
  EXPECT_EQ(f.open(10, 0, "F10.TXT"), 1);
  // A client whose own table was emptied (it was reset or started again) holds
  // none of the server's ten slots any more: they are closed, their files released.
  f.machine.memory[f.machine.layout.open_file_count] = 0;
  EXPECT_EQ(f.open(10, 0, "F10.TXT"), 0);
  EXPECT_EQ(f.status(), "00, OK,00,00");
  EXPECT_EQ(f.s.clients[1].channels[1].logical_file, 10);
  for (int slot = 2; slot <= 10; ++slot) EXPECT_EQ(f.s.clients[1].channels[slot].in_use, 0) << slot;
  EXPECT_EQ(f.open(11, 0, "F1.TXT"), 0);  // no longer held
}

TEST(Channels, RegistryKeysKeepDirectoryAndNameApart) {
  ChannelFixture f;
  std::filesystem::create_directories(f.root / "GAME");
  std::filesystem::create_directories(f.root / "GAMES");
  f.dos->change_directory("\\GAME");
  const std::string first = open_file_key(f.s, "SX");
  f.dos->change_directory("\\GAMES");
  EXPECT_NE(open_file_key(f.s, "X"), first);
  EXPECT_EQ(open_file_key(f.s, "C:\\GAME\\SX"), first);
}

TEST(Channels, LogonSecretIsKeptNowhere) {
  ChannelFixture f;
  ASSERT_EQ(f.open(15, 15, "NET:LOGON:SESAME"), 0);
  EXPECT_EQ(f.s.request.request_name, "NET:LOGON:");
  EXPECT_EQ(f.s.clients[1].command_buffer, "");
}

TEST(Channels, TenDataChannelsFillEverySlot) {
  ChannelFixture f;
  for (int i = 1; i <= 10; ++i) {
    f.host_write("F" + std::to_string(i) + ".TXT", "x");
    ASSERT_EQ(f.open(i, 0, "F" + std::to_string(i) + ".TXT"), 0) << i;
  }
  f.host_write("F11.TXT", "x");
  EXPECT_EQ(f.open(11, 0, "F11.TXT"), 1);  // the client's table is full
  EXPECT_EQ(f.open(15, 15, ""), 0);       // no slot is left for the command channel
  EXPECT_EQ(f.status(), "70,NO CHANNEL,00,00");
  EXPECT_EQ(f.machine.memory[f.machine.layout.open_file_count], 10);  // no eleventh table entry
}

TEST(Channels, LogicalFileStillInTheClientsTableIsRefused) {
  ChannelFixture f;
  f.host_write("A.TXT", "a");
  ASSERT_EQ(f.open(2, 0, "A.TXT"), 0);
  EXPECT_EQ(f.open(2, 0, "A.TXT"), 2);
}

TEST(Channels, WritesAndReadsOnTheWrongChannels) {
  ChannelFixture f;
  f.host_write("R.TXT", "r");
  ASSERT_EQ(f.open(2, 0, "R.TXT"), 0);
  f.listen(2);
  EXPECT_EQ(f.status(), "63, FILE EXISTS,00,00");
  f.s.clients[1].listen_slot = 1;  // a listen slot on the read channel all the same
  f.write('z');
  EXPECT_EQ(f.status(), "07, NO SIR - I DONT LIKE IT,00,00");
  EXPECT_EQ(f.host_file("R.TXT"), "r");

  ASSERT_EQ(f.open(3, 1, "W.TXT,PC"), 0);
  f.talk(3);
  EXPECT_EQ(f.status(), "60, WRITE FILE OPEN,00,00");
  f.talk(9);
  EXPECT_EQ(f.status(), "70,NO CHANNEL,00,00");

  f.set_status_text("00, OK,00,00");
  f.s.clients[1].listen_slot = 0;
  f.listen(9);  // not open: nothing changes, no status
  EXPECT_EQ(f.status(), "00, OK,00,00");
  f.write('q');
  EXPECT_EQ(f.status(), "70, NO CHANNEL,00,00");
}

TEST(Channels, RelativeFileRecordsArePositionedExtendedWrittenAndRead) {
  ChannelFixture f;
  ASSERT_EQ(f.open(2, 2, std::string("INVENTORY,L,") + char(10)), 0);
  const std::string header = f.host_file("INVENTOR.ORB");
  ASSERT_EQ(static_cast<uint8_t>(header[4]), 0x84);
  ASSERT_EQ(static_cast<uint8_t>(header[12]), 10);
  ASSERT_EQ(f.open(15, 15, ""), 0);
  f.listen(15);
  f.write(std::string("P") + char(96 + 2) + char(3) + char(0) + char(1));
  EXPECT_EQ(f.status(), "50,RECORD NOT PRESENT,00,00");
  EXPECT_EQ(f.host_file("INVENTOR.ORB").size(), 254u + 30u + 10u);  // record 3 is there, empty
  f.listen(2);
  f.write("WIDGET");
  f.close(2);

  ASSERT_EQ(f.open(3, 2, "INVENTORY"), 0);  // the record length comes from the header
  EXPECT_EQ(f.s.clients[1].channels[1].record_length, 10);
  f.listen(15);
  f.write(std::string("P") + char(96 + 2) + char(3) + char(0) + char(1));
  f.talk(3);
  std::string record;
  for (int i = 0; i < 10; ++i) record.push_back(static_cast<char>(f.read().data));
  EXPECT_EQ(record, std::string("WIDGET\0\0\0\0", 10));  // the rest of the record's fill
}

TEST(Channels, RecordPositionIsFramedByItsLengthNotByACarriageReturn) {
  ChannelFixture f;
  ASSERT_EQ(f.open(2, 2, std::string("REL,L,") + char(4)), 0);
  ASSERT_EQ(f.open(15, 15, ""), 0);
  f.listen(15);
  f.write(std::string("P") + char(96 + 2) + char(13));  // record 13: its low byte is a CR
  EXPECT_EQ(f.s.clients[1].command_buffer.size(), 3u);
  f.write(std::string(1, '\0') + char(2));
  EXPECT_EQ(f.s.clients[1].channels[1].record_number, 13);
  EXPECT_EQ(f.s.clients[1].channels[1].record_offset, 2);
  EXPECT_EQ(f.s.clients[1].command_buffer, "");
  f.write(std::string("P") + char(96 + 9) + std::string("\x01\x00\x01", 3));
  EXPECT_EQ(f.status(), "70,NO CHANNEL,00,00");
}

TEST(Channels, InitialiseClosesTheFirstDataChannel) {
  ChannelFixture f;
  f.host_write("A.TXT", "a");
  ASSERT_EQ(f.open(15, 15, ""), 0);
  ASSERT_EQ(f.open(2, 0, "A.TXT"), 0);
  EXPECT_EQ(f.command("I"), "00, OK,00,00");
  EXPECT_EQ(f.s.clients[1].channels[2].in_use, 0);
  EXPECT_EQ(f.s.open_files[0], "");
}

TEST(Channels, AfterAResetTheOpenSlotsTouchNoFile) {
  ChannelFixture f;
  f.host_write("MINE.TXT", "mine");
  f.host_write("THEIRS.TXT", "theirs");
  ASSERT_EQ(f.open(2, 0, "MINE.TXT"), 0);
  ASSERT_EQ(f.open(3, 1, "NEW.TXT,PC"), 0);
  ASSERT_EQ(f.open(15, 15, "UJ"), 0);
  EXPECT_EQ(f.read_status(), "73, ORBIX V1.82.62N BETA QM40(TM),00,00");
  EXPECT_EQ(f.s.clients[1].channels[1].in_use, 1);
  for (const std::string& entry : f.s.open_files) EXPECT_EQ(entry, "");
  f.s.open_files[5] = " 2\\MINE.TXT";  // another client now holds the file
  f.talk(2);
  EXPECT_EQ(f.read(), (Answer{199, 194}));
  f.listen(3);
  f.write('x');
  EXPECT_EQ(f.status(), "70, NO CHANNEL,00,00");
  f.close(2);
  f.close(3);
  EXPECT_EQ(f.status(), "70, NO CHANNEL,00,00");  // the CLOSE of the dropped write reports nothing new
  EXPECT_EQ(f.s.open_files[5], " 2\\MINE.TXT");  // the other holder's entry stays
  EXPECT_EQ(f.host_file("MINE.TXT"), "mine");
  EXPECT_EQ(f.host_file("THEIRS.TXT"), "theirs");
  EXPECT_EQ(f.host_file("NEW.TXT"), "");
}

TEST(Channels, DirectoryAsAFileReadsTheListingProgram) {
  ChannelFixture f;
  f.host_write("GAME.ORB", orb_file("GAME", 0x82, "\x01\x08" "AB"));
  ASSERT_EQ(f.open(2, 5, "$"), 0);
  EXPECT_EQ(f.s.clients[1].channels[1].mode, 0);  // forced to a read channel
  f.talk(2);
  const std::string listing = f.read_all();
  ASSERT_GE(listing.size(), 4u);
  EXPECT_EQ(listing.substr(0, 2), "\x01\x08");
  EXPECT_NE(listing.find("\"GAME\""), std::string::npos);
}

// Who may open what.
TEST(Channels, PrivilegeRulesOfOpen) {
  struct Case {
    const char* user_class;
    int secondary;
    const char* name;
    const char* status;
    int client_error;
  };
  const Case cases[] = {
      {"NONE", 0, "PUBLIC.TXT", "09,PRIVELIGE ERROR,04,00", 0},
      {"HIGH", 0, "ORBIX.USR", "09,PRIVELIGE ERROR,01,00", 0},
      {"HIGH", 0, "ORBIX.U*,PC", "09,PRIVELIGE ERROR,01,00", 0},
      {"HIGH", 0, "ORBIX/ORBIX.USR", "09,PRIVELIGE ERROR,01,00", 0},
      {"HIGH", 0, "ORBIX/ORBIX.MDF", "09,PRIVELIGE ERROR,01,00", 0},
      {"HIGH", 0, "SECRET", "09,PRIVELIGE ERROR,05,00", 0},
      {"MASTER", 0, "SECRET", "00, OK,00,00", 0},
      {"MASTER", 0, "ORBIX/ORBIX.USR", "00, OK,00,00", 0},
      {"HIGH", 1, "LOCKED", "26, WRITE PROTECT ON,00,00", 7},
      {"VISITOR", 1, "BRANDNEW", "09,PRIVELIGE ERROR,02,00", 0},
      {"HIGH", 1, "ORBIX.LOG,PC", "09,PRIVELIGE ERROR,01,00", 0},
      {"HIGH", 0, "", "34, SYNTAX ERROR,00,00", 4},
      {"HIGH", 0, "MISSING", "62, FILE NOT FOUND,00,00", 4},
  };
  for (const Case& c : cases) {
    ChannelFixture f;
    f.host_write("ORBIX/ORBIX.USR", "users");
    f.host_write("ORBIX.USR", "users");
    f.host_write("PUBLIC.TXT", "p");
    f.host_write("SECRET.ORB", orb_file("SECRET", 0x82, "\x01\x08ss", 8));
    f.host_write("LOCKED.ORB", orb_file("LOCKED", 0xC2, "\x01\x08"));
    f.s.clients[1].user_class = c.user_class;
    EXPECT_EQ(f.open(2, c.secondary, c.name), c.client_error) << c.user_class << " " << c.name;
    EXPECT_EQ(f.status(), c.status) << c.user_class << " " << c.name;
  }
}

TEST(Channels, VisitorReadsButWritesNothing) {
  ChannelFixture f;
  f.host_write("PUBLIC.TXT", "p");
  f.s.clients[1].user_class = "VISITOR";
  ASSERT_EQ(f.open(2, 1, "@PUBLIC.TXT"), 0);
  f.listen(2);
  f.write('X');
  EXPECT_EQ(f.status(), "09,PRIVELIGE ERROR,02,00");
  f.close(2);
  EXPECT_EQ(f.host_file("PUBLIC.TXT"), "p");
}

}  // namespace
}  // namespace orbix::testing_drive
