// The request log: one line per served request (time, port, user, kind, name, status, bytes, duration).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace orbix {

struct Server;

// What one finished request leaves in the log.
struct RequestLogEntry {
  DosDate time;
  int port = 1;
  std::string user;
  char kind = 0;             // the request letter ("L", "S", "O", ...)
  int secondary_address = 0;
  std::string name;          // the name as the client sent it
  std::string status;        // the client's status text after the request
  uint64_t bytes = 0;        // bytes moved over the link, both ways
  int64_t milliseconds = 0;
  std::string problem;       // "" = served; else why the request was dropped
};

// The line of an entry (no line end). The name of a command-channel request is
// never shown (logon commands carry passwords there); text from the client is
// quoted, with quotes, backslashes and control bytes as \xNN, so that a name
// cannot forge a line of its own.
std::string request_log_line(const RequestLogEntry& e);

// A client name as the log and the console may show it: from a logon command
// ("NET:LOGON:" in any case, anywhere in the name, whatever channel it came by)
// only that command's name is kept, never the password after it.
std::string without_logon_secret(const std::string& name);

// Marks the start of the request that `first_byte` begins: its time and the
// link's byte count; the name of the last request is forgotten.
void begin_logged_request(Server& s, int first_byte);
// Writes the line of the request that just ended (`problem` "" when it was served)
// to the server's request log; nothing when there is none or the request is a
// byte of a data channel ("R", "W": one line per byte would drown the log).
void log_request(Server& s, int first_byte, const std::string& problem);
// A stall or a failed request: "orbix: TEXT" on the server's error log (standard
// error when there is no console).
void log_problem(Server& s, const std::string& text);

// A line of the request log for something that happened beside a request (a
// print job that failed): the time, then the text.
void log_event(Server& s, const std::string& text);

}  // namespace orbix
