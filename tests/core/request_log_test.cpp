// The request log's line: its fields, the command channel's hidden name, and text from the client made harmless.
#include <gtest/gtest.h>

#include "core/request_log.h"

namespace orbix {
namespace {

RequestLogEntry entry(char kind, int secondary, const std::string& name) {
  RequestLogEntry e;
  e.time = DosDate{2026, 12, 31, 9, 5, 7};
  e.port = 2;
  e.user = "BOB";
  e.kind = kind;
  e.secondary_address = secondary;
  e.name = name;
  e.status = "00, OK,00,00";
  e.bytes = 1234;
  e.milliseconds = 56;
  return e;
}

TEST(RequestLog, LineFields) {
  struct Case {
    RequestLogEntry e;
    const char* line;
  };
  RequestLogEntry stalled = entry('S', 1, "GAME");
  stalled.problem = "client stopped";
  const Case cases[] = {
      {entry('L', 0, "HELLO"),
       "2026-12-31 09:05:07 port=2 user=\"BOB\" LOAD name=\"HELLO\" status=\"00, OK,00,00\" bytes=1234 ms=56"},
      {entry('O', 15, "NET:LOGON:BOB:SECRET"),
       "2026-12-31 09:05:07 port=2 user=\"BOB\" OPEN name=(command channel) sa=15 status=\"00, OK,00,00\" "
       "bytes=1234 ms=56"},
      {entry('O', 2, "DATA,S,R"),
       "2026-12-31 09:05:07 port=2 user=\"BOB\" OPEN name=\"DATA,S,R\" sa=2 status=\"00, OK,00,00\" bytes=1234 ms=56"},
      {entry('C', 0, ""), "2026-12-31 09:05:07 port=2 user=\"BOB\" CLOSE status=\"00, OK,00,00\" bytes=1234 ms=56"},
      {entry('L', 0, "A\"B\\C\nD\x01"),
       "2026-12-31 09:05:07 port=2 user=\"BOB\" LOAD name=\"A\\x22B\\x5CC\\x0AD\\x01\" status=\"00, OK,00,00\" "
       "bytes=1234 ms=56"},
      {stalled,
       "2026-12-31 09:05:07 port=2 user=\"BOB\" SAVE name=\"GAME\" status=\"00, OK,00,00\" bytes=1234 ms=56 "
       "dropped=\"client stopped\""},
  };
  for (const Case& c : cases) EXPECT_EQ(request_log_line(c.e), c.line);
}

}  // namespace
}  // namespace orbix
