// The request log: one line per served request (time, port, user, kind, name, status, bytes, duration).
#include "core/request_log.h"

#include <chrono>
#include <cstdio>
#include <string_view>

#include "core/server.h"

namespace orbix {

namespace {

constexpr int command_channel = 15;

const char* kind_word(char kind) {
  switch (kind) {
    case 'L': return "LOAD";
    case 'S': return "SAVE";
    case 'O': return "OPEN";
    case 'C': return "CLOSE";
    case 'B': return "BOOT";
    case 'A': return "LISTEN";
    case 'D': return "TALK";
    case 'X': return "EXTENDED";
    default: return nullptr;
  }
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Upper case as the client types it: ASCII and the shifted PETSCII letters.
char typed_upper(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  if (b >= 0xC1 && b <= 0xDA) return static_cast<char>(b - 0x80);
  return c;
}

bool byte_stream(char kind) { return kind == 'R' || kind == 'W'; }

}  // namespace

std::string request_log_line(const RequestLogEntry& e) {
  char head[64];
  std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d port=%d ", e.time.year, e.time.month, e.time.day,
                e.time.hour, e.time.minute, e.time.second, e.port);
  std::string line = head;
  line += "user=" + quoted(e.user) + " ";
  const char* word = kind_word(e.kind);
  line += word ? word : "REQUEST-" + std::to_string(static_cast<unsigned char>(e.kind));
  if (e.kind == 'O' && e.secondary_address == command_channel)
    line += " name=(command channel)";
  else if (e.kind == 'L' || e.kind == 'S' || e.kind == 'O')
    line += " name=" + quoted(e.name);
  if (e.kind == 'O') line += " sa=" + std::to_string(e.secondary_address);
  line += " status=" + quoted(e.status);
  line += " bytes=" + std::to_string(e.bytes) + " ms=" + std::to_string(e.milliseconds);
  if (!e.problem.empty()) line += " dropped=" + quoted(e.problem);
  return line;
}

std::string without_logon_secret(const std::string& name) {
  constexpr std::string_view logon = "NET:LOGON";
  std::string upper;
  for (char c : name) upper += typed_upper(c);
  const size_t at = upper.find(logon);
  if (at == std::string::npos) return name;
  return name.substr(0, at + logon.size()) + ":(secret not shown)";
}

void begin_logged_request(Server& s, int first_byte) {
  if (!s.request_log || byte_stream(static_cast<char>(first_byte))) return;
  s.request_started = s.platform.clock->monotonic();
  s.request_started_bytes = s.link_bytes;
  s.request.received_name.clear();
}

void log_request(Server& s, int first_byte, const std::string& problem) {
  const RequestValues& r = s.request;
  if (!s.request_log || byte_stream(static_cast<char>(first_byte))) return;
  const ClientState& c = current_client(s);
  RequestLogEntry e;
  e.time = s.platform.clock->now();
  e.port = s.current_port;
  e.user = c.user_name;
  e.kind = static_cast<char>(first_byte);
  e.secondary_address = r.secondary_address;
  e.name = without_logon_secret(r.received_name);
  e.status = c.status_message;
  e.bytes = s.link_bytes - s.request_started_bytes;
  e.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(s.platform.clock->monotonic() -
                                                                         s.request_started)
                       .count();
  e.problem = problem;
  const std::string line = request_log_line(e) + "\n";
  std::fwrite(line.data(), 1, line.size(), s.request_log);
  std::fflush(s.request_log);
}

void log_problem(Server& s, const std::string& text) {
  if (!s.error_log) return;
  const std::string line = "orbix: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), s.error_log);
  std::fflush(s.error_log);
}

void log_event(Server& s, const std::string& text) {
  if (!s.request_log) return;
  const DosDate d = s.platform.clock->now();
  char head[40];
  std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d ", d.year, d.month, d.day, d.hour, d.minute,
                d.second);
  const std::string line = head + text + "\n";
  std::fwrite(line.data(), 1, line.size(), s.request_log);
  std::fflush(s.request_log);
}

}  // namespace orbix
