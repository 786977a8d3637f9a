// The command channel's "NET:" commands: logon, logoff, default user, file and client classes.
#include "config/net_commands.h"

#include <string>
#include <string_view>

#include "config/logon.h"
#include "config/users.h"
#include "core/server.h"
#include "storage/host_gate.h"
#include "drive/file_names.h"
#include "drive/status_messages.h"
#include "storage/file_info_cache.h"
#include "storage/file_search.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr std::string_view net_prefix = "NET:";
constexpr int class_file_number = 1;

// "FILECLASS:" class "," name: the class name begins the text; the file name
// follows it and one separator.
void file_class(Server& s, const std::string& text) {
  int level = -1;
  size_t name_at = 0;
  for (const std::string& name : s.class_names) {
    if (!name.empty() && text.starts_with(name)) {
      level = user_class_level(name);
      name_at = name.size() + 1;
      break;
    }
  }
  if (level < 0) {
    set_status(s, Status::class_syntax);
    return;
  }
  RequestValues& r = s.request;
  r.request_name = name_at < text.size() ? text.substr(name_at) : std::string{};
  parse_file_name(s);
  resolve_name(s);
  if (r.resolved_name.empty()) {
    set_status(s, Status::file_not_found);
    return;
  }
  Dos& dos = *s.platform.dos;
  dos.close_file(class_file_number);
  bool written = false;
  if (dos.open_file(class_file_number, r.resolved_name, OpenMode::binary)) {
    if (read_orb_header(dos, class_file_number)) written = write_orb_class(dos, class_file_number, static_cast<uint8_t>(level));
    dos.close_file(class_file_number);
  }
  if (!written) {
    set_status(s, Status::not_orbix_file);
    return;
  }
  forget_file(s, r.resolved_name);
  set_status(s, Status::options_set);
}

// "CLASS:" d "," class: client d takes the class from the third character on.
void client_class(Server& s, const std::string& text) {
  const int port = text.empty() ? 0 : text[0] - '0';
  if (port < 1 || port > s.port_count || port > max_ports) {
    set_status(s, Status::class_syntax);
    return;
  }
  s.clients[port].user_class = text.size() > 2 ? text.substr(2) : std::string{};
}

}  // namespace

void net_command(Server& s, const std::string& command) {
  if (!command.starts_with(net_prefix)) return;
  const ClientState& c = current_client(s);
  if (c.user_class == "VISITOR" && !s.settings.allow_visitor_logons) return;
  std::string sub = command.substr(net_prefix.size());
  auto rest = [&](std::string_view key) { return sub.substr(key.size()); };

  if (sub.starts_with("LOGON:")) {
    if (c.user_class == "NONE") return;
    std::string text = rest("LOGON:");
    if (!text.empty() && text.back() == '\r') text.pop_back();
    password_logon(s, text);
    text.assign(text.size(), '\0');
    sub.assign(sub.size(), '\0');
    return;
  }
  if (sub.starts_with("LOGOFF")) {
    logoff(s);
    return;
  }
  if (c.user_class != "MASTER") return;
  if (sub.starts_with("DEFUSER:")) {
    // The class is kept in the configuration file: a text that would break its
    // line is refused and nothing changes.
    std::string text = rest("DEFUSER:");
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (!is_storable_value(text)) return set_status(s, Status::syntax_error);
    s.settings.default_class = text;
    set_status(s, Status::options_set);
  } else if (sub.starts_with("FILECLASS:")) {
    file_class(s, rest("FILECLASS:"));
  } else if (sub.starts_with("CLASS:")) {
    client_class(s, rest("CLASS:"));
  }
}

}  // namespace orbix
