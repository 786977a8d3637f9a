// The boot request: the client's empty program, home drive and directory, logon, and its start-up program.
#include "core/startup_sequence.h"

#include "config/messages.h"
#include "link/client_protocol.h"
#include "core/request_handlers.h"
#include "core/server.h"
#include "link/transfer.h"
#include "storage/file_search.h"

namespace orbix {

namespace {

constexpr int msg_startup = 7;           // "STARTUP"
constexpr int msg_startup_sequence = 8;  // "STARTUP SEQUENCE"

// The start-up program is loaded as a file: the name flags of an earlier request
// (a path query ",PATH" would turn the load into the path pseudo-file) are cleared.
bool find_startup_file(Server& s) {
  resolve_name(s);
  if (s.request.resolved_name.empty()) return false;
  s.request.auto_run = true;
  s.request.directory_flag = false;
  s.request.path_flag = false;
  return true;
}

}  // namespace

void run_startup_sequence(Server& s) {
  RequestValues& r = s.request;
  ClientState& c = current_client(s);
  const MachineDefinition& m = client_machine(s);

  client_poke(s, m.x_return, 1);
  client_poke(s, m.y_return, static_cast<uint8_t>(8 + 20 * (r.client_in_c128_mode ? 1 : 0)));
  if (!r.client_in_c128_mode) {
    // The end pointer := start + 2, with the carry into the high byte.
    const int start = client_peek(s, 43) + 256 * client_peek(s, 44);
    const int end = (start + 2) & 0xFFFF;
    client_poke(s, 45, static_cast<uint8_t>(end & 0xFF));
    client_poke(s, 46, static_cast<uint8_t>(end >> 8));
  }

  // The home drive and the server directory become the client's own place.
  Dos& dos = *s.platform.dos;
  if (!s.home_directory.empty()) {
    const int drive = s.home_directory[0] - 'A';
    if (dos.set_current_drive(drive)) c.current_drive = drive;
  }
  c.partition_name.clear();
  if (dos.change_directory(s.server_directory)) c.current_directory = s.server_directory;

  logon_dialogue(s);
  client_print(s, r.colour_text);

  r.request_type = "PRG";
  r.request_name = message(s, msg_startup) + number_text(s.current_port);
  if (find_startup_file(s)) {
    load_dispatch(s);
    return;
  }
  r.request_name = message(s, msg_startup_sequence);
  if (find_startup_file(s)) {
    r.secondary_address = 0;
    load_dispatch(s);
  }
}

}  // namespace orbix
