// The drive status message: the table of fixed status texts and the builders of the others.
#include "drive/status_messages.h"

#include <cerrno>

#include <cstdio>

#include "config/messages.h"
#include "config/text_values.h"
#include "core/server.h"

namespace orbix {

namespace {

// One fixed status: code, blank after the first comma, the text (a message-table
// entry when `message_number` is not 0, else `fixed`), track and sector.
struct StatusRow {
  Status id;
  int code;
  bool blank;
  int message_number;
  std::string_view fixed;
  int track;
  int sector;
};

constexpr StatusRow status_rows[] = {
    {Status::ok, 0, true, 22, "", 0, 0},
    {Status::welcome, 0, true, 3, "", 0, 0},
    {Status::goodbye, 0, true, 27, "", 0, 0},
    {Status::mount_successful, 0, false, 0, "MOUNT SUCCESSFUL", 0, 0},
    {Status::partition_selected, 2, true, 0, "PARTITION SELECTED", 0, 0},
    {Status::no_format, 2, true, 24, "", 0, 0},
    {Status::not_4040, 3, true, 21, "", 0, 0},
    {Status::options_set, 4, true, 28, "", 0, 0},
    {Status::subdirectory_exists, 5, true, 20, "", 0, 0},
    {Status::yeah_right, 5, true, 0, "YEAH - RIGHT!", 0, 0},
    {Status::subdirectory_created, 6, true, 19, "", 1, 0},
    {Status::subdirectory_removed, 7, true, 17, "", 1, 0},
    {Status::no_sir, 7, true, 0, "NO SIR - I DONT LIKE IT", 0, 0},
    {Status::dir_not_found, 8, true, 18, "", 0, 0},
    {Status::privilege_class_none, 9, false, 25, "", 4, 0},
    {Status::privilege_user_file, 9, false, 25, "", 1, 0},
    {Status::privilege_logon, 9, true, 25, "", 4, 0},
    {Status::privilege_lock_option, 9, true, 25, "", 5, 0},
    {Status::privilege_write_options, 9, true, 25, "", 6, 0},
    {Status::privilege_02_00, 9, false, 25, "", 2, 0},
    {Status::privilege_03_01, 9, false, 25, "", 3, 1},
    {Status::privilege_03_02, 9, false, 25, "", 3, 2},
    {Status::privilege_04_00, 9, false, 25, "", 4, 0},
    {Status::privilege_05_00, 9, false, 25, "", 5, 0},
    {Status::privilege_fixed_03_03, 9, false, 0, "PRIVILEGE ERROR", 3, 3},
    {Status::class_syntax, 10, true, 16, "", 0, 0},
    {Status::mount_failed_62_01, 11, true, 0, "MOUNT FAILED", 62, 1},
    {Status::mount_failed_62_00, 11, true, 0, "MOUNT FAILED", 62, 0},
    {Status::mount_failed_01_00, 11, true, 0, "MOUNT FAILED", 1, 0},
    {Status::nowhere_to_mount, 12, true, 0, "NOWHERE TO MOUNT", 0, 0},
    {Status::nowhere_to_mount_tight, 12, false, 0, "NOWHERE TO MOUNT", 0, 0},
    {Status::dir_not_empty, 14, true, 0, "DIR NOT EMPTY", 0, 0},
    {Status::pipeline_flushed, 17, true, 0, "PIPELINE FLUSHED", 0, 0},
    {Status::write_error, 25, true, 0, "WRITE ERROR", 0, 0},
    {Status::write_protect_on, 26, true, 69, "", 0, 0},
    {Status::write_protect_image, 26, false, 0, "WRITE PROTECT ON", 0, 0},
    {Status::syntax_error, 31, true, 16, "", 0, 0},
    {Status::syntax_error_33, 33, true, 0, "SYNTAX ERROR", 0, 0},
    {Status::not_orbix_file, 33, false, 0, "NOT ORBIX FILE", 0, 0},
    {Status::empty_name, 34, true, 16, "", 0, 0},
    {Status::syntax_error_39, 39, true, 0, "SYNTAX ERROR", 0, 0},
    {Status::record_not_present, 50, false, 100, "", 0, 0},
    {Status::write_file_open, 60, true, 0, "WRITE FILE OPEN", 0, 0},
    {Status::write_file_open_registry, 60, true, 102, "", 0, 0},
    {Status::file_not_found, 62, true, 42, "", 0, 0},
    {Status::file_exists, 63, true, 10, "", 0, 0},
    {Status::file_type_mismatch, 64, true, 0, "FILE TYPE MISMATCH", 0, 0},
    {Status::no_channel, 70, true, 9, "", 0, 0},
    {Status::no_channel_tight, 70, false, 9, "", 0, 0},
    {Status::disk_full, 72, true, 0, "DISK FULL", 0, 0},
    {Status::power_on, 73, true, 0, "", 0, 0},  // text built from the version
    {Status::drive_not_ready, 74, true, 104, "", 0, 0},
    {Status::no_sector_mount, 78, true, 0, "NO SECTOR MOUNT", 0, 0},
    {Status::bad_buffer_pointer, 79, false, 0, "BAD BUFFER POINTER", 0, 0},
    {Status::bad_mount, 89, true, 0, "BAD MOUNT", 0, 0},
    {Status::no_free_entry, 90, true, 0, "NO FREE ENTRY", 255, 0},
    {Status::no_such_entry, 91, true, 0, "NO SUCH ENTRY", 0, 0},
    {Status::pipeline_empty, 94, true, 0, "PIPELINE EMPTY", 0, 0},
};

std::string two_digits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

const StatusRow* find_row(Status id) {
  for (const StatusRow& row : status_rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace

std::string status_form(int code, std::string_view text, std::string_view track,
                        std::string_view sector, bool blank) {
  std::string out = two_digits(code);
  out += blank ? ", " : ",";
  out += text;
  out += ',';
  out += track;
  out += ',';
  out += sector;
  return out;
}

std::string status_form(int code, std::string_view text, int track, int sector, bool blank) {
  return status_form(code, text, two_digits(track), two_digits(sector), blank);
}

std::string status_text(const Server& s, Status id) {
  if (id == Status::power_on) {
    return "73, ORBIX " + s.version + " QM40(TM),00,00";
  }
  const StatusRow* row = find_row(id);
  if (row == nullptr) return status_form(0, message(s, 22), 0, 0);
  std::string_view text = row->message_number != 0 ? std::string_view(message(s, row->message_number))
                                                   : row->fixed;
  return status_form(row->code, text, row->track, row->sector, row->blank);
}

std::string status_directory(std::string_view directory) {
  std::string dir(directory);
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  return status_form(0, dir, 0, 0, false);
}

std::string status_file_locked(bool locked, int type_byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", type_byte & 0xFF);
  return status_form(0, locked ? "FILE LOCKED" : "FILE UNLOCKED", hex, "00", false);
}

std::string status_time_date(std::string_view time_and_date) {
  return status_form(0, time_and_date, 0, 0, false);
}

std::string status_talk_message(std::string_view text, int sender) {
  return status_form(0, text, std::to_string(sender), "00", false);
}

std::string status_fruit(std::string_view reels, int win) {
  return status_form(0, reels, win, 0, false);
}

std::string status_files_scratched(const Server& s, int count) {
  return status_form(1, message(s, 15), count % 100, 0);
}

std::string status_entry_added(int entry) {
  return status_form(14, "ENTRY ADDED", std::to_string(entry), "00");
}

// The text stands as the table writes it, brackets and all, whichever way the lock went.
std::string status_entry_lock_changed(int entry, std::string_view owner) {
  return status_form(16, "ENTRY [UN]LOCKED", std::to_string(entry), owner);
}

std::string status_illegal_track_sector(int track, int sector) {
  return status_form(66, "ILLEGAL TRACK AND SECTOR", track, sector);
}

std::string status_image_error(int code, int track, int sector) {
  switch (code) {
    case 20: return status_form(20, "READ ERROR", track, sector);
    case 51: return status_form(51, "OVERFLOW IN RECORD", track, sector);
    case 52: return status_form(52, "FILE TOO LARGE", track, sector);
    default: return status_form(71, "DIR ERROR", track, sector);
  }
}

std::string status_entry_already_locked(int entry, std::string_view owner) {
  return status_form(92, "ENTRY ALREADY LOCKED", std::to_string(entry), owner);
}

std::string status_entry_locked(int entry, std::string_view owner) {
  return status_form(92, "ENTRY LOCKED", std::to_string(entry), owner);
}

std::string status_cannot_scratch(int entry) {
  return status_form(93, "CANNOT SCRATCH LOCKED ENTRY", std::to_string(entry), "00");
}

std::string status_pipeline_full(int target) {
  return status_form(95, "PIPELINE FULL", "0" + std::to_string(target), "00");
}

void set_status(Server& s, Status id) { current_client(s).status_message = status_text(s, id); }

// A status may carry a name or a message text; a zero byte in it would end the
// client's line early.
void set_status(Server& s, std::string text) { current_client(s).status_message = without_zero_bytes(text); }

void set_client_status(Server& s, int port, std::string text) {
  if (port < 1 || port > max_ports) return;
  s.clients[port].status_message = without_zero_bytes(text);
}

Status write_failure_status(int host_error) {
  const bool full = host_error == ENOSPC || host_error == EDQUOT || host_error == EFBIG;
  return full ? Status::disk_full : Status::write_error;
}

void set_status_ok(Server& s) { set_status(s, Status::ok); }

void set_status_syntax(Server& s) { set_status(s, Status::syntax_error); }

void set_status_not_found(Server& s) { set_status(s, Status::file_not_found); }

void reset_power_on_status(Server& s) {
  std::string& status = current_client(s).status_message;
  if (status.rfind("73", 0) == 0) set_status_ok(s);
}

}  // namespace orbix
