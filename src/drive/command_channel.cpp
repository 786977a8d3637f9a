// The command channel: framing of the command buffer, the class checks and the dispatch table of the drive commands.
#include "drive/command_channel.h"

#include <algorithm>

#include "config/config_writer.h"
#include "config/net_commands.h"
#include "console/console.h"
#include "core/server.h"
#include "drive/block_commands.h"
#include "drive/channels.h"
#include "drive/client_messages.h"
#include "drive/drive_memory.h"
#include "drive/file_commands.h"
#include "drive/games.h"
#include "drive/mount_list_commands.h"
#include "drive/server_options.h"
#include "drive/status_messages.h"
#include "storage/disk_mount.h"
#include "storage/image_volume_writes.h"

namespace orbix {

namespace {

constexpr size_t record_position_size = 5;  // "P" + channel + record low + record high + offset

bool starts(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The commands that write or destroy files, which a visitor may not use.
bool writes_files(const std::string& command) {
  switch (command[0]) {
    case 'S': case 'R': case 'L': return true;
    case 'C': return !starts(command, "CD") && !starts(command, "CP");
    case 'M': return starts(command, "MD");
    case 'U': return starts(command, "U2");
    default: return false;
  }
}

// "I": the drive is initialised; the first open data channel is closed.
void initialise_drive(Server& s) {
  set_status_ok(s);
  ClientState& c = current_client(s);
  for (int slot = 1; slot <= channel_slots; ++slot) {
    if (c.channels[slot].in_use && c.channels[slot].mode != command_mode) {
      close_slot(s, slot);
      return;
    }
  }
}

void b_command(Server& s, const std::string& command) {
  if (starts(command, "B-") || starts(command, "BUFFER-POINTER"))
    block_command(s, command);
  else if (starts(command, "BOO"))
    boo(s);
  else
    set_status_syntax(s);
}

void c_command(Server& s, const std::string& command) {
  if (starts(command, "CD"))
    change_directory_command(s, command.substr(2));
  else if (starts(command, "CP"))
    select_partition_command(s, command.substr(2));
  else
    copy_command(s, command.substr(starts(command, "COPY") ? 4 : 1));
}

void u_command(Server& s, const std::string& command) {
  const char letter = command.size() > 1 ? command[1] : '\0';
  if (letter == 'J' || letter == '0' || letter == ':')
    reset_channels(s);
  else if (letter == '1' || letter == '2')
    block_command(s, command);
  else
    set_status(s, Status::syntax_error_39);
}

void m_command(Server& s, const std::string& command) {
  const char letter = command.size() > 1 ? command[1] : '\0';
  if ((letter >= '0' && letter <= '8') || letter == 'L')
    mount_command(s, command);
  else if (letter == 'D')
    make_directory_command(s, command.substr(2));
  else if (starts(command, "M-R"))
    drive_memory_read(s, command);
  else
    set_status_syntax(s);
}

void i_command(Server& s, const std::string& command) {
  if (command == "IPPS" || starts(command, "IPPS"))
    pipeline_send(s, command);
  else if (starts(command, "IPPR"))
    pipeline_read(s);
  else if (starts(command, "IPPF") || starts(command, "IPPC"))
    pipeline_flush(s);
  else
    initialise_drive(s);
}

void t_command(Server& s, const std::string& command) {
  if (starts(command, "TD"))
    time_and_date(s);
  else if (starts(command, "TALK"))
    talk_to_client(s, command);
  else
    set_status_syntax(s);
}

// A command runs in the client's own directory and drive, also when it came in
// byte by byte after a request that walked elsewhere.
void restore_client_place(Server& s) {
  const ClientState& c = current_client(s);
  Dos& dos = *s.platform.dos;
  dos.set_current_drive(c.current_drive);
  if (!c.current_directory.empty()) dos.change_directory(c.current_directory);
}

const CommandFamily family_table[] = {
    {'B', "block commands", b_command},
    {'H', "mount list", mount_list_command},
    {'P', "record position", position_record},
    {'L', "lock", [](Server& s, const std::string& command) { lock_command(s, command.substr(1)); }},
    {'F', "FRUIT",
     [](Server& s, const std::string& command) {
       if (command == "FRUIT")
         fruit(s);
       else
         set_status_syntax(s);
     }},
    {'/', "partition directory",
     [](Server& s, const std::string& command) { partition_directory_command(s, command.substr(1)); }},
    {'C', "copy, CD", c_command},
    {'S', "scratch", [](Server& s, const std::string& command) { scratch_command(s, command.substr(1)); }},
    {'U', "user commands", u_command},
    {'R', "rename, RD",
     [](Server& s, const std::string& command) {
       if (starts(command, "RD"))
         remove_directory_command(s, command.substr(2));
       else
         rename_command(s, command.substr(starts(command, "RENAME") ? 6 : 1));
     }},
    {'M', "mount, MD, memory", m_command},
    {'D', "duplicate", [](Server& s, const std::string&) { set_status(s, Status::not_4040); }},
    {'I', "initialise", i_command},
    {'N', "NET:, new",
     [](Server& s, const std::string& command) {
       if (starts(command, "NET:"))
         net_command(s, command);
       else if (!volume_image_command(s, command))
         set_status(s, Status::no_format);
     }},
    {'V', "validate",
     [](Server& s, const std::string& command) {
       if (!volume_image_command(s, command)) set_status_syntax(s);
     }},
    {'O', "options", [](Server& s, const std::string& command) { options_command(s, command.substr(1)); }},
    {'T', "time, TALK", t_command},
};

void dispatch(Server& s, const std::string& command) {
  for (const CommandFamily& family : family_table)
    if (family.letter == command[0]) return family.run(s, command);
  set_status_syntax(s);
}

}  // namespace

std::span<const CommandFamily> command_families() { return family_table; }

void execute_command(Server& s, const std::string& command) {
  if (command.empty()) return;
  const ClientState& c = current_client(s);
  const bool net = starts(command, "NET:");
  // Class NONE reads the status and may log on; nothing else.
  if (c.user_class == "NONE" && !net) {
    set_status(s, Status::privilege_class_none);
    return;
  }
  // A write-protected mounted image, a Zip-Code set or an archive takes no change.
  // (Block writes keep their own answer: they go to the image's sectors.)
  const bool changes_files =
      !net && command[0] != 'U' && (writes_files(command) || command[0] == 'N' || command[0] == 'V');
  if (changes_files) {
    restore_client_place(s);
    if (refuse_volume_write(s, client_directory_path(s))) return;
  }
  if (c.user_class == "VISITOR") {
    if (net && !s.settings.allow_visitor_logons) return;
    if (writes_files(command)) {
      set_status(s, Status::privilege_02_00);
      return;
    }
  }
  restore_client_place(s);
  dispatch(s, command);
  // A scratch, rename, copy or lock in a mounted image's work directory changes the image.
  if (changes_files && command[0] != 'N' && command[0] != 'V') {
    restore_client_place(s);
    write_volume_changes(s, client_directory_path(s));
  }
}

namespace {

// How many bytes of the buffer a "P" command takes (0: not complete yet), and
// how many of them are its parameters. A CR in place of the record's high byte
// or of the offset ends the command (the short forms), unless a second CR
// follows the offset: then the first is the offset 13 and the second its end.
struct RecordCommand {
  size_t taken = 0;
  size_t length = 0;
};

RecordCommand frame_record_command(const std::string& buffer, CommandEnd end) {
  constexpr size_t high_byte = 3, offset_byte = 4;
  for (size_t i = high_byte; i <= offset_byte; ++i) {
    if (buffer.size() <= i) return end == CommandEnd::complete ? RecordCommand{buffer.size(), buffer.size()}
                                                               : RecordCommand{};
    if (buffer[i] != '\r') continue;
    if (i == high_byte) return {i + 1, i};
    if (buffer.size() == i + 1) return end == CommandEnd::complete ? RecordCommand{i + 1, i} : RecordCommand{};
    if (buffer[i + 1] != '\r') return {i + 1, i};
    return {i + 2, record_position_size};
  }
  const bool own_cr = buffer.size() > record_position_size && buffer[record_position_size] == '\r';
  return {record_position_size + (own_cr ? 1 : 0), record_position_size};
}

}  // namespace

void run_command(Server& s, CommandEnd end) {
  std::string& buffer = current_client(s).command_buffer;
  std::string command;
  size_t taken = 0;
  if (starts(buffer, "P")) {
    const RecordCommand p = frame_record_command(buffer, end);
    if (p.taken == 0) return;
    command = buffer.substr(0, p.length);
    taken = p.taken;
  } else if (!buffer.empty() && buffer.back() == '\r') {
    command = buffer.substr(0, buffer.size() - 1);
    taken = buffer.size();
  } else {
    return;
  }
  // The taken bytes are wiped, not only dropped: they may have held a logon's password.
  std::fill(buffer.begin(), buffer.begin() + static_cast<long>(taken), '\0');
  buffer.erase(0, taken);
  execute_command(s, command);
  std::fill(command.begin(), command.end(), '\0');
  draw_port_line(s);
  // What came after a "P" is the next command.
  if (!buffer.empty()) run_command(s, end);
}

}  // namespace orbix
