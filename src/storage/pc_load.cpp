// LOAD from the client's PC directory: the decision sequence, the pseudo-files and the load plan of a file.
#include "storage/pc_load.h"

#include <algorithm>
#include <array>

#include "config/messages.h"
#include "config/text_values.h"
#include "config/users.h"
#include "link/client_protocol.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "core/startup_sequence.h"
#include "drive/file_names.h"
#include "drive/status_messages.h"
#include "storage/access_rules.h"
#include "storage/directory_listing.h"
#include "storage/file_info_cache.h"
#include "storage/file_search.h"
#include "storage/load_mount.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr int load_file_number = 1;
constexpr int message_status_file = 41;      // "DOS STATUS"
constexpr int message_loading_directory = 43;
constexpr int message_loading_path = 44;     // "Loading Subdirectory Information"
constexpr int message_loading_status = 45;   // "Loading DOS Status Information"
constexpr int message_loading_orb = 46;      // "Loading  ORBIX Format File"
constexpr int message_loading_pc = 48;       // "Loading PC-DOS Format File"
constexpr int32_t own_address_request = 65535;
constexpr int32_t largest_address = 65535;

// Whether `length` bytes from `load` pass the top of the client's memory: the
// last byte filled is load + length - 1 (a program may end at $FFFF).
// Ends a load that was prepared for a transfer but sends nothing.
void abandon_load(Server& s) {
  s.platform.dos->close_file(load_file_number);
  burst_off(s);
}

// Whether the name's prefix names a drive by its number ("5:X", "$5:", "@5:X"):
// a prefix that is no number (a drive letter) leaves the request on the current drive.
bool prefix_names_a_drive(std::string_view name) {
  if (!name.empty() && (name[0] == '@' || name[0] == '$')) name.remove_prefix(1);
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  int number = 0;
  for (size_t i = 0; i < colon && name[i] >= '0' && name[i] <= '9' && number < 1000; ++i) number = number * 10 + (name[i] - '0');
  return number >= 1;
}

// The directory a LOAD of a subdirectory name changes into.
std::string directory_after_change(const std::string& current, const std::string& name) {
  if (name == "\\" || name == "/") return "\\";
  std::string step = name;
  std::replace(step.begin(), step.end(), '/', '\\');
  if (step == "_" || step == "\x1f") step = "..";
  std::string joined = current;
  if (joined.empty() || joined.back() != '\\') joined += '\\';
  return normalize_directory(joined + step);
}

bool change_into_directory(Server& s) {
  RequestValues& r = s.request;
  Dos& dos = *s.platform.dos;
  ClientState& client = current_client(s);
  std::string target = directory_after_change(dos.current_directory(), r.request_name);
  if (!dos.change_directory(target)) return false;
  client.current_directory = dos.current_directory();
  client.current_drive = dos.current_drive();
  r.directory_flag = true;
  r.request_name = "*";
  r.resolved_name = "*";
  return true;
}

// The "DIR" pseudo-file: the current directory as one BASIC line.
void send_directory_pseudo_file(Server& s) {
  show_operation(s, message(s, message_loading_path));
  s.request.program_pointer = client_basic_start(s);
  send_basic_line(s, s.platform.dos->current_drive() + 1,
                  directory_line_text(s.platform.dos->current_directory()));
  finish_load(s);
  s.request.client_error = 0;
}

// The status pseudo-file: the drive status as one BASIC line.
void send_status_pseudo_file(Server& s) {
  show_operation(s, message(s, message_loading_status));
  RequestValues& r = s.request;
  r.program_pointer = r.secondary_address > 0 ? program_start(s) : client_basic_start(s);
  const std::string& status = current_client(s).status_message;
  int number = 0;
  for (size_t i = 0; i < 2 && i < status.size() && status[i] >= '0' && status[i] <= '9'; ++i)
    number = number * 10 + (status[i] - '0');
  send_basic_line(s, number, status.size() > 2 ? status.substr(2) : "");
  // Ended as a generated program: the end link after the line, and the end
  // address after it (BASIC's variables begin there, not inside the line).
  finish_listing(s);
  r.client_error = 0;
}

std::optional<LoadPlan> plan_orb_load(Server& s, int32_t requested_address) {
  Dos& dos = *s.platform.dos;
  RequestValues& r = s.request;
  show_status(s, message(s, message_loading_orb));
  auto header = read_orb_header(dos, load_file_number);
  if (!header) {
    abandon_load(s);
    r.client_error = 4;
    return std::nullopt;
  }
  if (header->security_class > user_class_level(current_client(s).user_class)) {
    set_status(s, Status::privilege_05_00);
    abandon_load(s);
    return std::nullopt;
  }
  LoadPlan plan;
  plan.pc_file = load_file_number;
  plan.format_text = message(s, message_loading_orb);
  plan.orb_file = true;
  plan.load_address = (r.secondary_address > 0 || requested_address == own_address_request)
                          ? header->load_address
                          : requested_address;
  // A file without data loads nothing, wherever it would have gone: the client
  // is told the end is where its LOAD began.
  if (header->length == 0) plan.load_address = requested_address;
  // The length is unsigned in the file; a range past the top of memory is refused
  // as for the other kinds.
  int64_t end = static_cast<int64_t>(plan.load_address) + header->length - 1;  // the last address filled
  if (end > largest_address) {
    r.client_error = 6;
    abandon_load(s);
    return std::nullopt;
  }
  plan.end_address = static_cast<int32_t>(end);
  plan.first_position = static_cast<int64_t>(orb::data_position);
  return plan;
}

std::optional<LoadPlan> plan_other_load(Server& s, int32_t requested_address) {
  RequestValues& r = s.request;
  const std::string& name = r.resolved_name;
  show_status(s, message(s, message_loading_pc));
  LoadPlan plan;
  plan.pc_file = load_file_number;
  plan.format_text = message(s, message_loading_pc);
  plan.orb_file = false;
  // Kinds without data of their own (a directory marker) are sent from the start.
  plan.first_position = std::max<int64_t>(1, data_start(s, name));
  int64_t load = r.secondary_address > 0 ? file_load_address(s, name) : requested_address;
  if (load < 0) load += 65536;  // a 16-bit address read as a signed number
  int64_t length = file_length(s, name);
  if (length <= 0) {
    // Not recorded: everything from the first data byte to the end of the file.
    int64_t size = std::max<int64_t>(0, s.platform.dos->file_size(load_file_number));
    length = std::max<int64_t>(0, size - (plan.first_position - 1));
  }
  if (length == 0) load = requested_address;  // nothing to load: the end is where the LOAD began
  int64_t end = load + length - 1;  // the last address filled
  if (end > largest_address) {
    r.client_error = 6;
    abandon_load(s);
    return std::nullopt;
  }
  plan.load_address = static_cast<int32_t>(load);
  plan.end_address = static_cast<int32_t>(end);
  return plan;
}

}  // namespace

std::string directory_line_text(const std::string& directory) {
  std::string path = upper_case(directory);
  std::replace(path.begin(), path.end(), '\\', '/');
  return std::string(1, listing_delete) + ":" + path + std::string(5, '\0');
}

std::optional<LoadPlan> plan_file_load(Server& s, int32_t requested_address) {
  std::array<uint8_t, orb::signature_size> signature{};
  size_t got = s.platform.dos->read_at(load_file_number, 1, signature.data(), signature.size());
  if (has_orb_signature(signature.data(), got)) return plan_orb_load(s, requested_address);
  return plan_other_load(s, requested_address);
}

void load_request(Server& s) {
  RequestValues& r = s.request;
  ClientState& client = current_client(s);
  Dos& dos = *s.platform.dos;
  const std::string& status_file_name = message(s, message_status_file);

  // A prefix that named a drive that is not ready loads nothing from another drive.
  if (r.prefix_drive_not_ready && prefix_names_a_drive(r.received_name)) {
    r.client_error = 9;
    set_status(s, Status::drive_not_ready);
    return;
  }
  if (r.path_flag) r.request_name = "DIR";
  if (r.request_name.empty()) {
    if (r.path_only && !r.directory_flag) {
      // A name that is only a path ("\\", "/", "SUB/") changes into the
      // directory the walk reached, as a directory name does.
      client.current_directory = dos.current_directory();
      client.current_drive = dos.current_drive();
      if (!s.settings.directory_load) return;  // "DIRECTORY LOAD" off: nothing is loaded
      queue_client_text(s, "LIST:\r");
      r.directory_flag = true;
    }
    if (!r.directory_flag) {
      client_print(s, "\r");
      run_startup_sequence(s);
      return;
    }
    r.request_name = "*";
  }
  if (r.request_name == "*") r.request_type = "PRG";
  if (!r.directory_flag) resolve_name(s);

  if (!r.directory_flag && is_directory_name(s, r.request_name) && pc_file_size(s, r.resolved_name) == 0) {
    if (change_into_directory(s)) {
      if (!s.settings.directory_load) return;  // "DIRECTORY LOAD" off: nothing is loaded
      queue_client_text(s, "LIST:\r");
    }
  }

  if (r.resolved_name.empty() && !r.directory_flag && r.request_name != "DIR" &&
      r.request_name != status_file_name) {
    r.client_error = 4;
    set_status(s, Status::file_not_found);
    return;
  }

  if (r.directory_flag && r.request_name != "DIR") {
    r.client_error = 0;
    show_operation(s, message(s, message_loading_directory));
    send_directory_listing(s);
    return;
  }

  // The server's own files are read only by a MASTER user, whatever name found them.
  if (client.user_class != "MASTER" && r.request_name != "DIR" && r.request_name != status_file_name &&
      is_server_file_for_reading(r.resolved_name)) {
    set_status(s, Status::privilege_user_file);
    return;
  }

  notify_loading(s);
  if (r.request_name == "DIR") {
    send_directory_pseudo_file(s);
    return;
  }
  if (r.request_name == status_file_name) {
    send_status_pseudo_file(s);
    return;
  }
  if (mount_by_load(s)) return;

  dos.close_file(load_file_number);
  if (!dos.open_file(load_file_number, r.resolved_name, OpenMode::binary)) {
    r.client_error = 4;
    set_status(s, Status::file_not_found);
    return;
  }
  // The rule holds for the file that was opened, whatever path led to it.
  if (client.user_class != "MASTER" && is_server_file_for_reading(dos.open_path(load_file_number))) {
    dos.close_file(load_file_number);
    set_status(s, Status::privilege_user_file);
    return;
  }
  const MachineDefinition& machine = client_machine(s);
  int32_t requested = client_peek(s, machine.x_return) + 256 * client_peek(s, machine.y_return);
  burst_on(s);
  auto plan = plan_file_load(s, requested);
  if (!plan) return;
  if (plan->end_address < plan->load_address) {
    // A file without data loads nothing: no byte goes to the client, and the
    // end it is told is the address its load began at (its own: a file this
    // short may hold no address of its own).
    abandon_load(s);
    return_end_address(s, requested);
    set_status(s, Status::ok);
    return;
  }
  run_load_transfer(s, *plan);
  // A load that succeeded leaves no earlier request's error in the status.
  if (r.client_error == 0) set_status(s, Status::ok);
}

void load_file(Server& s) {
  struct CloseOnExit {
    Dos& dos;
    ~CloseOnExit() { dos.close_file(load_file_number); }
  } close_on_exit{*s.platform.dos};
  load_request(s);
}

}  // namespace orbix
