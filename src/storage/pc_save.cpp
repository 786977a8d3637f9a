// SAVE into the client's PC directory: the checks, the target name, the file layouts, the blocks.
#include "storage/pc_save.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "config/messages.h"
#include "config/text_values.h"
#include "link/client_protocol.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "drive/file_names.h"
#include "drive/status_messages.h"
#include "link/transfer.h"
#include "storage/access_rules.h"
#include "storage/host_gate.h"
#include "storage/file_info_cache.h"
#include "storage/image_volume_writes.h"
#include "storage/file_kinds.h"
#include "storage/file_search.h"
#include "storage/orb_container.h"
#include "storage/pc_names.h"

namespace orbix {

namespace {

constexpr int save_file_number = 1;
constexpr int message_saving_pc = 94;   // "Saving PC-DOS Format File"
constexpr int message_saving_orb = 95;  // "Saving  ORBIX Format File"
constexpr const char* save_work_prefix = ".orbix-save-";

// The type code a save assigns to a type text: DEL to IBM (0..5); -1 for others.
int saved_type_index(const std::string& text) {
  for (int code = type_del; code <= type_ibm; ++code)
    if (text == type_text(code)) return code;
  return -1;
}

// The work file of a save: removed unless the save put it in place.
struct PendingSave {
  Server& s;
  std::string work_name;
  bool placed = false;
  ~PendingSave() {
    if (placed) return;
    s.platform.dos->close_file(save_file_number);
    s.platform.dos->remove_work_file(work_name);
  }
};

// A save that could not be written: the client's status tells why, the
// operator's console line too.
void fail_save(Server& s, int host_error) {
  s.request.client_error = 7;
  const bool full = write_failure_status(host_error) == Status::disk_full;
  set_status(s, write_failure_status(host_error));
  const std::string why = full ? "disk full" : "write error";
  show_operation(s, "Save failed: " + why);
  if (s.headless)
    print_text_line(s, " ! Port " + std::to_string(s.current_port) + ": save of " + s.request.resolved_name +
                           " failed: " + why);
}

// How the saved file is laid out: an ORB file, a program file (the load address
// and the data: plain PC files and raw programs), or a P00 file (its old head,
// then the load address and the data).
enum class SaveLayout { orb, program, p00 };

struct SaveTarget {
  int type_code = type_closed_flag | type_prg;
  SaveLayout layout = SaveLayout::orb;
  std::string p00_head;  // the head of the P00 file an "@" save rewrites
};

// An "@" save replaces the file a LOAD of the name finds (in resolved_name),
// in its own format under its own PC name; a file of another type, or a member
// of a tape archive, is not replaced.
bool choose_replaced_file(Server& s, const std::string& wanted_type, SaveTarget& target) {
  RequestValues& r = s.request;
  const int kind = file_kind(s, r.resolved_name);
  const int type = r.resolved_type_code & 15;
  const bool same_type = wanted_type == "*" ? (type == type_prg || type == type_ibm)
                                            : type_text(type) == wanted_type;
  if (!same_type || kind == kind_tape || kind == kind_directory_marker) {
    r.client_error = 7;
    set_status(s, Status::file_type_mismatch);
    return false;
  }
  if (kind == kind_orb) return true;
  target.layout = kind == kind_p00 ? SaveLayout::p00 : SaveLayout::program;
  if (target.layout == SaveLayout::p00) {
    Dos& dos = *s.platform.dos;
    target.p00_head.resize(p00::load_address_offset);
    if (!dos.open_file(save_file_number, r.resolved_name, OpenMode::input) ||
        dos.read_at(save_file_number, 1, reinterpret_cast<uint8_t*>(target.p00_head.data()),
                    target.p00_head.size()) != target.p00_head.size()) {
      dos.close_file(save_file_number);
      r.client_error = 7;
      return false;
    }
    dos.close_file(save_file_number);
  }
  return true;
}

// The checks and the protections: whether the request may save, with the
// target in resolved_name and its type and layout chosen. False ends the request.
bool choose_save_target(Server& s, SaveTarget& target) {
  RequestValues& r = s.request;
  ClientState& client = current_client(s);
  if (r.client_error != 0) return false;  // any error the name parser set
  // A file is never written while the client is told its drive is not ready.
  if (r.prefix_drive_not_ready) {
    r.client_error = 9;
    return false;
  }
  if (r.directory_flag) {
    r.client_error = 7;
    return false;
  }
  // Record transfers are writes of the virtual-memory service, not PC files.
  if (is_record_transfer_name(r.request_name)) {
    virtual_memory_write(s);
    return false;
  }
  if (client.user_class == "VISITOR") {
    set_status(s, Status::privilege_02_00);
    return false;
  }
  if (client.user_class == "NONE") {
    set_status(s, Status::privilege_04_00);
    return false;
  }
  if (r.request_name.empty()) {
    r.client_error = 8;
    return false;
  }
  const bool master = client.user_class == "MASTER";
  if (!master && upper_case(r.request_name) == "ORBIX.USR") {
    set_status(s, Status::privilege_user_file);
    return false;
  }

  const std::string wanted_type = r.request_type;
  resolve_name(s);
  r.request_type = wanted_type;  // the search names the type of what it found
  if (!r.resolved_name.empty() && !r.replace_flag) {
    r.client_error = 7;
    return false;
  }
  if (r.resolved_name.empty() && r.replace_flag) r.replace_flag = false;

  if (!r.replace_flag) {
    r.resolved_name = make_pc_name(s, r.request_name);
  } else if (wanted_type != "IBM" && !choose_replaced_file(s, wanted_type, target)) {
    return false;
  }

  if (r.request_type == "*") r.request_type = "PRG";
  if (int index = saved_type_index(r.request_type); index >= 0) target.type_code = index | type_closed_flag;
  if (r.request_type == "IBM") {
    target.layout = SaveLayout::program;
    r.resolved_name = r.request_name;  // a plain PC file is named exactly as typed
    if (!is_plain_pc_name(r.resolved_name)) {
      r.client_error = 7;
      return false;
    }
  }
  if (r.request_name.find_first_of("?*") != std::string::npos || r.resolved_name.empty()) {
    r.client_error = 7;
    return false;
  }

  // The server's own files and protected files are not written.
  if (!master && is_server_file_for_writing(s, r.resolved_name)) {
    set_status(s, Status::privilege_user_file);
    return false;
  }
  if (s.platform.dos->exists(r.resolved_name)) {
    switch (replace_protection(s, r.resolved_name)) {
      case ReplaceProtection::locked:
        set_status(s, Status::write_protect_on);
        return false;
      case ReplaceProtection::class_too_high:
        set_status(s, Status::privilege_05_00);
        return false;
      case ReplaceProtection::none:
        break;
    }
  }
  return true;
}

// The head of the file (a program file's load address, a P00 head, an ORB
// head); returns the position of the first data byte, 0 when it could not be
// written.
int64_t write_save_head(Server& s, const SaveTarget& target, const SaveRange& range) {
  Dos& dos = *s.platform.dos;
  const RequestValues& r = s.request;
  if (target.layout != SaveLayout::orb) {
    show_status(s, message(s, message_saving_pc));
    const auto* head = reinterpret_cast<const uint8_t*>(target.p00_head.data());
    if (!target.p00_head.empty() && !dos.write_at(save_file_number, 1, head, target.p00_head.size())) return 0;
    uint8_t address[2];
    write_le16(address, static_cast<uint16_t>(range.load_address));
    const uint64_t at = target.p00_head.size() + 1;
    return dos.write_at(save_file_number, at, address, sizeof address) ? static_cast<int64_t>(at + 2) : 0;
  }
  show_status(s, message(s, message_saving_orb));
  OrbHeader header;
  header.type_code = static_cast<uint8_t>(target.type_code);
  header.load_address = static_cast<uint16_t>(range.load_address);
  header.length = static_cast<uint32_t>(std::max(0, range.end_address - range.load_address + 1));
  header.name = r.request_name.substr(0, orb::name_size);
  return write_orb_header(dos, save_file_number, header) ? static_cast<int64_t>(orb::data_position) : 0;
}

}  // namespace

std::string save_work_name(int port, int slot) {
  const std::string channel = slot == 0 ? "" : "-" + std::to_string(slot);
  return save_work_prefix + std::to_string(::getpid()) + "-" + std::to_string(port) + channel + ".tmp";
}

void remove_save_leftovers(Server& s) { s.platform.dos->remove_stale_work_files(save_work_prefix); }

void save_request(Server& s) {
  SaveTarget target;
  // A visitor in a mounted image's files is told the image is write-protected.
  if (current_client(s).user_class == "VISITOR" && refuse_volume_write(s, client_directory_path(s))) {
    s.request.client_error = 7;
    return;
  }
  if (!choose_save_target(s, target)) return;

  Dos& dos = *s.platform.dos;
  RequestValues& r = s.request;
  // A write-protected mounted image (or a read-only volume) takes no file.
  const std::string target_path = dos.full_path(r.resolved_name);
  if (refuse_volume_write(s, target_path)) {
    r.client_error = 7;
    return;
  }
  const MachineDefinition& machine = client_machine(s);
  notify_saving(s);
  client_poke(s, machine.status_byte, 0);

  dos.close_file(save_file_number);
  PendingSave pending{s, save_work_name(s.current_port)};
  if (!dos.open_work_file(save_file_number, pending.work_name)) {
    fail_save(s, dos.last_error());
    return;
  }

  SaveRange range;
  range.load_address = client_peek_word(s, machine.save_start);
  range.end_address = client_peek_word(s, machine.save_end);
  range.first_position = write_save_head(s, target, range);
  bool written = range.first_position > 0;

  int block = 0;
  for (int32_t a = range.load_address; written && a <= range.end_address; a += transfer_block_bytes) {
    auto bytes = fetch_client_block(s, a);
    // Only the saved range is written: the last block is cut to what remains.
    size_t count = static_cast<size_t>(std::min<int32_t>(transfer_block_bytes, range.end_address - a + 1));
    written = dos.write_at(save_file_number, static_cast<uint64_t>(range.first_position + (a - range.load_address)),
                           bytes.data(), count);
    ++block;
    show_operation(s, "Writing Block" + number_text(block));
    show_save_progress(s, range, block, a);
  }
  end_save_progress(s);

  // The old file is replaced only by a new one that is complete on the disk.
  written = written && dos.flush_file(save_file_number);
  dos.close_file(save_file_number);
  if (!written) {
    fail_save(s, dos.last_error());
    return;
  }
  if (!dos.place_work_file(pending.work_name, r.resolved_name)) {
    fail_save(s, dos.last_error());
    return;
  }
  pending.placed = true;
  forget_file(s, r.resolved_name);
  // Saved into a mounted image's work directory: the file goes into the image.
  if (!write_volume_changes(s, target_path)) r.client_error = 7;
}

void save_file(Server& s) { save_request(s); }

}  // namespace orbix
