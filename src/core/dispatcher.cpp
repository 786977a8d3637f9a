// The request dispatcher: reads a request's header, identifies the client and hands the request on.
#include "core/dispatcher.h"

#include <cstdio>
#include <string>

#include "config/machine_definitions.h"
#include "config/messages.h"
#include "console/console.h"
#include "link/client_protocol.h"
#include "console/console_lines.h"
#include "core/request_handlers.h"
#include "core/server.h"
#include "core/startup_sequence.h"
#include "drive/channels.h"
#include "drive/file_names.h"
#include "drive/status_messages.h"
#include "link/link.h"
#include "link/transfer.h"

namespace orbix {

namespace {

// Message numbers of the console texts.
constexpr int msg_responding = 52;    // "Responding to Service Call..."
constexpr int msg_analysing = 53;     // "Analysing Request"
constexpr int msg_saving = 54;
constexpr int msg_loading = 55;
constexpr int msg_opening = 56;
constexpr int msg_closing = 57;
constexpr int msg_auto_loading = 58;
constexpr int msg_system_options = 38;
constexpr int msg_network_status = 39;
constexpr int msg_user_status = 40;

constexpr size_t max_request_name = 128;
constexpr uint16_t cd_controller_ports[2] = {0x340, 0x300};
constexpr uint8_t cd_play_command[7] = {0xC0, 0x03, 0x00, 0x00, 0x74, 0x74, 0x74};

bool is_file_request(char kind) { return kind == 'S' || kind == 'L' || kind == 'O' || kind == 'B'; }

// A file to be written or opened whose name holds a zero byte: no file gets such
// a name (every text the client prints ends at that byte). Record transfers
// carry binary values and are not names.
bool names_with_zero_byte(const RequestValues& r) {
  return (r.request_kind == 'S' || r.request_kind == 'O') && !is_record_transfer_name(r.request_name) &&
         r.request_name.find('\0') != std::string::npos;
}

std::string client_label(Server& s) {
  const ClientState& c = current_client(s);
  return c.user_class + " " + c.user_name;
}

// Every request starts in the client's own PC directory and drive, whatever a
// path in an earlier request (of any client) walked to. A directory or drive
// that can no longer be entered sends the client back to the server directory,
// with "74, DRIVE NOT READY,00,00" once.
void restore_client_place(Server& s) {
  ClientState& c = current_client(s);
  Dos& dos = *s.platform.dos;
  const bool entered = dos.set_current_drive(c.current_drive) &&
                       (c.current_directory.empty() || dos.change_directory(c.current_directory));
  if (entered) return;
  if (!s.home_directory.empty()) dos.set_current_drive(s.home_directory[0] - 'A');
  if (!dos.change_directory(s.server_directory)) dos.change_directory("\\");
  c.current_drive = dos.current_drive();
  c.current_directory = dos.current_directory();
  c.partition_name.clear();
  set_status(s, Status::drive_not_ready);
}

void receive_name(Server& s) {
  RequestValues& r = s.request;
  const int n = link_receive_byte(s);
  std::string name;
  for (int i = 0; i < n; ++i) name.push_back(static_cast<char>(link_receive_byte(s)));
  r.request_name = name;
  r.received_name = name;
  if ((r.request_kind == 'S' || r.request_kind == 'L') && !name.starts_with("VMR")) {
    show_operation(s, message(s, msg_analysing));
    show_client_label(s, client_label(s));
  }
  if (name.size() > max_request_name) r.request_name = "";
  r.secondary_address = link_receive_byte(s);
}

void identify_machine(Server& s) {
  const int type = identify_client(s);
  s.request.client_in_c128_mode = type == client_type_c128;
  const int slot = find_machine_definition(s, type);
  if (slot != 0) {
    current_client(s).machine = slot;
    current_client(s).colour_text = s.machines.slots[slot].colour_text;
    s.request.colour_text = current_client(s).colour_text;
  }
}

void show_request_status(Server& s) {
  const RequestValues& r = s.request;
  switch (r.request_kind) {
    case 'L':
    case 'S':
      if (is_record_transfer_name(r.request_name))
        show_status(s, "Answering VMR ");
      else
        show_status(s, message(s, r.request_kind == 'L' ? msg_loading : msg_saving) + " " + r.request_name);
      break;
    case 'O': show_status(s, message(s, msg_opening)); break;
    case 'C': show_status(s, message(s, msg_closing)); break;
    case 'B': show_status(s, message(s, msg_auto_loading) + " "); break;
    default: break;
  }
}

void send_time(Server& s) {
  const DosDate d = s.platform.clock->now();
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d %02d-%02d-%04d %d", d.hour, d.minute, d.second, d.month,
                d.day, d.year, s.country_code);
  link_send_string(s, text);
  link_send_byte(s, 0x00);
}

// The advice text and the final reply for an extended request with a letter the
// server does not serve.
void answer_unknown_extended(Server& s) {
  const std::string cr(1, static_cast<char>(petscii_return));
  client_print(s, cr + "I WOULDN'T DO THAT IF I WERE YOU!");
  client_print(s, cr + "CONSULT THE ORBIX SOFTWARE");
  client_print(s, cr + "DEVELOPERS KIT FOR MORE INFORMATION");
  client_print(s, cr);
  link_send_byte(s, cmd_reply);
  link_send_byte(s, 0x00);
}

void serve_extended(Server& s) {
  const char letter = static_cast<char>(link_receive_byte(s));
  switch (letter) {
    case 'I': transfer_client_program(s); break;
    case 'T': send_time(s); break;
    case 'D': case 'S': case 'B': case 'A': case 'V': case 'P': case 'R': case 'W':
      extended_drive_request(s, letter);
      break;
    case 'L': case 'O': case 'o':
      extended_service_request(s, letter);
      break;
    default: answer_unknown_extended(s); break;
  }
}

void finish_page(Server& s) {
  s.request.program_pointer = client_basic_end(s) + 2;
  finish_load(s);
}

void serve(Server& s) {
  RequestValues& r = s.request;
  show_request_status(s);
  switch (r.request_kind) {
    case 'L': load_dispatch(s); break;
    case 'S': save_file(s); break;
    case 'O': open_channel(s); break;
    case 'C': close_channel(s); break;
    case 'B':
      close_all_channels(s);  // a client that starts again holds no channel of its last run
      run_startup_sequence(s);
      break;
    case 'A': listen(s); break;
    case 'D': talk(s); break;
    case 'X': serve_extended(s); break;
    default: break;  // "Z" and unknown letters: nothing
  }
}

}  // namespace

void load_dispatch(Server& s) {
  RequestValues& r = s.request;
  ClientState& c = current_client(s);
  const std::string& name = r.request_name;

  notify_searching(s);
  client_poke(s, client_machine(s).status_byte, 0);
  if (r.client_error != 0) return;

  if (is_record_transfer_name(name)) {
    virtual_memory_read(s);
    return_end_address(s, client_basic_end(s));
    return;
  }
  if (name == "PLAYCD") {
    for (uint16_t port : cd_controller_ports)
      for (uint8_t b : cd_play_command) s.platform.ports->io_out(port, b);
    return;
  }
  if (name == "MON") {
    if (c.user_class == "MASTER" || c.user_class == "HIGH") {
      run_monitor(s);
      if (!r.reply_suppressed) return_end_address(s, client_basic_end(s));
    } else {
      set_status(s, Status::privilege_03_01);
    }
    return;
  }
  if (name == "BROWSER") {
    if (c.user_class != "NONE") {
      run_browser(s);
      if (!r.reply_suppressed) return_end_address(s, client_basic_end(s));
    } else {
      set_status(s, Status::privilege_03_02);
    }
    return;
  }
  if (c.user_class == "NONE") {
    set_status(s, Status::privilege_04_00);
    return;
  }
  if (name == message(s, msg_system_options)) {
    system_options_page(s);
    finish_page(s);
    return;
  }
  if (name.starts_with("ORBIX.") && c.user_class != "MASTER") {
    set_status(s, Status::privilege_user_file);
    return;
  }
  if (name == message(s, msg_network_status)) {
    if (c.user_class == "VISITOR" && !s.settings.allow_visitor_logons) {
      set_status(s, Status::privilege_03_02);
    } else {
      send_network_status_page(s);
      finish_page(s);
    }
    return;
  }
  if (name == message(s, msg_user_status)) {
    if (c.user_class != "MASTER") {
      set_status(s, Status::privilege_fixed_03_03);
    } else {
      send_user_list_page(s);
      finish_page(s);
    }
    return;
  }
  load_file(s);
}

void serve_byte_stream(Server& s, int byte) {
  if (byte == 'R')
    read_byte(s);
  else if (byte == 'W')
    write_byte(s);
}

void serve_request(Server& s, int first_byte) {
  if (first_byte == 'R' || first_byte == 'W') {
    serve_byte_stream(s, first_byte);
    return;
  }
  RequestValues& r = s.request;
  r.client_error = 0;
  // The values that steer the reply belong to one request of one client.
  r.auto_run = false;
  r.reply_suppressed = false;
  r.colour_text = current_client(s).colour_text;
  r.request_kind = static_cast<char>(first_byte);
  s.last_request_kind = r.request_kind;
  restore_client_place(s);

  try {
    switch (r.request_kind) {
      case 'S':
      case 'L':
        show_status(s, message(s, msg_responding));
        receive_name(s);
        break;
      case 'O':
      case 'B':
        show_status(s, message(s, msg_responding));
        show_operation(s, message(s, msg_analysing));
        show_client_label(s, client_label(s));
        receive_name(s);
        break;
      case 'A':
      case 'D':
      case 'Z':
      case 'C':
        r.channel_byte = link_receive_byte(s);
        break;
      default: break;
    }
    bool refused = false;
    if (is_file_request(r.request_kind)) {
      identify_machine(s);
      const bool command_channel = r.request_kind == 'O' && r.secondary_address == 15;
      refused = !command_channel && names_with_zero_byte(r);
      if (refused) r.client_error = 7;
      if (r.request_kind != 'B' && !command_channel && !refused) {
        if (r.request_name == "_") r.request_name = "..";
        parse_file_name(s);
      }
    }
    if (!refused) serve(s);
  } catch (...) {
    // A client that stopped in mid-exchange: nothing of the request stays open.
    s.platform.dos->close_file(1);
    r.auto_run = false;
    throw;
  }

  if (!is_file_request(r.request_kind)) return;
  if (r.reply_suppressed)
    r.reply_suppressed = false;
  else
    send_reply(s, r.client_error);
  if (r.request_kind != 'O') reset_power_on_status(s);
  draw_port_line(s);
  if (r.request_kind == 'L') show_load_speed(s);  // the speed the load just measured
}

}  // namespace orbix
