// The service loop on scripted ports and keys: rotation, first and idle polls, byte streams, status lines, keys, background, exit.
#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <gtest/gtest.h>

#include "config/message_file.h"
#include "config/messages.h"
#include "console/console_lines.h"
#include "core/scripted_clients.h"
#include "core/server_fixture.h"
#include "core/service_loop.h"
#include "core/startup.h"
#include "link/link.h"

namespace orbix {
namespace {

using testing_support::ScriptedClients;
using testing_support::TestServer;
namespace fs = std::filesystem;

// What the request handlers were given.
struct Served {
  int port;
  int byte;
  bool stream;
  int display_page;
  uint64_t key_reads;
};
std::vector<Served> served;
int stall_byte = -1;                  // the request whose client stalls
int failing_byte = -1;                // the request whose handler fails
int stopping_byte = -1;               // the request during which a stop signal comes
volatile int stop_flag = 0;
std::function<void(Server&)> while_serving;  // what the clients do while a request is served

void record(Server& s, int b, bool stream) {
  served.push_back({s.current_port, b, stream, s.display_page, static_cast<ScriptedKeyboard*>(s.platform.keyboard)->reads});
  if (while_serving) while_serving(s);
}

// A request handler: the byte is also the request's kind letter. It leaves its
// marks on the three console lines, so that the loop's rewrites show.
void serve_test_request(Server& s, int b) {
  record(s, b, false);
  s.last_request_kind = static_cast<char>(b);
  show_status(s, "MARK S");
  show_operation(s, "MARK O");
  show_client_label(s, "MARK C");
  if (b == stall_byte) throw LinkStalled();
  if (b == failing_byte) throw std::invalid_argument("a request gone wrong");
  if (b == stopping_byte) {
    stop_flag = 1;
    throw LinkStopped();  // what a wait on the client does then
  }
}
void serve_test_stream(Server& s, int b) { record(s, b, true); }

constexpr uint16_t port1 = 0x378, port2 = 0x278, port3 = 0x3BC, port4 = 0x2BC;

struct LoopTest : ::testing::Test {
  TestServer t;
  Server& s = t.s;
  ScriptedClients clients{t.ports};

  void SetUp() override {
    served.clear();
    stall_byte = -1;
    failing_byte = -1;
    stopping_byte = -1;
    stop_flag = 0;
    while_serving = nullptr;
    load_builtin_messages(s);
    load_port_defaults(s);
    for (int p = 1; p <= 4; ++p) s.clients[p].current_directory = "\\";
    select_port(s, 1);
    s.link_timeout = 3;
  }

  void run(uint64_t max_polls) {
    ServiceLoopOptions o;
    o.serve_request = serve_test_request;
    o.serve_byte_stream = serve_test_stream;
    o.max_polls = max_polls;
    service_loop(s, o);
  }

  std::string row_at(int row, int column, size_t length) const {
    return screen_row_text(s.screen, row).substr(static_cast<size_t>(column - 1), length);
  }
  std::string status_line() const { return row_at(5, 6, 30); }
  std::string operation_line() const { return row_at(11, 6, 30); }
  std::string client_label() const { return row_at(11, 44, 32); }
};

TEST_F(LoopTest, SilentPortsAreVisitedInTurn) {
  run(9);
  EXPECT_EQ(clients.polled_ports(), (std::vector<int>{1, 1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_TRUE(served.empty());
  EXPECT_EQ(s.current_port, 1) << "the last idle poll timed out: the rotation wrapped";
}

TEST_F(LoopTest, AfterARequestThePortIsPolledTwiceBeforeMovingOn) {
  clients.send_on(port2, {'L'});
  run(7);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].port, 2);
  EXPECT_EQ(served[0].byte, 'L');
  EXPECT_EQ(clients.polled_ports(), (std::vector<int>{1, 1, 2, 2, 2, 3, 4}));
}

TEST_F(LoopTest, OnePortWrapsAtOnceAndSleepsEachTimeInBackground) {
  for (bool background : {false, true}) {
    SetUp();
    clients.polled.clear();
    t.clock.slept_ticks = 0;
    s.port_count = 1;
    s.background = background;
    run(5);
    EXPECT_EQ(clients.polled_ports(), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(t.clock.slept_ticks, background ? 4u * 37u : 0u) << "one sleep after every failed idle poll";
  }
}

TEST_F(LoopTest, ByteStreamRequestsAreServedExactlyOnce) {
  clients.send_on(port1, {'R'});                    // on the first poll
  clients.send_on(port2, {std::nullopt, 'W'});      // on the second pass of the rotation
  clients.send_on(port3, {'W', std::nullopt, 'R'}); // on an idle poll, then on the idle poll after the first poll
  run(14);
  std::vector<std::pair<int, int>> streams;
  for (const auto& x : served) {
    EXPECT_TRUE(x.stream) << "byte " << x.byte << " went to the request dispatcher";
    streams.emplace_back(x.port, x.byte);
  }
  EXPECT_EQ(streams, (std::vector<std::pair<int, int>>{{1, 'R'}, {3, 'W'}, {3, 'R'}, {2, 'W'}}));
}

TEST_F(LoopTest, AKeyPressedWithARequestWaitingIsActedOnFirst) {
  t.keyboard.keys.push_back(extended_key(scan_f1 + 1));  // F2, read after the idle poll that got the byte
  clients.send_on(port1, {std::nullopt, 'L'});
  run(3);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].display_page, 2);
  EXPECT_EQ(served[0].key_reads, 1u);
}

TEST_F(LoopTest, ARequestOnTheFirstPollIsServedBeforeAnyKey) {
  t.keyboard.keys.push_back(ascii_key(key_escape));
  clients.send_on(port1, {'L'});
  run(2);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].key_reads, 0u);
}

TEST_F(LoopTest, StatusLinesAfterARequestDependOnItsKind) {
  struct Case {
    char kind;
    std::string status, operation, label;
  };
  const std::string sync = "Checking For Sync Signal #1";
  const Case cases[] = {
      {'D', "MARK S", "MARK O", "MARK C"},
      {'X', "MARK S", sync, "MARK C"},
      {'L', "Waiting for network request..", sync, "- SEARCHING -"},
  };
  for (const auto& c : cases) {
    SetUp();
    clients.send_on(port1, {static_cast<uint8_t>(c.kind)});
    run(2);  // the request, then the status lines and one more poll
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(status_line(), c.status + std::string(30 - c.status.size(), ' ')) << c.kind;
    EXPECT_EQ(operation_line(), c.operation + std::string(30 - c.operation.size(), ' ')) << c.kind;
    EXPECT_NE(client_label().find(c.label), std::string::npos) << c.kind << ": \"" << client_label() << "\"";
  }
}

TEST_F(LoopTest, EscWithoutAnyClientEndsWithZeroOnEveryDataRegister) {
  t.keyboard.keys.push_back(ascii_key(key_escape));
  run(100);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(clients.polled_ports(), (std::vector<int>{1, 1}));
  for (uint16_t r : {port1, port2, port3, port4}) {
    ASSERT_FALSE(t.ports.data_writes[r].empty()) << r;
    EXPECT_EQ(t.ports.data_writes[r].back(), 0) << r;
  }
  ASSERT_FALSE(t.text.lines.empty());
  EXPECT_EQ(t.text.lines[0], "Thank You For Using ORBIX Interface Programme.");
  EXPECT_EQ(t.text.lines[2], "  If You Have any queries, comments etc send them to:");
}

TEST_F(LoopTest, ExitZeroesOnlyTheConfiguredPorts) {
  s.port_count = 2;
  exit_server(s);
  EXPECT_EQ(t.ports.data_writes[port1], std::vector<uint8_t>{0});
  EXPECT_EQ(t.ports.data_writes[port2], std::vector<uint8_t>{0});
  EXPECT_EQ(t.ports.data_writes.count(port3), 0u);
}

TEST_F(LoopTest, AfterAStallTheRotationMovesOnAndTheStalledPortWaitsItsTurn) {
  stall_byte = 'S';
  clients.send_on(port1, {'S', 'Q'});
  clients.send_on(port2, {'L'});
  run(7);
  EXPECT_EQ(clients.polled_ports(), (std::vector<int>{1, 2, 2, 2, 3, 4, 1}));
  ASSERT_EQ(served.size(), 3u);
  EXPECT_EQ(served[1].port, 2);
  EXPECT_EQ(served[2].port, 1);
  EXPECT_EQ(served[2].byte, 'Q');
  EXPECT_EQ(s.link_stalls, 1u);
  EXPECT_TRUE(s.running);
}

TEST_F(LoopTest, ClientsThatKeepStallingDoNotStarveTheOthers) {
  stall_byte = 'S';
  for (uint16_t port : {port2, port3, port4}) clients.send_on(port, std::vector<std::optional<uint8_t>>(30, 'S'));
  clients.send_on(port1, {std::nullopt, 'L', std::nullopt, 'L'});
  select_port(s, 2);
  run(12);
  // Port 1 waits for one stall of each other port, not for a stalling port's
  // retries; a port that stalled is polled again only after the others.
  std::vector<int> ports;
  for (const Served& r : served) ports.push_back(r.port);
  EXPECT_EQ(ports, (std::vector<int>{2, 3, 4, 1, 1, 2, 3, 4}));
  EXPECT_EQ(clients.polled_ports(), (std::vector<int>{2, 3, 4, 1, 1, 1, 1, 1, 1, 2, 3, 4}));
}

std::vector<int> served_ports() {
  std::vector<int> ports;
  for (const Served& r : served) ports.push_back(r.port);
  return ports;
}

// Port 1 asks again the moment it has its answer; ports 2 and 4 ask while
// port 1's second request is served, port 3 while its fifth is. Each of them
// waits for the one request being served, and the others' that came first.
TEST_F(LoopTest, ABusyClientTakesTurnsWithTheClientsWaiting) {
  clients.send_on(port1, {std::nullopt, std::nullopt, 'A'});  // one quiet rotation first
  int port1_requests = 0;
  while_serving = [&](Server& server) {
    if (server.current_port != 1) return;
    ++port1_requests;
    clients.present(port1, 'A');
    if (port1_requests == 2) {
      clients.present(port4, 'D');
      clients.present(port2, 'B');
    }
    if (port1_requests == 5) clients.present(port3, 'C');
  };
  run(15);
  EXPECT_EQ(served_ports(), (std::vector<int>{1, 1, 2, 4, 1, 1, 1, 3, 1, 1}));
  EXPECT_EQ(clients.polled_ports(), (std::vector<int>{1, 1, 2, 3, 4, 1, 1, 2, 4, 1, 1, 1, 3, 1, 1}))
      << "one poll for every request: no port is polled in vain while requests wait";
  EXPECT_EQ(s.current_port, 1);
}

// A client that waits for a ready pattern written after its clock fell (it
// gave a byte up) gets one from the look at its port while another port is
// busy, and then its turn.
TEST_F(LoopTest, AClientWaitingForAFreshReadyPatternIsNotLeftWaitingByABusyOne) {
  clients.send_on(port1, {std::nullopt, std::nullopt, 'A'});
  int port1_requests = 0;
  while_serving = [&](Server& server) {
    if (server.current_port != 1) return;
    clients.present(port1, 'A');
    if (++port1_requests == 2) clients.present_on_next_ready(port2, 'B');
  };
  run(12);
  EXPECT_EQ(served_ports(), (std::vector<int>{1, 1, 1, 2, 1, 1, 1}));
}

// A clock held up for good (a client stuck in the middle of something, or a
// port with nothing plugged in whose lines float up) was up before the ready
// pattern came: no client raised it to present a request, and that port waits
// for the rotation.
TEST_F(LoopTest, AClockStuckUpIsNoRequestWaiting) {
  clients.send_on(port1, std::vector<std::optional<uint8_t>>(5, 'A'));
  auto scripted = t.ports.on_read;
  t.ports.on_read = [&](uint16_t status_register) -> uint8_t {
    return status_register == port3 + 1 ? status_clock : scripted(status_register);
  };
  run(5);
  EXPECT_EQ(served_ports(), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(clients.polled_ports(), (std::vector<int>{1, 1, 1, 1, 1}));
}

TEST_F(LoopTest, AFailingRequestIsDroppedAndTheLoopGoesOn) {
  failing_byte = 'F';
  char* errors = nullptr;
  size_t error_bytes = 0;
  s.error_log = open_memstream(&errors, &error_bytes);
  clients.send_on(port1, {'F', 'Q'});
  run(3);
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[1].byte, 'Q');
  std::fclose(s.error_log);
  s.error_log = nullptr;
  EXPECT_EQ(std::string(errors, error_bytes), "orbix: Port 1: request failed: a request gone wrong\n")
      << "on the error log, not among the console's text lines";
  std::free(errors);
  EXPECT_TRUE(s.running);
}

TEST_F(LoopTest, StopSignalRunsTheExit) {
  volatile int flag = 0;
  s.stop_signal = &flag;
  clients.send_on(port1, {std::nullopt, std::nullopt, 'L'});
  flag = 1;
  run(100);
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(clients.polled.empty());
  EXPECT_EQ(t.ports.data_writes[port1].back(), 0);
}

TEST_F(LoopTest, AStopSignalInTheMiddleOfARequestEndsTheServerAtOnce) {
  stopping_byte = 'T';
  s.stop_signal = &stop_flag;
  clients.send_on(port1, {'T', 'Q'});
  run(100);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(served.size(), 1u) << "nothing is served after it";
  EXPECT_EQ(s.link_stalls, 0u) << "no stall to report";
  EXPECT_EQ(t.ports.data_writes[port1].back(), 0);
}

TEST_F(LoopTest, NoKeysAreReadInBackground) {
  s.background = true;
  t.keyboard.keys.push_back(ascii_key(key_escape));
  run(12);
  EXPECT_TRUE(s.running);
  EXPECT_EQ(t.keyboard.reads, 0u);
  EXPECT_EQ(clients.polled.size(), 12u) << "polling goes on";
}

// A clock whose sleep asks its wake check once a tick, and sees the files.
class WakingClock : public FakeClock {
 public:
  Dos* dos = nullptr;
  std::vector<bool> sector_file_open_while_asleep;
  void sleep_ticks(uint32_t ticks, bool (*wake)(void*), void* context) override {
    sector_file_open_while_asleep.push_back(dos->is_open(71));
    for (uint32_t i = 0; i < ticks; ++i) {
      ++slept_ticks;
      if (wake && wake(context)) return;
    }
  }
};

TEST_F(LoopTest, BackgroundAndBackWithTheHotKey) {
  WakingClock clock;
  clock.dos = t.dos.get();
  s.platform.clock = &clock;
  ASSERT_TRUE(t.dos->open_file(71, "C:\\SECTORS.D64", OpenMode::binary));
  // "B" after the first idle poll; Alt+A waits in the queue for the sleep.
  t.keyboard.keys = {ascii_key('B'), extended_key(scan_alt_a), std::nullopt, ascii_key('b')};
  run(8);
  ASSERT_EQ(clock.sector_file_open_while_asleep, std::vector<bool>{false}) << "files are closed around the sleep";
  EXPECT_TRUE(t.dos->is_open(71)) << "and reopened";
  EXPECT_LT(clock.slept_ticks, 37u) << "the hot key ended the sleep";
  EXPECT_TRUE(s.screen_saved);
  // The screen saved on waking was the background notice; "b" puts it back.
  const std::string notice = "Press ALT-A to bring ORBIX to foreground";
  EXPECT_TRUE(s.background);
  EXPECT_FALSE(s.background_notice_pending);
  EXPECT_EQ(screen_row_text(s.screen, 1).substr(0, notice.size()), notice);
  const auto saved = s.saved_screen;
  TextScreen notice_screen;
  screen_restore(notice_screen, saved);
  EXPECT_EQ(screen_row_text(notice_screen, 1).substr(0, notice.size()), notice);
}

TEST_F(LoopTest, OperatorKeys) {
  act_on_key(s, extended_key(scan_f7));
  EXPECT_EQ(s.display_page, 7);
  act_on_key(s, extended_key(scan_f1));
  EXPECT_EQ(s.display_page, 1);

  s.current_port = 2;
  act_on_key(s, ascii_key('3'));
  EXPECT_EQ(s.current_port, 2) << "restored after the mount selection screen";
  EXPECT_EQ(status_line(), "Waiting for network request.. ");
  EXPECT_NE(client_label().find("- SEARCHING -"), std::string::npos);

  ASSERT_TRUE(t.dos->make_directory("C:\\GAMES"));
  ASSERT_TRUE(t.dos->change_directory("C:\\GAMES"));
  act_on_key(s, ascii_key('!'));
  EXPECT_EQ(t.shell.shells, 1);
  EXPECT_EQ(fs::canonical(t.shell.shell_directory), fs::canonical(t.root / "GAMES"))
      << "the shell starts in the served drive's current directory";
  EXPECT_NE(screen_row_text(s.screen, 1).find("ORBIX V1.82.62N BETA"), std::string::npos) << "frame redrawn";
  EXPECT_EQ(status_line(), "Waiting for network request.. ") << "the status lines come back with the frame";
  EXPECT_EQ(operation_line(), "Checking For Sync Signal #2   ");

  const auto before = s.screen.cells;
  for (uint8_t ignored : {'K', 'x', '5', '\r'}) act_on_key(s, ascii_key(ignored));
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.screen.cells, before);
}

// A keyboard that notes the screen when the operator is waited for.
class WatchingKeyboard : public ScriptedKeyboard {
 public:
  const TextScreen* screen = nullptr;
  std::vector<std::string> rows_seen;
  std::string legend;  // row 22
  Key wait_key() override {
    for (int r = 1; r <= 21; ++r) rows_seen.push_back(screen_row_text(*screen, r));
    legend = screen_row_text(*screen, 22);
    return ScriptedKeyboard::wait_key();
  }
};

TEST_F(LoopTest, DiagnosticDumpShowsTheSectorTablesInHexadecimal) {
  WatchingKeyboard keyboard;
  keyboard.screen = &s.screen;
  s.platform.keyboard = &keyboard;
  s.diagnostic_table_a[1] = 0x1F;
  s.diagnostic_table_b[1] = 255;
  s.diagnostic_table_a[20] = 0xDEADBEEF;
  act_on_key(s, ascii_key('|'));
  ASSERT_EQ(keyboard.rows_seen.size(), 21u);
  EXPECT_EQ(keyboard.rows_seen[0].substr(0, 8), "[1F][FF]");
  EXPECT_EQ(keyboard.rows_seen[1].substr(0, 6), "[0][0]");
  EXPECT_EQ(keyboard.rows_seen[19].substr(0, 13), "[DEADBEEF][0]");
  EXPECT_EQ(keyboard.rows_seen[20].find_first_not_of(' '), std::string::npos);
  // Each counted entry names its request, and the screen says what the numbers are.
  EXPECT_EQ(keyboard.rows_seen[0].substr(0, 30), "[1F][FF]              X D  com");
  EXPECT_EQ(keyboard.rows_seen[7].substr(0, 39), "[0][0]                X W  stream write");
  EXPECT_EQ(keyboard.rows_seen[8].find_first_not_of(' ', 6), std::string::npos) << "entry 9 is not used";
  EXPECT_EQ(keyboard.legend.rfind("[requests][ending in an error]", 0), 0u) << keyboard.legend;
  EXPECT_NE(screen_row_text(s.screen, 1).find("ORBIX"), std::string::npos) << "frame back after the key";
}

// An operator who never presses a key; a stop signal comes during the third look.
struct AbsentOperator : ScriptedKeyboard {
  volatile int* stop = nullptr;
  int looks = 0;
  std::optional<Key> wait_key_for(std::chrono::milliseconds) override {
    if (++looks == 3) *stop = 1;
    return std::nullopt;
  }
};

TEST_F(LoopTest, TheDiagnosticDumpStopsWaitingForAKeyOnAStopSignal) {
  AbsentOperator keyboard;
  keyboard.stop = &stop_flag;
  s.platform.keyboard = &keyboard;
  s.stop_signal = &stop_flag;
  act_on_key(s, ascii_key('|'));
  EXPECT_EQ(keyboard.looks, 3);
}

}  // namespace
}  // namespace orbix
