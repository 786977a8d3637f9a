// The file commands of the command channel over PC directories and container files, with their access rules.
#include "drive/file_commands.h"

#include <algorithm>
#include <vector>

#include "config/users.h"
#include "config/messages.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "drive/channels.h"
#include "drive/file_names.h"
#include "drive/status_messages.h"
#include "storage/access_rules.h"
#include "storage/file_info_cache.h"
#include "storage/file_kinds.h"
#include "storage/file_search.h"
#include "storage/orb_container.h"
#include "storage/pc_names.h"
#include "storage/pc_save.h"

namespace orbix {

namespace {

constexpr int header_file_number = 2;  // the file whose header a command changes; a copy's new file
constexpr int copy_source_number = 3;
constexpr int message_copying = 95;    // "Saving  ORBIX Format File"
constexpr size_t copy_piece = 254;
constexpr size_t max_copy_sources = 4;
constexpr int copy_work_slot = channel_slots + 1;  // the copy's work file, beside the channels' ones

bool is_master(Server& s) { return current_client(s).user_class == "MASTER"; }

// Parses a name as a LOAD does (prefix, path, type suffixes) and searches it;
// the PC name found, "" when none.
std::string find_file(Server& s, const std::string& name) {
  RequestValues& r = s.request;
  r.request_name = name;
  parse_file_name(s);
  resolve_name(s);
  return r.resolved_name;
}

bool is_container(Server& s, const std::string& pc_name) { return get_file_info(s, pc_name) == kind_orb; }

// Whether a file is open on a channel of any client (a scratch or rename leaves it alone).
bool is_open_on_a_channel(Server& s, const std::string& pc_name) {
  const std::string key = open_file_key(s, pc_name);
  return std::find(s.open_files.begin(), s.open_files.end(), key) != s.open_files.end();
}

// Whether the working directory holds a file of that Commodore name, of any type.
bool name_taken(Server& s, const std::string& name) {
  RequestValues& r = s.request;
  r.request_name = name;
  r.request_type = "*";
  resolve_name(s);
  return !r.resolved_name.empty();
}

// The status of a file command whose write failed.
void fail_write(Server& s) { set_status(s, write_failure_status(s.platform.dos->last_error())); }

// Whether the user may read a file found by a command (as LOAD reads it); the
// status is set when not.
bool may_read(Server& s, const std::string& pc_name) {
  if (!is_master(s) && is_server_file_for_reading(pc_name)) {
    set_status(s, Status::privilege_user_file);
    return false;
  }
  get_file_info(s, pc_name);
  if (file_class(s, pc_name) > user_class_level(current_client(s).user_class)) {
    set_status(s, Status::privilege_05_00);
    return false;
  }
  return true;
}

// Whether the user may change a file's header: not one of the server's own
// files, not a file of a higher class, and (unless `locked_allowed`) not a
// locked or read-only one. The status is set when not.
bool may_change(Server& s, const std::string& pc_name, bool locked_allowed) {
  if (!is_master(s) && is_server_file_for_writing(pc_name)) {
    set_status(s, Status::privilege_user_file);
    return false;
  }
  switch (replace_protection(s, pc_name)) {
    case ReplaceProtection::class_too_high:
      set_status(s, Status::privilege_05_00);
      return false;
    case ReplaceProtection::locked:
      if (locked_allowed) break;
      set_status(s, Status::write_protect_on);
      return false;
    case ReplaceProtection::none:
      break;
  }
  return true;
}

// The stream of a file as a channel reads it: its first position and byte count.
struct StreamRange {
  uint64_t first = 1;
  uint64_t count = 0;
};

StreamRange stream_range(Server& s, const std::string& pc_name, int64_t size) {
  const int kind = get_file_info(s, pc_name);
  StreamRange range;
  range.first = static_cast<uint64_t>(channel_stream_start(kind));
  int64_t end = size;
  // A container's stream is its load address and the data bytes its header counts.
  if (kind == kind_orb) end = std::min<int64_t>(size, static_cast<int64_t>(orb::head_size) + file_length(s, pc_name));
  range.count = static_cast<uint64_t>(std::max<int64_t>(0, end - static_cast<int64_t>(range.first) + 1));
  return range;
}

struct CopySource {
  std::string path;  // full DOS path
  StreamRange range;
  int type_code = 0;
  int security_class = 0;
};

std::vector<std::string> copy_source_names(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t piece = 0; piece < max_copy_sources && start <= text.size(); ++piece) {
    const size_t comma = text.find(',', start);
    const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!name.empty()) names.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

// Appends a source's stream to the new file from `position`; false when a read or write fails.
bool append_source(Dos& dos, const CopySource& source, uint64_t& position) {
  dos.close_file(copy_source_number);
  if (!dos.open_file(copy_source_number, source.path, OpenMode::input)) return false;
  std::vector<uint8_t> piece(copy_piece);
  uint64_t done = 0;
  bool ok = true;
  while (ok && done < source.range.count) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(copy_piece, source.range.count - done));
    const size_t got = dos.read_at(copy_source_number, source.range.first + done, piece.data(), want);
    ok = got == want && dos.write_at(header_file_number, position, piece.data(), got);
    done += got;
    position += got;
  }
  dos.close_file(copy_source_number);
  return ok;
}

// Returns to the place where a command's target lies.
void go_to(Dos& dos, int drive, const std::string& directory) {
  dos.set_current_drive(drive);
  dos.change_directory(directory);
}

// Opens a found container as the header file; false (with "33,NOT ORBIX FILE"
// for a plain file) when it is none.
bool open_container(Server& s, const std::string& pc_name) {
  Dos& dos = *s.platform.dos;
  dos.close_file(header_file_number);
  if (!is_container(s, pc_name) || !dos.open_file(header_file_number, pc_name, OpenMode::binary)) return false;
  return true;
}

std::string without_trailing_cr(std::string text) {
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace

void scratch_command(Server& s, const std::string& names) {
  RequestValues& r = s.request;
  Dos& dos = *s.platform.dos;
  r.request_name = names;
  parse_file_name(s);
  const std::string patterns = r.request_name;
  const std::string type = r.request_type;
  int count = 0;
  for (;;) {
    r.request_name = patterns;
    r.request_type = type;
    resolve_name(s);
    const std::string found = r.resolved_name;
    if (found.empty()) break;
    if (is_open_on_a_channel(s, found)) {
      set_status(s, Status::write_file_open);
      return;
    }
    if (!is_master(s) && is_server_file_for_writing(found)) break;
    if (r.resolved_type_code & type_locked_flag) break;
    get_file_info(s, found);
    if (user_class_level(current_client(s).user_class) < file_class(s, found)) break;
    // A file that cannot be deleted stops the scratch (it would be found again).
    if (!dos.remove_file(found)) break;
    forget_file(s, found);
    ++count;
  }
  set_status(s, status_files_scratched(s, count));
}

void rename_command(Server& s, const std::string& arguments) {
  const size_t equals = arguments.find('=');
  if (equals == std::string::npos) {
    set_status_syntax(s);
    return;
  }
  // The new name without its drive prefix ("R0:NEW=OLD", "R:NEW=OLD").
  std::string new_name = arguments.substr(0, equals);
  if (const size_t colon = new_name.find(':'); colon != std::string::npos) new_name.erase(0, colon + 1);
  Dos& dos = *s.platform.dos;
  const std::string found = find_file(s, arguments.substr(equals + 1));
  if (found.empty()) {
    set_status_not_found(s);
    return;
  }
  if (!is_container(s, found)) {
    set_status_syntax(s);
    return;
  }
  if (is_open_on_a_channel(s, found)) {
    set_status(s, Status::write_file_open);
    return;
  }
  // The new name may name no other file where the file lies.
  if (new_name.empty()) {
    set_status_syntax(s);
    return;
  }
  if (name_taken(s, new_name)) {
    set_status(s, Status::file_exists);
    return;
  }
  if (!may_change(s, found, false)) return;
  if (!open_container(s, found)) {
    set_status(s, Status::write_error);
    return;
  }
  const bool written = write_orb_name(dos, header_file_number, new_name) && dos.flush_file(header_file_number);
  dos.close_file(header_file_number);
  forget_file(s, found);
  if (!written) {
    fail_write(s);
    return;
  }
  set_status_ok(s);
}

void copy_command(Server& s, const std::string& arguments) {
  RequestValues& r = s.request;
  Dos& dos = *s.platform.dos;
  const size_t equals = arguments.find('=');
  const std::vector<std::string> names =
      equals == std::string::npos ? std::vector<std::string>{} : copy_source_names(arguments.substr(equals + 1));
  if (names.empty()) {
    set_status_syntax(s);
    return;
  }
  r.request_name = arguments.substr(0, equals);
  parse_file_name(s);
  const std::string new_name = r.request_name;
  const int new_type_flags = r.type_flags;
  const int drive = dos.current_drive();
  const std::string directory = dos.current_directory();
  if (new_name.empty()) {
    set_status_syntax(s);
    return;
  }
  // A file of the new name, of any type, is not replaced.
  if (name_taken(s, new_name)) {
    set_status(s, Status::file_exists);
    return;
  }

  std::vector<CopySource> sources;
  for (const std::string& name : names) {
    go_to(dos, drive, directory);
    const std::string found = find_file(s, name);
    if (found.empty()) {
      set_status_not_found(s);
      return;
    }
    if (!may_read(s, found)) return;
    CopySource source;
    source.path = dos.full_path(found);
    source.type_code = r.resolved_type_code;
    source.security_class = file_class(s, found);
    source.range = stream_range(s, found, std::max<int64_t>(0, dos.file_size(found)));
    sources.push_back(source);
  }
  go_to(dos, drive, directory);

  const std::string pc_name = make_pc_name(s, new_name);
  if (pc_name.empty()) {
    set_status_syntax(s);
    return;
  }
  if (!is_master(s) && is_server_file_for_writing(pc_name)) {
    set_status(s, Status::privilege_user_file);
    return;
  }
  show_status(s, message(s, message_copying));
  OrbHeader header;
  // Without a type in the new name the copy takes the first source's type; it
  // keeps the highest class of its sources.
  header.type_code = static_cast<uint8_t>(new_type_flags != 0 ? (new_type_flags & 0x8F)
                                                              : (type_closed_flag | (sources[0].type_code & 15)));
  for (const CopySource& source : sources)
    header.security_class = static_cast<uint8_t>(std::max<int>(header.security_class, source.security_class));
  header.name = new_name.substr(0, orb::name_size);
  // The copy is written into a work file beside its target and put in place
  // only when it is complete on the disk.
  dos.close_file(header_file_number);
  const std::string work_name = save_work_name(s.current_port, copy_work_slot);
  bool ok = dos.open_work_file(header_file_number, work_name);
  if (ok) {
    const OrbHeaderBlock block = build_orb_header(header);
    ok = dos.write_at(header_file_number, 1, block.data(), block.size());
  }
  uint64_t position = orb::load_copy_position;
  for (const CopySource& source : sources) ok = ok && append_source(dos, source, position);
  if (ok) {
    uint8_t load[2] = {0, 0};
    dos.read_at(header_file_number, orb::load_copy_position, load, 2);
    ok = dos.write_at(header_file_number, orb::load_address_position, load, 2);
    // The data length counts the bytes after the load address, as a SAVE does.
    const uint64_t data_length = position > orb::data_position ? position - orb::data_position : 0;
    ok = ok && write_orb_length(dos, header_file_number, static_cast<uint32_t>(data_length));
  }
  ok = ok && dos.flush_file(header_file_number);
  dos.close_file(header_file_number);
  ok = ok && dos.place_work_file(work_name, pc_name);
  forget_file(s, pc_name);
  if (!ok) {
    fail_write(s);
    dos.remove_work_file(work_name);
    return;
  }
  set_status_ok(s);
}

void lock_command(Server& s, const std::string& name) {
  const std::string found = find_file(s, name);
  if (found.empty()) {
    set_status_not_found(s);
    return;
  }
  if (!is_container(s, found)) {
    set_status(s, Status::not_orbix_file);
    return;
  }
  if (!may_change(s, found, true) || !open_container(s, found)) return;
  Dos& dos = *s.platform.dos;
  const auto old_type = read_orb_type(dos, header_file_number);
  const auto type = old_type ? toggle_orb_lock(dos, header_file_number) : std::nullopt;
  const bool kept = type && dos.flush_file(header_file_number);
  dos.close_file(header_file_number);
  forget_file(s, found);
  if (!old_type) {
    set_status(s, Status::not_orbix_file);
    return;
  }
  if (!kept) {
    // A container that cannot be written (a read-only PC file) keeps its lock as it is.
    const bool read_only = dos.get_attributes(found).value_or(0) & attr_read_only;
    if (read_only) set_status(s, Status::write_protect_on);
    else fail_write(s);
    return;
  }
  set_status(s, status_file_locked((*type & type_locked_flag) != 0, *type));
}

void change_directory_command(Server& s, const std::string& path) {
  Dos& dos = *s.platform.dos;
  ClientState& c = current_client(s);
  std::string text = path;
  resolve_prefix(s, text);
  // The walker takes every part before a separator; one that ends the path already has it.
  if (text.size() > 1 && text.back() != '/' && text.back() != '\\') text += "/";
  walk_path(s, text);
  c.current_directory = dos.current_directory();
  c.current_drive = dos.current_drive();
  set_status(s, status_directory(c.current_directory));
}

void select_partition_command(Server& s, const std::string& name) {
  Dos& dos = *s.platform.dos;
  RequestValues& r = s.request;
  ClientState& c = current_client(s);
  std::string text = name + ":";
  r.client_error = 0;
  r.prefix_drive_not_ready = false;
  resolve_prefix(s, text);
  // A partition on a drive that is not ready is not selected (its status stays).
  if (r.client_error != 0 || r.prefix_drive_not_ready) {
    r.client_error = 0;
    return;
  }
  c.current_directory = dos.current_directory();
  c.current_drive = dos.current_drive();
  set_status_ok(s);
}

void partition_directory_command(Server& s, const std::string& path) {
  std::string text = path;
  resolve_prefix(s, text);
  text = text.empty() ? "/" : text + "/";
  walk_path(s, text);
  set_status(s, Status::partition_selected);
}

void make_directory_command(Server& s, const std::string& name) {
  Dos& dos = *s.platform.dos;
  std::string text = name;
  resolve_prefix(s, text);
  text = without_trailing_cr(text);
  if (std::any_of(text.begin(), text.end(), [](char ch) { return static_cast<uint8_t>(ch) < ' '; })) {
    set_status(s, Status::syntax_error_33);
    return;
  }
  if (!text.empty() && is_directory_name(s, text)) {
    set_status(s, Status::subdirectory_exists);
    return;
  }
  if (text.empty() || !dos.make_directory(text)) {
    set_status(s, Status::yeah_right);
    return;
  }
  set_status(s, Status::subdirectory_created);
}

void remove_directory_command(Server& s, const std::string& name) {
  Dos& dos = *s.platform.dos;
  std::string text = name;
  resolve_prefix(s, text);
  text = without_trailing_cr(text);
  if (text.empty() || !dos.is_directory(text)) {
    set_status(s, Status::dir_not_found);
    return;
  }
  set_status(s, dos.remove_directory(text) ? Status::subdirectory_removed : Status::dir_not_empty);
}

}  // namespace orbix
