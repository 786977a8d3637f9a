// The request dispatcher on the wire: headers, identification, the LOAD dispatch chain, boot, extended requests.
#include <gtest/gtest.h>

#include "config/messages.h"
#include "core/dispatcher.h"
#include "link/link.h"
#include "vclient/wire_fixture.h"

namespace orbix {
namespace {

using testing_wire::bytes_of;
using testing_wire::concat;
using testing_wire::WireFixture;
using Bytes = std::vector<uint8_t>;

Bytes name_header(const std::string& name, uint8_t secondary) {
  return concat({{static_cast<uint8_t>(name.size())}, bytes_of(name), {secondary}});
}

Bytes print(const std::string& text) { return concat({{0xFD}, bytes_of(text), {0x00}}); }

struct DispatchFixture : WireFixture {
  DispatchFixture() {
    peer->expect(vc::Expect::commands);
    s.clients[1].status_message = "00, OK,00,00";
  }
  // Serves a request whose first byte the service loop already received.
  void serve(char kind, const Bytes& rest, vc::Expect expect = vc::Expect::commands) {
    peer->expect(expect);
    peer->send(rest);
    serve_request(s, kind);
  }
};

TEST(Dispatcher, ZRequestTakesOneByteAndAnswersNothing) {
  DispatchFixture f;
  f.serve('Z', {7});
  EXPECT_EQ(f.s.request.channel_byte, 7);
  EXPECT_EQ(f.s.last_request_kind, 'Z');
  EXPECT_TRUE(f.sent().empty());
}

TEST(Dispatcher, UnknownLetterIsRememberedAndIgnored) {
  DispatchFixture f;
  f.serve('Q', {});
  EXPECT_EQ(f.s.last_request_kind, 'Q');
  EXPECT_TRUE(f.sent().empty());
}

TEST(Dispatcher, ByteStreamsWithoutChannelsAnswerNoChannel) {
  DispatchFixture f;
  f.s.last_request_kind = 'L';
  f.serve('R', {'*'}, vc::Expect::stream_answer);
  EXPECT_EQ(f.sent(), (Bytes{199, 66}));
  EXPECT_EQ(f.s.clients[1].status_message, "70, NO CHANNEL,00,00");
  f.serve('W', {0x41});
  EXPECT_EQ(f.sent().size(), 2u);
  EXPECT_EQ(f.s.last_request_kind, 'L');
}

TEST(Dispatcher, EveryRequestStartsInTheClientsOwnDirectory) {
  DispatchFixture f;
  f.s.clients[1].current_directory = "\\ORBIX";
  f.dos->change_directory("\\");
  f.serve('Z', {1});
  EXPECT_EQ(f.dos->current_directory(), "\\ORBIX");
}

TEST(Dispatcher, BootPreparesAnEmptyProgramAndRepliesEvenWithoutAStartupFile) {
  DispatchFixture f;
  f.s.clients[1].status_message = "73, ORBIX V1.82.62N BETA QM40(TM),00,00";
  f.s.clients[1].current_directory = "\\";
  f.machine.memory[43] = 0x01;
  f.machine.memory[44] = 0x08;
  f.serve('B', name_header("", 0));
  const Bytes expected = concat({
      {0xF7},
      {0xFF, 0x01, 0x02, 0xC3, 0x00, 0x01},
      {0xFF, 0x01, 0x02, 0xC4, 0x00, 0x08},
      {0xFF, 0x02, 0x02, 43, 0x00, 0x00},
      {0xFF, 0x02, 0x02, 44, 0x00, 0x00},
      {0xFF, 0x01, 0x02, 45, 0x00, 0x03},
      {0xFF, 0x01, 0x02, 46, 0x00, 0x08},
      // The greeting: logon prompting is off, so nothing else is asked.
      print("PLEASE WAIT...\r"),
      print("ORBIX SERVER V1.82.62N BETA\r"),
      print("\x05"),
      {0xFE, 0x00},
  });
  EXPECT_EQ(f.sent(), expected);
  EXPECT_EQ(f.s.clients[1].machine, 1);
  EXPECT_EQ(f.s.clients[1].current_directory, "\\ORBIX");
  EXPECT_EQ(f.s.clients[1].status_message, "00, OK,00,00");
  EXPECT_EQ(vc::basic_end(f.machine), 0x0803);
}

// The request values are shared by all requests: a path query (",PATH") just
// before must not turn the start-up program into the path pseudo-file.
TEST(Dispatcher, BootLoadsTheStartupProgramWhateverTheRequestBeforeAsked) {
  DispatchFixture f;
  const Bytes program{0x0B, 0x08, 0x0A, 0x00, 0x99, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00};
  std::copy(program.begin(), program.end(), f.machine.memory.begin() + 0x0801);
  vc::poke_word(f.machine, f.machine.layout.save_start, 0x0801);
  vc::poke_word(f.machine, f.machine.layout.save_end, static_cast<uint16_t>(0x0801 + program.size() - 1));
  f.s.clients[1].current_directory = "\\ORBIX";
  f.s.clients[1].user_class = "MASTER";  // only MASTER saves into the server's directory
  f.serve('S', name_header("STARTUP 1", 1));
  ASSERT_EQ(f.s.request.client_error, 0);
  f.s.clients[1].user_class = "HIGH";
  f.serve('L', name_header("X,PATH", 0));
  ASSERT_TRUE(f.s.request.path_flag);
  std::fill(f.machine.memory.begin() + 0x0801, f.machine.memory.begin() + 0x0900, 0);
  f.serve('B', name_header("", 0));
  EXPECT_TRUE(std::equal(program.begin(), program.end(), f.machine.memory.begin() + 0x0801));
  EXPECT_EQ(std::string(f.machine.memory.begin() + 0x277, f.machine.memory.begin() + 0x27C), "RUN:\r");
}

TEST(Dispatcher, BootOfAC128LeavesItsBasicPointersAlone) {
  DispatchFixture f;
  f.machine = vc::power_on(vc::MachineKind::c128);
  f.serve('B', name_header("", 0));
  EXPECT_TRUE(f.s.request.client_in_c128_mode);
  EXPECT_EQ(f.machine.memory[0xC4], 28);
  EXPECT_EQ(f.sent().back(), 0x00);
  EXPECT_EQ(f.s.clients[1].machine, 2);
}

TEST(Dispatcher, UnmatchedIdentificationKeepsThePreviousMachine) {
  DispatchFixture f;
  f.identify();
  f.machine.layout.type_code = 99;
  f.serve('O', name_header("X", 15));
  EXPECT_EQ(f.s.clients[1].machine, 1);
  EXPECT_FALSE(f.s.request.client_in_c128_mode);
}

TEST(Dispatcher, CommandChannelNamesAreNotParsedAndLongNamesAreDropped) {
  DispatchFixture f;
  f.serve('O', name_header("_", 15));
  EXPECT_EQ(f.s.request.request_name, "_");
  // Identification, the client's file tables, then the final reply.
  const Bytes sent = f.sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), 0xF7);
  EXPECT_EQ(Bytes(sent.end() - 2, sent.end()), (Bytes{0xFE, 0x00}));
  f.serve('O', name_header(std::string(130, 'A'), 15));
  EXPECT_EQ(f.s.request.request_name, "");
  EXPECT_EQ(f.s.request.secondary_address, 15);
}

// The values that steer a reply (reply suppression, auto-run, colour) are the
// request's own: what an earlier request left does not reach the next one.
TEST(Dispatcher, ReplyValuesOfAnEarlierRequestAreForgotten) {
  DispatchFixture f;
  f.s.request.reply_suppressed = true;
  f.serve('L', name_header("NOPE", 0));
  const Bytes sent = f.sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(Bytes(sent.end() - 2, sent.end()), (Bytes{0xFE, 0x04}));  // not found, and told so

  f.s.request.auto_run = true;  // a start-up program that was refused
  f.serve('L', name_header("DIR", 0));
  EXPECT_EQ(f.machine.memory[f.machine.layout.key_count], 0);
  EXPECT_EQ(f.s.request.client_error, 0);
}

// A program that ends at $FFFF loads whole, and nothing is written past the top
// of memory: no byte of the block and no end marker wraps round to $0000.
TEST(Dispatcher, AProgramEndingAtTheTopOfMemoryWritesNothingPastIt) {
  DispatchFixture f;
  Bytes file{0x00, 0xFF};
  for (int i = 0; i < 256; ++i) file.push_back(static_cast<uint8_t>(i ^ 0x5A));
  f.write_host_file("TOP.BIN", file);
  for (uint16_t a = 0; a < 4; ++a) f.machine.memory[a] = static_cast<uint8_t>(0xE0 + a);
  f.serve('L', name_header("TOP.BIN", 1));
  EXPECT_EQ(f.s.request.client_error, 0);
  EXPECT_TRUE(std::equal(file.begin() + 2, file.end(), f.machine.memory.begin() + 0xFF00));
  for (uint16_t a = 0; a < 4; ++a) EXPECT_EQ(f.machine.memory[a], 0xE0 + a) << a;
  // The end it is told is the address after the last byte: past $FFFF that is $0000.
  EXPECT_EQ(f.machine.memory[0xC3] | (f.machine.memory[0xC4] << 8), 0x0000);
}

// Before a machine definition matched, every location of the client is unknown:
// nothing is written to (or read from) address 0 and 1, the processor's port.
TEST(Dispatcher, AnUnidentifiedClientGetsNoMemoryCommandsAtAddressZero) {
  DispatchFixture f;
  f.machine.layout.type_code = 99;
  f.machine.memory[0] = 0x2F;
  f.machine.memory[1] = 0x37;
  const size_t before = f.sent().size();
  f.serve('B', name_header("", 0));
  f.serve('L', name_header("NOPE", 0));
  f.serve('L', name_header("DIR", 0));
  EXPECT_EQ(f.s.clients[1].machine, 0);
  EXPECT_EQ(f.machine.memory[0], 0x2F);
  EXPECT_EQ(f.machine.memory[1], 0x37);
  const Bytes sent = f.sent(before);
  for (size_t i = 0; i + 4 < sent.size(); ++i) {
    const bool memory_command = sent[i] == 0xFF && (sent[i + 1] == 0x01 || sent[i + 1] == 0x02);
    EXPECT_FALSE(memory_command && sent[i + 3] < 2 && sent[i + 4] == 0) << "at byte " << i;
  }
}

TEST(Dispatcher, ExtendedRequestWithAnUnknownLetterGivesAdvice) {
  DispatchFixture f;
  f.serve('X', {'Q'});
  EXPECT_EQ(f.sent(), concat({print("\rI WOULDN'T DO THAT IF I WERE YOU!"), print("\rCONSULT THE ORBIX SOFTWARE"),
                              print("\rDEVELOPERS KIT FOR MORE INFORMATION"), print("\r"), {0xFE, 0x00}}));
  EXPECT_EQ(f.s.clients[1].status_message, "00, OK,00,00");
}

TEST(Dispatcher, ExtendedTimeRequest) {
  DispatchFixture f;
  f.clock.date = DosDate{2026, 3, 7, 9, 5, 1};
  f.s.country_code = 49;
  f.serve('X', {'T'});
  EXPECT_EQ(f.sent(), concat({bytes_of("09:05:01 03-07-2026 49"), {0x00}}));
}

TEST(Dispatcher, PlayCdWritesTheCommandToBothControllerPorts) {
  DispatchFixture f;
  f.serve('L', name_header("PLAYCD", 0));
  const Bytes command{0xC0, 0x03, 0x00, 0x00, 0x74, 0x74, 0x74};
  ASSERT_EQ(f.ports.io_writes.size(), 14u);
  for (size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(f.ports.io_writes[i].first, i < 7 ? 0x340 : 0x300);
    EXPECT_EQ(f.ports.io_writes[i].second, command[i % 7]);
  }
  EXPECT_EQ(f.sent().back(), 0x00);
}

struct PrivilegeCase {
  const char* name;
  const char* user_class;
  const char* request;
  bool visitors_allowed;
  const char* status;  // "" = the request was served
};

void PrintTo(const PrivilegeCase& c, std::ostream* os) { *os << c.name; }

class LoadPrivileges : public ::testing::TestWithParam<PrivilegeCase> {};

TEST_P(LoadPrivileges, RefusalsSetTheStatusAndStillReplyWithoutError) {
  const PrivilegeCase& c = GetParam();
  DispatchFixture f;
  f.s.clients[1].user_class = c.user_class;
  f.s.settings.allow_visitor_logons = c.visitors_allowed;
  // A monitor or browser that is served is ended by the client's keys.
  const std::string keys = std::string(c.request) == "MON" ? "X\r" : std::string(c.request) == "BROWSER" ? "FQ" : "";
  f.machine.keys.assign(keys.begin(), keys.end());
  f.serve('L', name_header(c.request, 0));
  const Bytes searching = concat({{0xF7}, print("SEARCHING"), print(std::string(" FOR ") + c.request),
                                  {0xFF, 0x01, 0x02, 0x90, 0x00, 0x00}});
  const Bytes sent = f.sent();
  ASSERT_GE(sent.size(), searching.size() + 2);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<long>(searching.size())), searching);
  if (*c.status) {
    EXPECT_EQ(Bytes(sent.end() - 2, sent.end()), (Bytes{0xFE, 0x00}));
    EXPECT_EQ(f.s.clients[1].status_message, c.status);
    EXPECT_EQ(sent.size(), searching.size() + 2);
  } else {
    // It reached its service and was served.
    EXPECT_EQ(Bytes(sent.end() - 2, sent.end()), (Bytes{0xFE, 0x00}));
    EXPECT_EQ(f.s.clients[1].status_message, "00, OK,00,00");
    EXPECT_GT(sent.size(), searching.size() + 2);  // the end address went back
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, LoadPrivileges,
    ::testing::Values(PrivilegeCase{"monitor_low", "LOW", "MON", true, "09,PRIVELIGE ERROR,03,01"},
                      PrivilegeCase{"monitor_master", "MASTER", "MON", true, ""},
                      PrivilegeCase{"monitor_lower_case_master", "master", "MON", true, "09,PRIVELIGE ERROR,03,01"},
                      PrivilegeCase{"browser_none", "NONE", "BROWSER", true, "09,PRIVELIGE ERROR,03,02"},
                      PrivilegeCase{"browser_visitor", "VISITOR", "BROWSER", true, ""},
                      PrivilegeCase{"file_none", "NONE", "GAME", true, "09,PRIVELIGE ERROR,04,00"},
                      PrivilegeCase{"server_file_high", "HIGH", "ORBIX.USR", true, "09,PRIVELIGE ERROR,01,00"},
                      PrivilegeCase{"options_high", "HIGH", "SYSTEM OPTIONS", true, ""},
                      PrivilegeCase{"network_visitor_refused", "VISITOR", "NETWORK STATUS", false,
                                    "09,PRIVELIGE ERROR,03,02"},
                      PrivilegeCase{"network_visitor_allowed", "VISITOR", "NETWORK STATUS", true, ""},
                      PrivilegeCase{"users_high", "HIGH", "USER STATUS", true, "09,PRIVILEGE ERROR,03,03"},
                      PrivilegeCase{"users_master", "MASTER", "USER STATUS", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatcher, PagesEndTwoBytesPastTheBasicEnd) {
  DispatchFixture f;
  f.serve('L', name_header("SYSTEM OPTIONS", 0));
  // BASIC end 0x0803: the end marker at 0x0805, the end address 0x0803.
  EXPECT_EQ(f.machine.memory[0xC3] | (f.machine.memory[0xC4] << 8), 0x0803);
}

TEST(Dispatcher, AClientThatStallsLeavesNoFileOpen) {
  DispatchFixture f;
  f.s.clients[1].user_class = "LOW";
  ASSERT_TRUE(f.dos->open_file(1, "\\ORBIX\\ORBIX.MDF", OpenMode::input));
  f.peer->stop_after = 3;  // stops in the middle of the searching notice
  f.peer->send(name_header("MON", 0));
  EXPECT_THROW(serve_request(f.s, 'L'), LinkStalled);
  EXPECT_FALSE(f.dos->is_open(1));
}

}  // namespace
}  // namespace orbix
