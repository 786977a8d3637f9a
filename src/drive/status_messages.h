// The drive status message: every status text of the drive built in one place from named codes.
#pragma once

#include <string>
#include <string_view>

namespace orbix {

struct Server;

// The fixed status messages of the drive. Each names one exact text (code, spacing,
// message-table entry or fixed wording, track and sector fields).
enum class Status {
  ok,                        // "00, " + message 22 + ",00,00"
  welcome,                   // "00, " + message 3 + ",00,00"
  goodbye,                   // "00, " + message 27 + ",00,00"
  mount_successful,          // "00,MOUNT SUCCESSFUL,00,00"
  partition_selected,        // "02, PARTITION SELECTED,00,00"
  no_format,                 // "02, " + message 24 + ",00,00"
  not_4040,                  // "03, " + message 21 + ",00,00"
  options_set,               // "04, " + message 28 + ",00,00"
  subdirectory_exists,       // "05, " + message 20 + ",00,00"
  yeah_right,                // "05, YEAH - RIGHT!,00,00"
  subdirectory_created,      // "06, " + message 19 + ",01,00"
  subdirectory_removed,      // "07, " + message 17 + ",01,00"
  no_sir,                    // "07, NO SIR - I DONT LIKE IT,00,00"
  dir_not_found,             // "08, " + message 18 + ",00,00"
  privilege_class_none,      // "09," + message 25 + ",04,00"   OPEN by class NONE
  privilege_user_file,       // "09," + message 25 + ",01,00"   OPEN of the user file
  privilege_logon,           // "09, " + message 25 + ",04,00"  failed logon
  privilege_lock_option,     // "09, " + message 25 + ",05,00"  option L-/L+
  privilege_write_options,   // "09, " + message 25 + ",06,00"  option WR
  privilege_02_00,           // "09," + message 25 + ",02,00"
  privilege_03_01,           // "09," + message 25 + ",03,01"
  privilege_03_02,           // "09," + message 25 + ",03,02"
  privilege_04_00,           // "09," + message 25 + ",04,00"
  privilege_05_00,           // "09," + message 25 + ",05,00"
  privilege_fixed_03_03,     // "09,PRIVILEGE ERROR,03,03" (fixed wording)
  class_syntax,              // "10, " + message 16 + ",00,00"
  mount_failed_62_01,        // "11, MOUNT FAILED,62,01"
  mount_failed_62_00,        // "11, MOUNT FAILED,62,00"
  mount_failed_01_00,        // "11, MOUNT FAILED,01,00"
  nowhere_to_mount,          // "12, NOWHERE TO MOUNT,00,00"
  nowhere_to_mount_tight,    // "12,NOWHERE TO MOUNT,00,00"
  dir_not_empty,             // "14, DIR NOT EMPTY,00,00"
  pipeline_flushed,          // "17, PIPELINE FLUSHED,00,00"
  write_error,               // "25, WRITE ERROR,00,00"          a save that could not be written
  write_protect_on,          // "26, " + message 69 + ",00,00"
  write_protect_image,       // "26,WRITE PROTECT ON,00,00"
  syntax_error,              // "31, " + message 16 + ",00,00"
  syntax_error_33,           // "33, SYNTAX ERROR,00,00"
  not_orbix_file,            // "33,NOT ORBIX FILE,00,00"
  empty_name,                // "34, " + message 16 + ",00,00"
  syntax_error_39,           // "39, SYNTAX ERROR,00,00"
  record_not_present,        // "50," + message 100 + ",00,00"
  write_file_open,           // "60, WRITE FILE OPEN,00,00"     TALK on a write channel
  write_file_open_registry,  // "60, " + message 102 + ",00,00" file already open
  file_not_found,            // "62, " + message 42 + ",00,00"
  file_exists,               // "63, " + message 10 + ",00,00"
  file_type_mismatch,        // "64, FILE TYPE MISMATCH,00,00"
  no_channel,                // "70, " + message 9 + ",00,00"
  no_channel_tight,          // "70," + message 9 + ",00,00"
  disk_full,                 // "72, DISK FULL,00,00"
  power_on,                  // "73, ORBIX " + the server's version + " QM40(TM),00,00"
  drive_not_ready,           // "74, " + message 104 + ",00,00"
  no_sector_mount,           // "78, NO SECTOR MOUNT,00,00"
  bad_buffer_pointer,        // "79,BAD BUFFER POINTER,00,00"
  bad_mount,                 // "89, BAD MOUNT,00,00"
  no_free_entry,             // "90, NO FREE ENTRY,255,00"
  no_such_entry,             // "91, NO SUCH ENTRY,00,00"
  pipeline_empty,            // "94, PIPELINE EMPTY,00,00"
};

// The general form: two-digit code, "," and (when `blank`) " ", the text, ",", the
// track field, ",", the sector field. Numbers are written with at least two digits.
std::string status_form(int code, std::string_view text, int track, int sector, bool blank = true);
// The same with the two trailing fields given as text (for forms such as ",5," + owner).
std::string status_form(int code, std::string_view text, std::string_view track,
                        std::string_view sector, bool blank = true);

// The exact text of a fixed status (message-table texts come from `message`).
std::string status_text(const Server& s, Status id);

// Texts with values in them.
std::string status_directory(std::string_view directory);       // "00," + dir + ",00,00" ("\" -> "/")
std::string status_file_locked(bool locked, int type_byte);    // "00,FILE [UN]LOCKED," + hex + ",00"
std::string status_time_date(std::string_view time_and_date);  // "00," + time + " " + date + ",00,00"
std::string status_talk_message(std::string_view text, int sender);  // "00," + text + "," + n + ",00"
std::string status_fruit(std::string_view reels, int win);     // "00," + reels + "," + NN + ",00"
std::string status_files_scratched(const Server& s, int count);  // "01, " + message 15 + "," + NN + ",00" (last two digits)
std::string status_entry_added(int entry);                      // "14, ENTRY ADDED," + n + ",00"
std::string status_entry_lock_changed(int entry, std::string_view owner);  // "16, ENTRY [UN]LOCKED," + n + "," + owner
std::string status_illegal_track_sector(int track, int sector);  // "66, ILLEGAL TRACK AND SECTOR,TT,SS"
// What a disk image refuses a change with, by the drive's status number: 20
// READ ERROR (a chain that cannot be followed), 51 OVERFLOW IN RECORD, 52 FILE
// TOO LARGE, 71 DIR ERROR (a broken directory chain), each with its track and sector.
std::string status_image_error(int code, int track, int sector);
std::string status_entry_already_locked(int entry, std::string_view owner);  // 92
std::string status_entry_locked(int entry, std::string_view owner);          // 92 (mounting)
std::string status_cannot_scratch(int entry);                   // "93, CANNOT SCRATCH LOCKED ENTRY," + n + ",00"
std::string status_pipeline_full(int target);                   // "95, PIPELINE FULL,0" + digit + ",00"
// The reply of the "BOO" game (not in the status form).
inline constexpr std::string_view status_boo_text = "EEK! DONT DO THAT! IM A PC, I CANT TAKE THIS";

// The status of a write that failed with a host error: "72, DISK FULL" for a
// full disk (or quota, or file size limit), else "25, WRITE ERROR".
Status write_failure_status(int host_error);

// Setting the current client's status.
void set_status(Server& s, Status id);
void set_status(Server& s, std::string text);
// Setting the status of another client (port 1..4), e.g. a message sent to it.
void set_client_status(Server& s, int port, std::string text);

void set_status_ok(Server& s);         // "00, OK,00,00"
void set_status_syntax(Server& s);     // "31, SYNTAX ERROR,00,00"
void set_status_not_found(Server& s);  // "62, FILE NOT FOUND,00,00"
// A status beginning "73" (the power-on message) becomes "00, OK,00,00".
void reset_power_on_status(Server& s);

}  // namespace orbix
