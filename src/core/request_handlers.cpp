// Request handlers served as a drive with no channel open and no optional service configured.
#include "core/request_handlers.h"

#include "core/server.h"
#include "drive/status_messages.h"
#include "link/link.h"

namespace orbix {

namespace {

constexpr int star = 42;                  // "*": the client is ready for its byte
constexpr uint8_t no_channel_byte = 199;  // the answer to a read without a talk channel
constexpr uint8_t no_channel_flag = 66;

}  // namespace

// OPEN: the request ends with its final reply and client error 0.
void open_channel(Server&) {}

// CLOSE of a logical file the server does not hold: nothing to do.
void close_channel(Server&) {}

// LISTEN to a logical file that is not open changes nothing.
void listen(Server&) {}

// TALK to a logical file that is not open.
void talk(Server& s) { set_status(s, Status::no_channel_tight); }

// "R": the client sends bytes up to "*", then gets a data byte and a flag byte.
void read_byte(Server& s) {
  for (;;) {
    const int b = link_poll_byte(s);
    if (b < 0) return;
    if (b == star) break;
  }
  set_status(s, Status::no_channel);
  link_send_byte(s, no_channel_byte);
  link_send_byte(s, no_channel_flag);
}

// "W": the data byte is always taken; without a listen channel it is dropped.
void write_byte(Server& s) {
  link_receive_byte(s);
  set_status(s, Status::no_channel);
}

void run_monitor(Server&) {}
void run_browser(Server&) {}
void system_options_page(Server&) {}
void send_network_status_page(Server&) {}
void send_user_list_page(Server&) {}
void logon_dialogue(Server&) {}
void extended_drive_request(Server&, char) {}

}  // namespace orbix
