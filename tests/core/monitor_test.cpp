// The machine-code monitor on the wire: command lines typed on the virtual client, its memory and screen afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>

#include "console/console.h"
#include "console/terminal_renderer.h"
#include "core/dispatcher.h"
#include "core/monitor.h"
#include "services/opcode_table.h"
#include "vclient/wire_fixture.h"

namespace orbix {
namespace {

using testing_wire::bytes_of;
using testing_wire::concat;
using testing_wire::WireFixture;
using Bytes = std::vector<uint8_t>;

constexpr char stop = 3;

struct MonitorFixture : WireFixture {
  MonitorFixture() {
    s.clients[1].status_message = "00, OK,00,00";
    std::filesystem::copy_file(std::filesystem::path(ORBIX_SOURCE_DIR) / "data" / "ORBIX.OPC",
                               root / "ORBIX" / "ORBIX.OPC");
    if (!load_opcode_table(s)) throw std::runtime_error("shipped ORBIX.OPC did not load");
  }
  // LOADs "MON" with `keys` typed on the client (lines end in "\r"); "X" ends it.
  void run(const std::string& keys) {
    machine.keys.assign(keys.begin(), keys.end());
    peer->expect(vc::Expect::commands);
    peer->send(concat({{3}, bytes_of("MON"), {0}}));
    serve_request(s, 'L');
  }
  bool shows(const std::string& text) const { return machine.screen.find(text) != std::string::npos; }
  std::string screen() const { return machine.screen; }
};

TEST(Monitor, BannerThenXEndsWithTheLoadsReply) {
  MonitorFixture f;
  f.run("X\r");
  EXPECT_TRUE(f.shows("******************\rORBIX 4510 MONITOR"));
  EXPECT_TRUE(f.shows("\r."));
  EXPECT_EQ(f.peer->decoder.reply, 0);
  EXPECT_TRUE(f.machine.keys.empty());
}

struct AnswerCase {
  const char* line;
  const char* answer;
};

class MonitorAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(MonitorAnswers, LineGivesItsAnswer) {
  MonitorFixture f;
  f.run(std::string(GetParam().line) + "\rX\r");
  EXPECT_TRUE(f.shows(GetParam().answer)) << f.screen();
}

INSTANTIATE_TEST_SUITE_P(Lines, MonitorAnswers,
                         ::testing::Values(AnswerCase{"$FFFF", "= #65535"}, AnswerCase{"#49152", "= $C000"},
                                           AnswerCase{"$", "= #0"}, AnswerCase{".#-1", "= $FFFF"},
                                           AnswerCase{"BC", "\rBOOKMARKS CLEARED"},
                                           AnswerCase{"A C0", "?"},
                                           AnswerCase{"PROFILE", " XRET:00C3 YRET:00C4\r"},
                                           AnswerCase{"VERSION", "\rORBIX V1.82.62N BETA\r"}));

TEST(Monitor, ColonLineWritesEightBytesAndShowsTheirText) {
  MonitorFixture f;
  f.machine.memory[211] = 20;  // the cursor column
  f.run(":C000 01 02 03 04 41 42 22 C1\rX\r");
  const Bytes written(f.machine.memory.begin() + 0xC000, f.machine.memory.begin() + 0xC008);
  EXPECT_EQ(written, (Bytes{1, 2, 3, 4, 0x41, 0x42, 0x22, 0xC1}));
  EXPECT_EQ(f.s.monitor.monitor_address, 0xC000);
  // Eleven cursor-right moves to column 31, then the text column.
  const std::string text = std::string(11, '\x1d') + "\x12" "A\x92" "\x12" "B\x92" "\x12" "C\x92" "\x12" "D\x92" "AB\"\"\x14.";
  EXPECT_TRUE(f.shows(text)) << f.screen();
}

TEST(Monitor, LinesTooShortForTheirCommandDoNothing) {
  MonitorFixture f;
  f.machine.memory[0xC000] = 0x55;
  f.run(":C000 01\rFC000\rHC000 C0\rL\"GAME\rX\r");
  EXPECT_EQ(f.machine.memory[0xC000], 0x55);
  EXPECT_EQ(f.peer->decoder.reply, 0);
}

TEST(Monitor, HuntListsTheMatchingAddressesAndFillWritesTheRange) {
  MonitorFixture f;
  for (int a = 0xC000; a <= 0xC0FF; ++a) f.machine.memory[a] = 0xEA;
  f.machine.memory[0xC010] = 0;
  f.machine.memory[0xC0FF] = 0;
  f.run("HC000 C0FF 00\rFC100 C103 7F\rX\r");
  EXPECT_TRUE(f.shows("\rC010 C0FF ")) << f.screen();
  for (int a = 0xC100; a <= 0xC103; ++a) EXPECT_EQ(f.machine.memory[a], 0x7F);
  EXPECT_EQ(f.machine.memory[0xC104], 0);
}

TEST(Monitor, AssembledLineOffersTheNextAddressAndDisassemblesBack) {
  MonitorFixture f;
  f.run(std::string("A C000 LDA #$01\rLDX #$02\r\rD C000\r") + stop + "X\r");
  EXPECT_EQ(f.machine.memory[0xC000], 0xA9);
  EXPECT_EQ(f.machine.memory[0xC001], 0x01);
  EXPECT_EQ(f.machine.memory[0xC002], 0xA2);
  EXPECT_EQ(f.machine.memory[0xC003], 0x02);
  EXPECT_TRUE(f.shows("\r.,C002 ")) << f.screen();
  EXPECT_TRUE(f.shows("\r.,C004 ")) << f.screen();
  EXPECT_TRUE(f.shows(".,C000 LDA #$01")) << f.screen();
}

TEST(Monitor, MemoryLineThenStop) {
  MonitorFixture f;
  for (int i = 0; i < 16; ++i) f.machine.memory[0xC000 + i] = static_cast<uint8_t>(0x41 + i);
  f.run(std::string("M C000\r") + stop + "X\r");
  EXPECT_TRUE(f.shows("\r.:C000 41 42 43 44 45 46 47 48 ABCDEFGH")) << f.screen();
  EXPECT_FALSE(f.shows(".:C008"));
  EXPECT_EQ(f.s.monitor.monitor_address, 0xC008);
}

TEST(Monitor, TextLineShowsThirtyTwoBytes) {
  MonitorFixture f;
  for (int i = 0; i < 32; ++i) f.machine.memory[0xC000 + i] = 'A';
  f.machine.memory[0xC01F] = '"';
  f.run(std::string("I C000\r") + stop + "X\r");
  EXPECT_TRUE(f.shows("\r.;C000 " + std::string(31, 'A') + "\"")) << f.screen();
  EXPECT_EQ(f.peer->decoder.reply, 0);
}

TEST(Monitor, OperatorKEndsTheMonitorWithAnOrdinaryReply) {
  MonitorFixture f;
  f.keyboard.type("K");
  f.run("");
  EXPECT_EQ(f.peer->decoder.reply, 0);
  EXPECT_FALSE(f.shows("\r."));
}

// A paused listing left for the input idle limit ends the monitor as K does.
TEST(Monitor, APausedPageLeftAtTheIdleLimitEndsWithAnOrdinaryReply) {
  MonitorFixture f;
  f.s.input_idle_seconds = 0.5;  // the typed line comes well within it
  f.run("M C000\r");
  EXPECT_TRUE(f.shows(".:C000")) << f.screen();
  EXPECT_EQ(f.peer->decoder.reply, 0);
}

// The monitor holds the server while it waits for the client's lines: the
// console on the operator's terminal shows its state all the same (the console's
// frame limit, with a clock that stands still, lets no later drawing through).
TEST(Monitor, TheConsoleShowsTheMonitorWhileItWaits) {
  ::setenv("TERM", "xterm-256color", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::FILE* out = ::fdopen(slave, "w");
  std::FILE* in = ::fdopen(::dup(slave), "r");
  {
    MonitorFixture f;
    TerminalRendererHandle renderer = open_terminal_renderer(out, in);
    ASSERT_TRUE(renderer);
    f.s.terminal = renderer.get();
    f.s.headless = false;
    f.s.background = false;  // the console in the foreground
    present_console(f.s);
    f.run("X\r");
    f.s.terminal = nullptr;
  }
  std::fflush(out);
  std::string shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 200) > 0;) {
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_NE(shown.find("4510 Memory Monitor"), std::string::npos) << shown;
  std::fclose(out);
  std::fclose(in);
  ::close(master);
}

TEST(Monitor, TheAddressSurvivesFromOneRunToTheNext) {
  MonitorFixture f;
  f.run(":C000 01 02 03 04 05 06 07 08\rX\r");
  f.run(std::string("M\r") + stop + "X\r");
  EXPECT_TRUE(f.shows(".:C000 01 02")) << f.screen();
}

TEST(Monitor, BlockBufferDumpPausesAfterSixteenLines) {
  MonitorFixture f;
  f.s.clients[1].block_buffers[3][0x80] = 0x41;
  f.run("BU3\r\rX\r");
  EXPECT_TRUE(f.shows("0078 00 ")) << f.screen();
  EXPECT_TRUE(f.shows("PRESS ENTER...\r"));
  EXPECT_TRUE(f.shows("0080 41 00 00 00 00 00 00 00 A"));
}

TEST(Monitor, LoadLineLoadsTheQuotedNameAndNeverTheMonitor) {
  MonitorFixture f;
  f.write_host_file("GAME.PRG", {0x01, 0x08, 1, 2, 3});
  f.machine.memory[0xC3] = 0x01;  // the load address the client's LOAD asked for
  f.machine.memory[0xC4] = 0x08;
  f.run("LOAD \"GAME.PRG\"\rLOAD \"MON\"\rX\r");
  EXPECT_EQ(Bytes(f.machine.memory.begin() + 0x0801, f.machine.memory.begin() + 0x0804), (Bytes{1, 2, 3}));
  EXPECT_TRUE(f.shows("\x93"));
  EXPECT_EQ(f.peer->decoder.reply, 0);
}

TEST(Monitor, DriveCommandRunsAndShowsItsStatus) {
  MonitorFixture f;
  f.write_host_file("JUNK.PRG", {0x01, 0x08, 1});
  f.write_host_file("KEEP.PRG", {0x01, 0x08, 1});
  // "@S" typed over a line of a listing on the screen scratches the name between its quotes.
  f.run("@S:JUNK.PRG\r@S   \"KEEP.PRG\"  PRG\rX\r");
  EXPECT_FALSE(std::filesystem::exists(f.root / "JUNK.PRG"));
  EXPECT_FALSE(std::filesystem::exists(f.root / "KEEP.PRG"));
  EXPECT_TRUE(f.shows("\r01, FILES SCRATCHED,01,00")) << f.screen();
  EXPECT_EQ(f.s.clients[1].status_message, "00, OK,00,00");
}

struct CharCase {
  uint8_t byte;
  std::string shown;
};

TEST(Monitor, DisplayCharacters) {
  const CharCase cases[] = {{0x05, "\x12" "E\x92"}, {0xC1, "."}, {'"', "\"\"\x14"}, {'A', "A"}, {0x00, "\x12@\x92"}};
  for (const auto& c : cases) EXPECT_EQ(display_char(c.byte), c.shown) << int(c.byte);
}

}  // namespace
}  // namespace orbix
