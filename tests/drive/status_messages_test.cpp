// Status texts: exact spacing and fields, message-table texts, the power-on reset.
#include "drive/status_messages.h"

#include <gtest/gtest.h>

#include "config/messages.h"
#include "core/server.h"

namespace orbix {
namespace {

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 1; n <= message_count; ++n) s.messages.texts[n] = builtin_message(n);
  }
  Server s;
};

TEST_F(StatusTest, FixedTextsHaveTheirExactForm) {
  struct Case {
    Status id;
    const char* text;
  };
  // Every fixed status of the drive, byte for byte as the client reads it.
  for (const Case& c : {Case{Status::ok, "00, OK,00,00"},
                        Case{Status::welcome, "00, WELCOME,00,00"},
                        Case{Status::goodbye, "00, GOODBYE,00,00"},
                        Case{Status::mount_successful, "00,MOUNT SUCCESSFUL,00,00"},
                        Case{Status::partition_selected, "02, PARTITION SELECTED,00,00"},
                        Case{Status::no_format, "02, NO FORMAT,00,00"},
                        Case{Status::not_4040, "03, NOT 4040,00,00"},
                        Case{Status::options_set, "04, OPTIONS SET,00,00"},
                        Case{Status::subdirectory_exists, "05, SUBDIRECTORY EXISTS,00,00"},
                        Case{Status::yeah_right, "05, YEAH - RIGHT!,00,00"},
                        Case{Status::subdirectory_created, "06, SUBDIRECTORY CREATED,01,00"},
                        Case{Status::subdirectory_removed, "07, SUBDIRECTORY REMOVED,01,00"},
                        Case{Status::no_sir, "07, NO SIR - I DONT LIKE IT,00,00"},
                        Case{Status::dir_not_found, "08, DIR NOT FOUND,00,00"},
                        Case{Status::privilege_class_none, "09,PRIVELIGE ERROR,04,00"},
                        Case{Status::privilege_user_file, "09,PRIVELIGE ERROR,01,00"},
                        Case{Status::privilege_logon, "09, PRIVELIGE ERROR,04,00"},
                        Case{Status::privilege_lock_option, "09, PRIVELIGE ERROR,05,00"},
                        Case{Status::privilege_write_options, "09, PRIVELIGE ERROR,06,00"},
                        Case{Status::privilege_02_00, "09,PRIVELIGE ERROR,02,00"},
                        Case{Status::privilege_03_01, "09,PRIVELIGE ERROR,03,01"},
                        Case{Status::privilege_03_02, "09,PRIVELIGE ERROR,03,02"},
                        Case{Status::privilege_04_00, "09,PRIVELIGE ERROR,04,00"},
                        Case{Status::privilege_05_00, "09,PRIVELIGE ERROR,05,00"},
                        Case{Status::privilege_fixed_03_03, "09,PRIVILEGE ERROR,03,03"},
                        Case{Status::class_syntax, "10, SYNTAX ERROR,00,00"},
                        Case{Status::mount_failed_62_01, "11, MOUNT FAILED,62,01"},
                        Case{Status::mount_failed_62_00, "11, MOUNT FAILED,62,00"},
                        Case{Status::mount_failed_01_00, "11, MOUNT FAILED,01,00"},
                        Case{Status::nowhere_to_mount, "12, NOWHERE TO MOUNT,00,00"},
                        Case{Status::nowhere_to_mount_tight, "12,NOWHERE TO MOUNT,00,00"},
                        Case{Status::dir_not_empty, "14, DIR NOT EMPTY,00,00"},
                        Case{Status::pipeline_flushed, "17, PIPELINE FLUSHED,00,00"},
                        Case{Status::write_protect_on, "26, WRITE PROTECT ON,00,00"},
                        Case{Status::write_protect_image, "26,WRITE PROTECT ON,00,00"},
                        Case{Status::write_error, "25, WRITE ERROR,00,00"},
                        Case{Status::syntax_error, "31, SYNTAX ERROR,00,00"},
                        Case{Status::syntax_error_33, "33, SYNTAX ERROR,00,00"},
                        Case{Status::not_orbix_file, "33,NOT ORBIX FILE,00,00"},
                        Case{Status::empty_name, "34, SYNTAX ERROR,00,00"},
                        Case{Status::syntax_error_39, "39, SYNTAX ERROR,00,00"},
                        Case{Status::record_not_present, "50,RECORD NOT PRESENT,00,00"},
                        Case{Status::write_file_open, "60, WRITE FILE OPEN,00,00"},
                        Case{Status::write_file_open_registry, "60, WRITE FILE OPEN,00,00"},
                        Case{Status::file_not_found, "62, FILE NOT FOUND,00,00"},
                        Case{Status::file_exists, "63, FILE EXISTS,00,00"},
                        Case{Status::file_type_mismatch, "64, FILE TYPE MISMATCH,00,00"},
                        Case{Status::no_channel, "70, NO CHANNEL,00,00"},
                        Case{Status::no_channel_tight, "70,NO CHANNEL,00,00"},
                        Case{Status::disk_full, "72, DISK FULL,00,00"},
                        Case{Status::power_on, "73, ORBIX V1.82.62N BETA QM40(TM),00,00"},
                        Case{Status::drive_not_ready, "74, DRIVE NOT READY,00,00"},
                        Case{Status::no_sector_mount, "78, NO SECTOR MOUNT,00,00"},
                        Case{Status::bad_buffer_pointer, "79,BAD BUFFER POINTER,00,00"},
                        Case{Status::bad_mount, "89, BAD MOUNT,00,00"},
                        Case{Status::no_free_entry, "90, NO FREE ENTRY,255,00"},
                        Case{Status::no_such_entry, "91, NO SUCH ENTRY,00,00"},
                        Case{Status::pipeline_empty, "94, PIPELINE EMPTY,00,00"}}) {
    EXPECT_EQ(status_text(s, c.id), c.text);
  }
}

TEST_F(StatusTest, EveryNamedStatusHasItsOwnCode) {
  // Each enumerator up to the last one has a row of its own (a missing row would
  // fall back to "00, OK,00,00").
  for (int i = static_cast<int>(Status::ok) + 1; i <= static_cast<int>(Status::pipeline_empty); ++i) {
    std::string text = status_text(s, static_cast<Status>(i));
    EXPECT_NE(text, "00, OK,00,00") << i;
    ASSERT_GE(text.size(), 3u);
    EXPECT_TRUE(isdigit(text[0]) && isdigit(text[1]) && text[2] == ',') << text;
  }
}

TEST_F(StatusTest, MessageTableTextsFollowTheTable) {
  s.messages.texts[42] = "DATEI NICHT GEFUNDEN";
  set_status_not_found(s);
  EXPECT_EQ(current_client(s).status_message, "62, DATEI NICHT GEFUNDEN,00,00");
  set_status_syntax(s);
  EXPECT_EQ(current_client(s).status_message, "31, SYNTAX ERROR,00,00");
}

TEST_F(StatusTest, TextsWithValues) {
  EXPECT_EQ(status_directory("\\GAMES\\NEW"), "00,/GAMES/NEW,00,00");
  EXPECT_EQ(status_file_locked(true, 0xC2), "00,FILE LOCKED,C2,00");
  EXPECT_EQ(status_file_locked(false, 0x02), "00,FILE UNLOCKED,2,00");
  EXPECT_EQ(status_time_date("12:30:05 31.12.2026"), "00,12:30:05 31.12.2026,00,00");
  EXPECT_EQ(status_talk_message("HELLO", 3), "00,HELLO,3,00");
  EXPECT_EQ(status_fruit("*BAR* *BAR* *BAR*", 50), "00,*BAR* *BAR* *BAR*,50,00");
  EXPECT_EQ(status_files_scratched(s, 3), "01, FILES SCRATCHED,03,00");
  EXPECT_EQ(status_files_scratched(s, 123), "01, FILES SCRATCHED,23,00");
  EXPECT_EQ(status_entry_added(12), "14, ENTRY ADDED,12,00");
  EXPECT_EQ(status_entry_lock_changed(5, "2"), "16, ENTRY [UN]LOCKED,5,2");
  EXPECT_EQ(status_illegal_track_sector(18, 30), "66, ILLEGAL TRACK AND SECTOR,18,30");
  EXPECT_EQ(status_illegal_track_sector(1, 2), "66, ILLEGAL TRACK AND SECTOR,01,02");
  EXPECT_EQ(status_entry_already_locked(7, "1"), "92, ENTRY ALREADY LOCKED,7,1");
  EXPECT_EQ(status_entry_locked(7, "1"), "92, ENTRY LOCKED,7,1");
  EXPECT_EQ(status_cannot_scratch(4), "93, CANNOT SCRATCH LOCKED ENTRY,4,00");
  EXPECT_EQ(status_pipeline_full(2), "95, PIPELINE FULL,02,00");
  EXPECT_EQ(status_boo_text, "EEK! DONT DO THAT! IM A PC, I CANT TAKE THIS");
}

TEST_F(StatusTest, PowerOnStatusIsResetOnlyWhenItIsStillShown) {
  set_status(s, Status::power_on);
  reset_power_on_status(s);
  EXPECT_EQ(current_client(s).status_message, "00, OK,00,00");
  set_status(s, Status::file_not_found);
  reset_power_on_status(s);
  EXPECT_EQ(current_client(s).status_message, "62, FILE NOT FOUND,00,00");
  set_client_status(s, 2, "00,HI,1,00");
  EXPECT_EQ(s.clients[2].status_message, "00,HI,1,00");
  set_client_status(s, 9, "ignored");  // no such port
}

// A status that carries a name or a message (a talk message from another
// client, say) keeps all of it: the client's status line ends at a zero byte.
TEST_F(StatusTest, ZeroBytesInAStatusAreShownNotKept) {
  set_status(s, status_talk_message(std::string("A\0\xFF\x01", 4), 2));
  EXPECT_EQ(current_client(s).status_message, "00,A?\xFF\x01,2,00");
  set_client_status(s, 3, std::string("00,B\0C,00,00", 12));
  EXPECT_EQ(s.clients[3].status_message, "00,B?C,00,00");
}

}  // namespace
}  // namespace orbix
