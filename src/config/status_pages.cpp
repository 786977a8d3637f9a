// The status pages a client loads by name (system options, network status, user list) and the console's user rows.
#include "config/status_pages.h"

#include <string>

#include "config/messages.h"
#include "config/text_values.h"
#include "link/client_protocol.h"
#include "console/console_lines.h"
#include "core/request_handlers.h"
#include "core/server.h"
#include "link/transfer.h"

namespace orbix {

namespace {

constexpr int msg_compiling_network_stats = 63;
constexpr int msg_user_number = 65;
constexpr int msg_user_name = 66;
constexpr int msg_privilege_level = 67;
constexpr int msg_sending_options = 70;
constexpr int msg_burst_enabled = 71;
constexpr int msg_burst_disabled = 72;
constexpr int msg_percentage_enabled = 73;
constexpr int msg_address_enabled = 74;
constexpr int msg_compiling_user_stats = 97;
constexpr int msg_prompting_enabled = 105;

constexpr char cr = static_cast<char>(petscii_return);
constexpr char light_blue = static_cast<char>(0x9A);
constexpr char horizontal_line = static_cast<char>(0xC3);
constexpr char vertical_line = static_cast<char>(0xC2);
constexpr char t_junction = static_cast<char>(0xB2);
constexpr size_t page_width = 40;
constexpr size_t name_width = 31;
constexpr size_t class_width = 8;

std::string line_of(size_t n) { return std::string(n, horizontal_line); }

std::string title(const Server& s) { return "ORBIX " + s.version; }

// `text` padded with blanks or cut to `width` characters.
std::string fitted(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

}  // namespace

std::string user_list_row(const Server& s, int port) {
  const ClientState& c = s.clients[port];
  return upper_case(fitted(c.user_name, name_width)) + vertical_line + fitted(c.user_class, class_width);
}

std::string user_status_row(const Server& s, int port) {
  const ClientState& c = s.clients[port];
  return "User name: " + fitted(c.user_name, 34) + "    Class: " + fitted(c.user_class, 7);
}

void system_options_page(Server& s) {
  const ServerSettings& st = s.settings;
  show_operation(s, message(s, msg_sending_options));
  client_print(s, std::string(1, cr));
  client_print(s, title(s) + cr);
  client_print(s, message(s, st.burst_loading ? msg_burst_enabled : msg_burst_disabled) + cr);
  if (st.percentage_display) client_print(s, message(s, msg_percentage_enabled) + cr);
  if (st.address_display) client_print(s, message(s, msg_address_enabled) + cr);
  if (st.prompt_logon) client_print(s, message(s, msg_prompting_enabled) + cr);
  client_print(s, std::string(1, cr));
}

void send_network_status_page(Server& s) {
  const ClientState& c = current_client(s);
  const std::string& colour = s.request.colour_text;
  show_operation(s, message(s, msg_compiling_network_stats));
  client_print(s, colour + cr + line_of(page_width));
  client_print(s, light_blue + title(s));
  client_print(s, cr + message(s, msg_user_number) + ":" + number_text(s.current_port));
  client_print(s, cr + message(s, msg_user_name) + ":" + upper_case(c.user_name));
  client_print(s, cr + message(s, msg_privilege_level) + ":" + c.user_class);
  client_print(s, colour + cr + line_of(page_width));
}

void send_user_list_page(Server& s) {
  show_operation(s, message(s, msg_compiling_user_stats));
  client_print(s, cr + s.request.colour_text + title(s) + cr);
  client_print(s, fitted("USER NAME", 32) + fitted("CLASS", class_width));
  client_print(s, line_of(name_width) + t_junction + line_of(class_width));
  for (int p = 1; p <= s.port_count && p <= max_ports; ++p) client_print(s, user_list_row(s, p));
}

}  // namespace orbix
