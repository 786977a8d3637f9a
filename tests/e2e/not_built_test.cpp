// Services not built yet, end to end: each answers as an unknown request does, so no client waits or is told of success.
// (Drop the rows of a service from here as it is built.)
#include "e2e/load_save_harness.h"

namespace orbix::e2e {
namespace {

class NotBuilt : public ServerTest {};

TEST_F(NotBuilt, RequestsAnswerWithSyntaxErrorAndAClientError) {
  start_server();
  write_file(scratch / "data", "DATA");
  const std::string data = (scratch / "data").string();
  const std::vector<std::vector<std::string>> requests = {
      {"save", "VMR;AB", data}, {"load", "VMR;AB"}};
  for (const auto& request : requests) {
    SCOPED_TRACE(request[0] + " " + request[1]);
    ProcessResult r = vc(request, {"--timeout", "5"});
    EXPECT_EQ(r.exit_code, 0) << r.output;  // answered in time
    EXPECT_EQ(error_of(r.output), 5) << r.output;
    ProcessResult s = vc({"load", "DOS STATUS", "-o", (scratch / "status.prg").string()});
    EXPECT_NE(read_file(scratch / "status.prg").find(", SYNTAX ERROR,00,00"), std::string::npos) << s.output;
  }
}

// Extended requests of the printer and memory services get the advice an
// unknown letter gets, and their final reply.
TEST_F(NotBuilt, ExtendedLettersGiveTheUnknownLetterAdvice) {
  start_server();
  for (const char* letter : {"4C", "6F"}) {  // "L", "o"
    SCOPED_TRACE(letter);
    ProcessResult r = vc({"raw", "58", letter}, {"--timeout", "3"});
    EXPECT_NE(r.output.find("FD 0D 49 20 57 4F 55 4C 44 4E 27 54"), std::string::npos) << r.output;  // I WOULDN'T
    EXPECT_NE(r.output.find("00 FE 00"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace orbix::e2e
