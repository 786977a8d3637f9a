// Logon: each port's user and class, the logon dialogue on the client's screen, password logon and log-off.
#include "config/logon.h"

#include <chrono>

#include "config/messages.h"
#include "config/text_values.h"
#include "config/users.h"
#include "link/client_protocol.h"
#include "core/request_handlers.h"
#include "core/server.h"
#include "drive/status_messages.h"
#include "link/link.h"
#include "services/locks.h"

namespace orbix {

namespace {

constexpr int msg_please_wait = 1;
constexpr int msg_enter_password = 2;
constexpr int msg_welcome = 3;
constexpr int msg_invalid_id = 4;
constexpr int msg_access_provided = 5;
constexpr int msg_anonymous = 26;
constexpr int msg_enter_user_name = 98;

constexpr char cr = static_cast<char>(petscii_return);
constexpr char cyan = static_cast<char>(0x9F);
constexpr char yellow = static_cast<char>(0x9E);
constexpr uint8_t delete_key = 0x14;
constexpr auto password_settle = std::chrono::milliseconds(100);
const std::string kicked = "\\KICK";

void take_user(Server& s, const UserRecord& user) {
  ClientState& c = current_client(s);
  c.user_class = user.class_name;
  c.user_name = user.name;
}

// Waits until the monotonic clock has moved on by a tenth of a second.
void settle(Server& s) {
  Clock& clock = *s.platform.clock;
  const auto start = clock.monotonic();
  while (clock.monotonic() - start < password_settle) clock.seconds_since_midnight();
}

// One key of the password prompt: 0 is "no key yet"; -1 when the operator kicked.
// A client that leaves the prompt without a key for the idle limit is dropped, as
// is the prompt when the server is told to stop.
int password_key(Server& s) {
  Clock& clock = *s.platform.clock;
  const auto since = clock.monotonic();
  const auto limit = std::chrono::duration<double>(s.input_idle_seconds);
  for (;;) {
    link_send_byte(s, cmd_current_key);
    link_send_byte(s, key_query);
    const int c = link_poll_byte_interruptible(s);
    if (c != 0) return c;
    // The client answers at once with 0 while no key is held: look for the K here.
    if (operator_kicked(s)) return -1;
    const bool stopping = s.stop_signal && *s.stop_signal;
    if (stopping || clock.monotonic() - since > limit) throw LinkStalled();
  }
}

// Grants the default class after a failed or abandoned dialogue.
void grant_default_class(Server& s) {
  const std::string& def = s.settings.default_class;
  client_print(s, std::string(1, cr) + "*** " + def + " " + message(s, msg_access_provided) + " ***" + cr);
  current_client(s).user_class = def;
}

}  // namespace

void init_logon_state(Server& s) {
  for (int p = 1; p <= s.port_count && p <= max_ports; ++p) {
    s.clients[p].user_name = message(s, msg_anonymous);
    s.clients[p].user_class = s.settings.default_class;
  }
}

std::string read_password(Server& s) {
  std::string text;
  for (;;) {
    const int c = password_key(s);
    if (c < 0) return text;
    if (c == cr) break;
    if (c == delete_key) {
      client_print(s, std::string(1, static_cast<char>(delete_key)));
      if (!text.empty()) text.pop_back();
      continue;
    }
    client_print(s, "-");
    if (c > 0x1F) text.push_back(static_cast<char>(c));
  }
  settle(s);
  return trim_blanks(text);
}

void logon_dialogue(Server& s) {
  client_print(s, message(s, msg_please_wait) + cr);
  client_print(s, "ORBIX SERVER " + s.version + cr);
  lock_release(s);
  if (!s.settings.prompt_logon) return;
  const std::string& colour = s.request.colour_text;
  for (int attempts = 0;;) {
    client_print(s, cyan + message(s, msg_enter_user_name) + cr + colour);
    const std::string name = client_input_line(s);
    if (name == kicked) break;
    client_print(s, std::string(1, cyan) + cr + message(s, msg_enter_password) + cr + colour);
    std::string password = read_password(s);
    client_print(s, std::string(1, cyan));
    const int found = find_user(s, &name, password);
    password.assign(password.size(), '\0');
    if (found >= 0) {
      take_user(s, s.user_table[static_cast<size_t>(found)]);
      ClientState& c = current_client(s);
      client_print(s, std::string(1, cr) + yellow + message(s, msg_welcome) + " " + upper_case(c.user_name));
      send_network_status_page(s);
      if (c.user_class == "MASTER") send_user_list_page(s);
      return;
    }
    if (++attempts >= max_logon_attempts) break;
    client_print(s, std::string(1, cr) + message(s, msg_invalid_id) + cr);
  }
  grant_default_class(s);
}

void password_logon(Server& s, const std::string& text) {
  const int found = find_user(s, nullptr, text);
  if (found >= 0) {
    take_user(s, s.user_table[static_cast<size_t>(found)]);
    set_status(s, Status::welcome);
    return;
  }
  ClientState& c = current_client(s);
  c.user_class = s.settings.default_class;
  c.user_name = message(s, msg_anonymous);
  set_status(s, Status::privilege_logon);
}

void logoff(Server& s) {
  ClientState& c = current_client(s);
  c.user_name = message(s, msg_anonymous);
  c.user_class = s.settings.default_class;
  set_status(s, Status::goodbye);
}

}  // namespace orbix
