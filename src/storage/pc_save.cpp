// SAVE into the client's PC directory: the checks, the target name, the two file layouts, the blocks.
#include "storage/pc_save.h"

#include <algorithm>

#include "config/messages.h"
#include "config/text_values.h"
#include "link/client_protocol.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "drive/file_names.h"
#include "drive/status_messages.h"
#include "link/transfer.h"
#include "storage/access_rules.h"
#include "storage/file_info_cache.h"
#include "storage/file_kinds.h"
#include "storage/file_search.h"
#include "storage/orb_container.h"
#include "storage/pc_names.h"

namespace orbix {

namespace {

constexpr int save_file_number = 1;
constexpr int message_saving_pc = 94;   // "Saving PC-DOS Format File"
constexpr int message_saving_orb = 95;  // "Saving  ORBIX Format File"
constexpr int64_t plain_data_position = 3;

// The type code a save assigns to a type text: DEL to IBM (0..5); -1 for others.
int saved_type_index(const std::string& text) {
  for (int code = type_del; code <= type_ibm; ++code)
    if (text == type_text(code)) return code;
  return -1;
}

// The temporary file of a save: removed unless the save put it in place.
struct PendingSave {
  Server& s;
  std::string temporary;
  bool placed = false;
  ~PendingSave() {
    if (placed) return;
    s.platform.dos->close_file(save_file_number);
    s.platform.dos->remove_file(temporary);
  }
};

// Puts the finished temporary file in place under the target name.
bool put_in_place(Dos& dos, const std::string& temporary, const std::string& target) {
  if (dos.rename_file(temporary, target)) return true;
  // A rename that does not replace an existing file: replace it now that the
  // new file is complete.
  if (dos.exists(target) && dos.remove_file(target)) return dos.rename_file(temporary, target);
  return false;
}

// The checks and the protections: whether the request may save, with the
// target in resolved_name and the type code chosen. False ends the request.
bool choose_save_target(Server& s, int& type_code) {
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
  // Record transfers are writes of the virtual-memory service, which has no
  // entry point yet: they end here without writing a PC file.
  if (is_record_transfer_name(r.request_name)) return false;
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

  resolve_name(s);
  if (!r.resolved_name.empty() && !r.replace_flag) {
    r.client_error = 7;
    return false;
  }
  if (r.resolved_name.empty() && r.replace_flag) r.replace_flag = false;

  if (r.replace_flag) {
    find_replace_target(s);
  } else {
    r.resolved_name = make_pc_name(s, r.request_name);
  }

  type_code = type_closed_flag | type_prg;
  if (r.request_type == "*") r.request_type = "PRG";
  if (int index = saved_type_index(r.request_type); index >= 0) type_code = index | type_closed_flag;
  if (r.request_type == "IBM") {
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
  if (!master && is_server_file_for_writing(r.resolved_name)) {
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

// The head of the file (a plain file's load address or an ORB head); returns
// the position of the first data byte.
int64_t write_save_head(Server& s, int type_code, const SaveRange& range) {
  Dos& dos = *s.platform.dos;
  const RequestValues& r = s.request;
  if (r.request_type == "IBM") {
    show_status(s, message(s, message_saving_pc));
    uint8_t address[2];
    write_le16(address, static_cast<uint16_t>(range.load_address));
    dos.write_at(save_file_number, 1, address, sizeof address);
    return plain_data_position;
  }
  show_status(s, message(s, message_saving_orb));
  OrbHeader header;
  header.type_code = static_cast<uint8_t>(type_code);
  header.load_address = static_cast<uint16_t>(range.load_address);
  header.length = static_cast<uint32_t>(std::max(0, range.end_address - range.load_address + 1));
  header.name = r.request_name.substr(0, orb::name_size);
  write_orb_header(dos, save_file_number, header);
  return static_cast<int64_t>(orb::data_position);
}

}  // namespace

std::string save_temporary_name(int port) {
  return "ORBIXSV" + std::string(1, static_cast<char>('0' + port)) + ".TMP";
}

void save_request(Server& s) {
  int type_code = 0;
  if (!choose_save_target(s, type_code)) return;

  Dos& dos = *s.platform.dos;
  RequestValues& r = s.request;
  const MachineDefinition& machine = client_machine(s);
  notify_saving(s);
  client_poke(s, machine.status_byte, 0);

  dos.close_file(save_file_number);
  PendingSave pending{s, save_temporary_name(s.current_port)};
  dos.remove_file(pending.temporary);
  if (!dos.open_file(save_file_number, pending.temporary, OpenMode::binary)) {
    r.client_error = 7;
    return;
  }

  SaveRange range;
  range.load_address = client_peek_word(s, machine.save_start);
  range.end_address = client_peek_word(s, machine.save_end);
  range.first_position = write_save_head(s, type_code, range);

  int block = 0;
  for (int32_t a = range.load_address; a <= range.end_address; a += transfer_block_bytes) {
    auto bytes = fetch_client_block(s, a);
    // Only the saved range is written: the last block is cut to what remains.
    size_t count = static_cast<size_t>(std::min<int32_t>(transfer_block_bytes, range.end_address - a + 1));
    dos.write_at(save_file_number, static_cast<uint64_t>(range.first_position + (a - range.load_address)),
                 bytes.data(), count);
    ++block;
    show_operation(s, "Writing Block" + number_text(block));
    show_save_progress(s, range, block, a);
  }
  end_save_progress(s);

  dos.close_file(save_file_number);
  if (!put_in_place(dos, pending.temporary, r.resolved_name)) {
    r.client_error = 7;
    return;
  }
  pending.placed = true;
  forget_file(s, r.resolved_name);
}

void save_file(Server& s) { save_request(s); }

}  // namespace orbix
