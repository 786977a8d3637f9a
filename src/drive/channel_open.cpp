// OPEN: the command channel, buffer channels and data channels, with the client's tables and the access rules.
#include "drive/channels.h"

#include <algorithm>
#include <vector>

#include "config/users.h"
#include "config/machine_definitions.h"
#include "config/text_values.h"
#include "link/client_protocol.h"
#include "core/server.h"
#include "drive/channel_work_file.h"
#include "drive/command_channel.h"
#include "drive/status_messages.h"
#include "storage/image_volume_writes.h"
#include "storage/access_rules.h"
#include "storage/host_gate.h"
#include "storage/directory_listing.h"
#include "storage/file_info_cache.h"
#include "storage/file_kinds.h"
#include "storage/file_search.h"
#include "storage/orb_container.h"
#include "storage/pc_names.h"

namespace orbix {

namespace {

constexpr int client_table_size = 10;   // entries of the client's LAT, FAT and SAT
constexpr int most_open_files = 9;      // a tenth entry is the last one the client's table holds
constexpr int secondary_address_bits = 96;

// --- the client's own file tables ---

int current_logical_file(Server& s) { return client_peek(s, client_machine(s).logical_address); }
int client_open_files(Server& s) { return client_peek(s, client_machine(s).open_file_count); }

bool client_table_holds(Server& s, int logical_file) {
  const MachineDefinition& m = client_machine(s);
  const int n = std::min(client_open_files(s), client_table_size);
  for (int k = 1; k <= n; ++k)
    if (client_peek(s, m.lat_table + k) == logical_file) return true;
  return false;
}

// One more entry in the client's tables: logical file, device, secondary
// address + 96. A table that is already full is left alone (an eleventh entry
// would overwrite the next table).
void add_client_table_entry(Server& s) {
  const MachineDefinition& m = client_machine(s);
  const int n = client_open_files(s) + 1;
  if (n > client_table_size) return;
  const uint8_t logical_file = client_peek(s, m.logical_address);
  const uint8_t device = client_peek(s, m.device_number);
  const uint8_t secondary = client_peek(s, m.secondary_address);
  client_poke(s, m.open_file_count, static_cast<uint8_t>(n));
  client_poke(s, m.lat_table + n, logical_file);
  client_poke(s, m.fat_table + n, device);
  client_poke(s, m.sat_table + n, static_cast<uint8_t>(secondary + secondary_address_bits));
}

// Channels whose logical file the client's own table no longer holds: the
// client was reset or started again without closing them. They are closed
// (a write never closed is not put in place) and their files released.
void close_forgotten_channels(Server& s) {
  ClientState& c = current_client(s);
  if (c.machine == 0) return;  // no table of the client's to go by
  const MachineDefinition& m = client_machine(s);
  const int n = std::min(client_open_files(s), client_table_size);
  std::vector<int> held;
  for (int k = 1; k <= n; ++k) held.push_back(client_peek(s, m.lat_table + k));
  for (int slot = 1; slot <= channel_slots; ++slot) {
    const ChannelRecord& ch = c.channels[slot];
    if (!ch.in_use || std::find(held.begin(), held.end(), ch.logical_file) != held.end()) continue;
    discard_channel_work_file(s, slot);
    release_slot_file(s, slot);
    fresh_slot(c, slot);
    forget_talk_and_listen(c, slot);
  }
}

void clear_client_status_byte(Server& s) { client_poke(s, client_machine(s).status_byte, 0); }

// --- OPEN of the command channel and of buffer channels ---

// A logon's password is kept nowhere once its command ran.
void forget_logon_secret(Server& s) {
  constexpr std::string_view logon = "NET:LOGON:";
  std::string& name = s.request.request_name;
  if (name.rfind(logon, 0) == 0) {
    std::fill(name.begin() + static_cast<long>(logon.size()), name.end(), '\0');
    name.resize(logon.size());
  }
}

void open_command_channel(Server& s) {
  ClientState& c = current_client(s);
  RequestValues& r = s.request;
  c.command_buffer = r.request_name + "\r";
  run_command(s, CommandEnd::complete);
  forget_logon_secret(s);
  const int logical_file = current_logical_file(s);
  int slot = last_slot_of(c, logical_file, true);
  if (slot != 0) {
    release_slot_file(s, slot);
  } else {
    slot = first_free_slot(c);
  }
  if (slot == 0) {
    set_status(s, Status::no_channel_tight);
    return;
  }
  add_client_table_entry(s);
  ChannelRecord& ch = fresh_slot(c, slot);
  ch.mode = command_mode;
  ch.logical_file = static_cast<uint16_t>(logical_file);
  ch.in_use = 1;
  r.client_error = 0;
  clear_client_status_byte(s);
}

// The buffer a "#" name asks for; -1 when "#" finds all eight taken.
int chosen_buffer(const ClientState& c, const std::string& name, int slot) {
  if (name == "#") {
    for (int b = 0; b < block_buffer_count; ++b) {
      bool taken = false;
      for (int other = 1; other <= channel_slots; ++other) {
        const ChannelRecord& ch = c.channels[other];
        if (other != slot && ch.in_use && ch.mode == buffer_mode && ch.record_length == b) taken = true;
      }
      if (!taken) return b;
    }
    return -1;
  }
  return static_cast<int>(std::min<int64_t>(decimal_value(name.substr(1)), block_buffer_count - 1));
}

void open_buffer_channel(Server& s, int logical_file) {
  ClientState& c = current_client(s);
  RequestValues& r = s.request;
  int slot = 0;
  for (int k = 1; k <= channel_slots; ++k) {
    const ChannelRecord& ch = c.channels[k];
    if (!ch.in_use || ch.logical_file != logical_file) continue;
    release_slot_file(s, k);
    forget_talk_and_listen(c, k);
    slot = k;
  }
  if (slot == 0) slot = first_free_slot(c);
  if (slot == 0) {
    set_status(s, Status::no_channel_tight);
    return;
  }
  const int buffer = chosen_buffer(c, r.request_name, slot);
  if (buffer < 0) {
    set_status(s, Status::no_channel);  // all eight buffers are taken
    return;
  }
  add_client_table_entry(s);
  ChannelRecord& ch = fresh_slot(c, slot);
  ch.secondary_address = client_peek(s, client_machine(s).secondary_address);
  ch.mode = buffer_mode;
  ch.logical_file = static_cast<uint16_t>(logical_file);
  ch.in_use = 1;
  ch.record_length = static_cast<uint16_t>(buffer);  // the buffer number
  ch.record_offset = 0;                              // the buffer pointer
  r.client_error = 0;
  clear_client_status_byte(s);
}

// --- OPEN of a data channel ---

// The file a data channel is opened on.
struct ChannelTarget {
  std::string pc_name;      // a name in the working directory, or a full DOS path
  bool found = false;
  bool listing = false;
  int32_t listing_length = 0;
  int type_code = 0;        // of the found file, with its flags
  bool writing = false;     // the channel writes a file (through a work file)
};

// The last component of a PC name that may hold a path.
std::string base_name(const std::string& pc_name) {
  const size_t separator = pc_name.find_last_of("\\/:");
  return separator == std::string::npos ? pc_name : pc_name.substr(separator + 1);
}

// The checks of the found (or new) file against the user; false with the status set.
bool user_may_open(Server& s, const ChannelTarget& target) {
  const RequestValues& r = s.request;
  const ClientState& c = current_client(s);
  const bool master = c.user_class == "MASTER";
  const bool writing = r.secondary_address > 0;
  const std::string base = base_name(target.pc_name);
  if (!master && (is_server_file_for_reading(base) || is_server_file_for_reading(s, target.pc_name))) {
    set_status(s, Status::privilege_user_file);
    return false;
  }
  if (!target.found) {
    if (c.user_class == "VISITOR") {
      set_status(s, Status::privilege_02_00);
      return false;
    }
    if (!master && (is_server_file_for_writing(base) || is_server_file_for_writing(s, target.pc_name))) {
      set_status(s, Status::privilege_user_file);
      return false;
    }
    return true;
  }
  if (target.listing) return true;
  if (get_file_info(s, target.pc_name) == kind_orb && file_class(s, target.pc_name) > user_class_level(c.user_class)) {
    set_status(s, Status::privilege_05_00);
    return false;
  }
  if (writing && !master && (is_server_file_for_writing(base) || is_server_file_for_writing(s, target.pc_name))) {
    set_status(s, Status::privilege_user_file);
    return false;
  }
  return true;
}

// Ends an OPEN with a status and a client error; false.
bool refuse_open(Server& s, Status status, int client_error) {
  set_status(s, status);
  s.request.client_error = client_error;
  return false;
}

// Steps 9 to 11 of a data OPEN: the search, the name and lock checks. False ends
// the request (status and client error set). A channel writes when its
// secondary address is 1 (",W" and ",A" give it) and the file is not a relative
// one; any other data channel reads an existing file. A write finds an existing
// file of the name whatever its type: without "@" (or ",A") that is "63, FILE
// EXISTS".
bool find_channel_target(Server& s, ChannelTarget& target) {
  RequestValues& r = s.request;
  const std::string wanted_type = r.request_type;
  const bool write_request = r.secondary_address == 1 && wanted_type != "REL";
  const bool other_read = r.secondary_address > 1 && wanted_type == "PRG" && r.type_flags == 0;
  if ((write_request && wanted_type != "IBM") || other_read) r.request_type = "*";
  resolve_name(s);
  r.request_type = wanted_type;
  target.found = !r.resolved_name.empty();
  target.pc_name = r.resolved_name;
  target.type_code = r.resolved_type_code;
  const bool relative = target.found ? (target.type_code & 15) == type_rel : wanted_type == "REL";
  target.writing = write_request && !relative;
  if (target.found && (target.type_code & 0x8F) == (type_closed_flag | type_rel) && r.record_length == 0) {
    Dos& dos = *s.platform.dos;
    dos.close_file(search_file_number);
    if (dos.open_file(search_file_number, target.pc_name, OpenMode::input)) {
      if (auto header = read_orb_header(dos, search_file_number)) r.record_length = header->record_length;
      dos.close_file(search_file_number);
    }
  }
  if (r.request_name.empty()) return refuse_open(s, Status::empty_name, 4);
  const bool may_create = target.writing ? !r.append_flag : relative && r.secondary_address > 0;
  if (!target.found && !may_create) return refuse_open(s, Status::file_not_found, 4);
  if (r.secondary_address > 0 && target.found && (target.writing || relative) &&
      ((target.type_code & type_locked_flag) || replace_protection(s, target.pc_name) == ReplaceProtection::locked))
    return refuse_open(s, Status::write_protect_on, 7);
  if (target.writing && target.found && !r.replace_flag && !r.append_flag)
    return refuse_open(s, Status::file_exists, 7);
  // A member of a tape archive is not rewritten through a channel (the archive
  // holds other files), as a SAVE does not replace one.
  if (target.writing && target.found) {
    const int kind = get_file_info(s, target.pc_name);
    if (kind == kind_tape || kind == kind_directory_marker) return refuse_open(s, Status::file_type_mismatch, 7);
  }
  if (target.writing && target.found && r.append_flag) {
    const int code = target.type_code & 15;
    if (code != type_seq && code != type_usr && code != type_ibm) return refuse_open(s, Status::file_type_mismatch, 7);
  }
  if (!target.found) {
    // A new file: a plain PC file named as typed for ",PC", else a container.
    if (r.request_type == "IBM") {
      if (!is_plain_pc_name(r.request_name)) {
        r.client_error = 7;
        return false;
      }
      target.pc_name = r.request_name;
    } else {
      target.pc_name = make_pc_name(s, r.request_name);
      if (target.pc_name.empty()) {
        r.client_error = 7;
        return false;
      }
    }
  }
  // A write-protected mounted image (or a read-only volume) takes no file.
  const bool creates_relative = !target.found && relative && r.secondary_address > 0;
  if ((target.writing || creates_relative) && refuse_volume_write(s, s.platform.dos->full_path(target.pc_name))) {
    r.client_error = 7;
    return false;
  }
  return true;
}

// How much of an existing file a write channel keeps: its head (a replaced
// file is rewritten in its own format) or, for ",A", everything up to its end.
uint64_t kept_bytes(Server& s, const std::string& pc_name, int kind, bool append) {
  const int64_t size = std::max<int64_t>(0, s.platform.dos->file_size(pc_name));
  if (!append) return static_cast<uint64_t>(std::min<int64_t>(size, channel_stream_start(kind) - 1));
  if (kind == kind_orb) return static_cast<uint64_t>(std::min<int64_t>(size, orb::head_size + file_length(s, pc_name)));
  return static_cast<uint64_t>(size);
}

// The work file of a write channel, with the new container's header, or the
// kept part of the old file. False with the status set.
bool open_write_file(Server& s, int slot, const ChannelTarget& target, ChannelRecord& ch, ChannelFile& facts,
                     int type_flags) {
  RequestValues& r = s.request;
  Dos& dos = *s.platform.dos;
  const std::string full = dos.full_path(target.pc_name);
  const int kind = target.found ? get_file_info(s, target.pc_name) : (ch.type_code == type_ibm ? kind_plain : kind_orb);
  const uint64_t kept = target.found ? kept_bytes(s, target.pc_name, kind, r.append_flag) : 0;
  if (!open_channel_work_file(s, slot, full, target.found ? target.pc_name : "", kept)) return false;
  facts.writing = true;
  facts.container = kind == kind_orb;
  facts.created = !target.found;
  bool ok = true;
  if (!target.found && kind == kind_orb) {
    OrbHeader header;
    header.type_code = static_cast<uint8_t>(type_flags & 0x0F);  // closed at CLOSE
    header.name = r.request_name.substr(0, orb::name_size);
    const OrbHeaderBlock block = build_orb_header(header);
    ok = dos.write_at(ch.pc_file_number, 1, block.data(), block.size());
  } else if (target.found && kind == kind_orb) {
    // Open again until CLOSE; a replacing name with a type gives the file that type.
    const auto old_type = read_orb_type(dos, ch.pc_file_number).value_or(type_prg);
    const int code = r.type_flags != 0 && !r.append_flag ? (r.type_flags & 15) : (old_type & 15);
    if (r.type_flags != 0 && !r.append_flag) ch.type_code = static_cast<uint16_t>(code);
    ok = write_orb_type(dos, ch.pc_file_number, static_cast<uint8_t>((old_type & 0x30) | code));
  }
  if (!ok) {
    fail_channel_write(s, slot);
    discard_channel_work_file(s, slot);
    return false;
  }
  ch.position = static_cast<int32_t>(kept) + 1;
  if (!target.found) ch.position = channel_stream_start(kind);
  ch.length = ch.position - 1;
  return true;
}

// Step 15: the slot's record and its PC file. False when the PC file cannot be
// opened (the slot stays free, the status and client error set).
bool fill_data_slot(Server& s, int slot, int logical_file, const ChannelTarget& target, const std::string& key) {
  ClientState& c = current_client(s);
  RequestValues& r = s.request;
  Dos& dos = *s.platform.dos;
  const int number = slot_file_number(s, slot);
  ChannelRecord& ch = fresh_slot(c, slot);
  ChannelFile& facts = c.channel_files[slot];
  ch.pc_file_number = static_cast<uint16_t>(number);

  int type_flags = r.type_flags == 0 ? (type_closed_flag | type_prg) : r.type_flags;
  int kind = kind_plain;
  if (target.listing) {
    ch.type_code = type_prg;
  } else if (target.found) {
    kind = get_file_info(s, target.pc_name);
    ch.type_code = static_cast<uint16_t>(target.type_code & 15);
  } else {
    ch.type_code = static_cast<uint16_t>(r.request_type == "IBM" ? type_ibm : (type_flags & 15));
  }
  ch.mode = static_cast<int16_t>(r.secondary_address);
  ch.logical_file = static_cast<uint16_t>(logical_file);
  ch.record_number = 1;  // before any "P" a relative channel is at the first byte of record 1
  ch.record_length = static_cast<uint16_t>(r.record_length);
  ch.record_offset = 1;

  if (target.writing) {
    if (!open_write_file(s, slot, target, ch, facts, type_flags)) {
      fresh_slot(c, slot);
      r.client_error = 7;
      return false;
    }
  } else {
    // A relative file is changed in place; every other channel here only reads.
    const bool relative = ch.type_code == type_rel;
    if (!dos.open_file(number, target.pc_name, relative ? OpenMode::binary : OpenMode::input)) {
      fresh_slot(c, slot);
      if (relative && r.secondary_address > 0) {
        set_status(s, write_failure_status(dos.last_error()));
        r.client_error = 7;
      } else {
        set_status(s, Status::file_not_found);
        r.client_error = 4;
      }
      return false;
    }
    if (!target.found && relative) {
      OrbHeader header;
      header.type_code = static_cast<uint8_t>(type_closed_flag | type_rel);
      header.record_length = static_cast<uint8_t>(r.record_length);
      header.name = r.request_name.substr(0, orb::name_size);
      const OrbHeaderBlock block = build_orb_header(header);
      if (!dos.write_at(ch.pc_file_number, 1, block.data(), block.size())) {
        set_status(s, write_failure_status(dos.last_error()));
        dos.close_file(number);
        dos.remove_file(target.pc_name);
        fresh_slot(c, slot);
        r.client_error = 7;
        return false;
      }
      kind = kind_orb;
      facts.created = true;
    }
    facts.container = kind == kind_orb;
    ch.position = target.listing ? 1 : channel_stream_start(kind);
    const int64_t size = std::max<int64_t>(0, dos.file_size(ch.pc_file_number));
    ch.length = target.listing ? target.listing_length : static_cast<int32_t>(size);
  }
  ch.type_name = target.listing ? "PRG" : std::string(type_text(ch.type_code));
  ch.in_use = 1;
  add_client_table_entry(s);
  c.open_file_key[slot] = key;
  forget_file(s, target.pc_name);
  clear_client_status_byte(s);
  r.client_error = 0;
  return true;
}

void open_data_channel(Server& s) {
  RequestValues& r = s.request;
  ClientState& c = current_client(s);
  if (r.request_type == "*") r.request_type = "PRG";
  const int logical_file = current_logical_file(s);
  if (client_table_holds(s, logical_file)) {
    r.client_error = 2;
    return;
  }
  if (int held = first_in_use_slot_of(c, logical_file); held != 0) release_slot_file(s, held);
  if (c.user_class == "NONE") {
    set_status(s, Status::privilege_class_none);
    return;
  }
  if (c.user_class != "MASTER" && upper_case(r.request_name) == "ORBIX.USR") {
    set_status(s, Status::privilege_user_file);
    return;
  }
  if (client_open_files(s) > most_open_files) {
    r.client_error = 1;
    return;
  }
  ChannelTarget target;
  if (r.directory_flag) {
    r.secondary_address = 0;
    // A listing still read on another channel of the client is not rewritten under it.
    const std::string listing_key = open_file_key(s, listing_file_path(s, s.current_port));
    if (std::find(s.open_files.begin(), s.open_files.end(), listing_key) != s.open_files.end()) {
      set_status(s, Status::write_file_open_registry);
      r.client_error = 2;
      return;
    }
    const ListingFile listing = write_directory_file(s);
    if (!listing.written) {
      set_status(s, Status::file_not_found);
      r.client_error = 4;
      return;
    }
    target.pc_name = listing.path;
    target.found = true;
    target.listing = true;
    target.listing_length = static_cast<int32_t>(listing.length);
  } else if (!r.request_name.empty() && r.request_name[0] == '#') {
    open_buffer_channel(s, logical_file);
    return;
  } else if (!find_channel_target(s, target)) {
    return;
  }
  if (!user_may_open(s, target)) return;

  const std::string key = open_file_key(s, target.pc_name);
  if (register_open_file(s, key) != 0) {
    r.client_error = 2;
    return;
  }
  set_status_ok(s);
  int slot = last_slot_of(c, logical_file, false);
  if (slot == 0) slot = first_free_slot(c);
  if (slot == 0) {
    set_status(s, Status::no_channel_tight);
    release_open_file(s, key);
    r.client_error = 0;
    return;
  }
  if (!fill_data_slot(s, slot, logical_file, target, key)) release_open_file(s, key);
}

}  // namespace

void open_channel(Server& s) {
  RequestValues& r = s.request;
  close_forgotten_channels(s);
  if (r.secondary_address == command_mode) {
    open_command_channel(s);
    return;
  }
  if (r.client_error != 0) return;  // the name's partition named a drive that is not ready
  open_data_channel(s);
}

}  // namespace orbix
