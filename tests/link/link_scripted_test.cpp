// The link's byte and sector operations against scripted port registers: encodings, levels, read counts.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "core/server.h"
#include "link/link.h"
#include "platform/keyboard.h"
#include "platform/scripted_ports.h"

namespace orbix {
namespace {

constexpr uint16_t data_reg = 0x378;
constexpr uint16_t status_reg = 0x379;

// Status values with the client's clock at a level and its two data lines set.
// The busy line shows inverted in bit 7.
uint8_t status(bool clock, bool ack_line, bool busy_line) {
  return static_cast<uint8_t>((clock ? 0x20 : 0) | (ack_line ? 0x40 : 0) | (busy_line ? 0 : 0x80));
}

struct LinkFixture : ::testing::Test {
  ScriptedPorts ports;
  ScriptedKeyboard keyboard;
  Server s;
  void SetUp() override {
    s.platform.ports = &ports;
    s.platform.keyboard = &keyboard;
    s.current_data_register = data_reg;
    s.current_status_register = status_reg;
    s.link_timeout = 10;
    s.link_stall_seconds = 30;
  }
  std::vector<uint8_t>& writes() { return ports.data_writes[data_reg]; }
  uint64_t reads() { return ports.status_reads[status_reg]; }
  void script(std::initializer_list<uint8_t> values) { ports.status_script[status_reg] = values; }
};

// A client model that sends `bytes`: it shows the bit pair of the current step
// with the step's clock level and goes on to the next step when the server
// writes the step's acknowledge pattern.
struct SendingClient {
  std::vector<uint8_t> bytes;
  size_t index = 0;
  int step = 0;
  static constexpr uint8_t acks[4] = {0x50, 0x20, 0x60, 0x10};

  void wire(ScriptedPorts& ports) {
    ports.on_read = [this](uint16_t) {
      if (index >= bytes.size()) return status(false, false, false);
      const unsigned pair = (bytes[index] >> (2 * step)) & 3;
      return status(step % 2 == 0, pair & 1, pair & 2);
    };
    ports.on_write = [this](uint16_t, uint8_t v) {
      if (index < bytes.size() && v == acks[step] && ++step == 4) {
        step = 0;
        ++index;
      }
    };
  }
};

// A client model that receives: it raises its clock for the low nibble and lowers
// it for the high nibble, so the clock level follows the number of writes.
void wire_receiving_client(ScriptedPorts& ports) {
  ports.on_read = [&ports](uint16_t) { return status(ports.data_writes[data_reg].size() % 2 == 0, false, false); };
}

TEST_F(LinkFixture, SendByteEncodesLowNibbleWithFlagThenHighNibble) {
  struct Case {
    uint8_t byte, first, second;
  };
  for (const Case& c : {Case{0x00, 0x08, 0x00}, Case{0xFF, 0xF8, 0xF0}, Case{0x5A, 0xA8, 0x50},
                        Case{0x81, 0x18, 0x80}}) {
    SCOPED_TRACE(c.byte);
    ports.data_writes.clear();
    script({status(true, false, false), status(false, false, false)});
    link_send_byte(s, c.byte);
    EXPECT_EQ(writes(), (std::vector<uint8_t>{c.first, c.second}));
  }
}

TEST_F(LinkFixture, SendWithClockAlreadyHighShowsLowNibbleAtOnceAndWaitsForTheFall) {
  script({status(true, false, false), status(true, false, false), status(true, false, false),
          status(false, false, false)});
  std::vector<uint64_t> reads_at_write;
  ports.on_write = [&](uint16_t, uint8_t) { reads_at_write.push_back(reads()); };
  link_send_byte(s, 0x5A);
  EXPECT_EQ(reads_at_write, (std::vector<uint64_t>{1, 4}));
  EXPECT_EQ(ports.last_data(data_reg), 0x50);  // the high nibble stays
}

TEST_F(LinkFixture, SendStringSendsEveryByteInOrder) {
  wire_receiving_client(ports);
  link_send_string(s, "");
  EXPECT_TRUE(writes().empty());
  link_send_string(s, std::string("\x01\xF0", 2));
  EXPECT_EQ(writes(), (std::vector<uint8_t>{0x18, 0x00, 0x08, 0xF0}));
}

TEST_F(LinkFixture, ReceiveDecodesLineLevels) {
  // The same two line levels in all four steps.
  struct Case {
    bool ack_line, busy_line;
    uint8_t byte;
  };
  for (const Case& c : {Case{true, true, 0xFF}, Case{true, false, 0x55}, Case{false, true, 0xAA},
                        Case{false, false, 0x00}}) {
    SCOPED_TRACE(testing::Message() << c.ack_line << c.busy_line);
    ports.data_writes.clear();
    std::deque<uint8_t> q;
    for (bool clock : {true, false, true, false})
      for (int read = 0; read < 3; ++read) q.push_back(status(clock, c.ack_line, c.busy_line));
    ports.status_script[status_reg] = q;
    EXPECT_EQ(link_receive_byte(s), c.byte);
    EXPECT_EQ(writes(), (std::vector<uint8_t>{0x50, 0x20, 0x60, 0x10}));
  }
}

TEST_F(LinkFixture, EachBitComesFromItsOwnReadAfterTheClock) {
  // The wait's read shows other data lines than the two reads that follow it.
  std::deque<uint8_t> q;
  for (bool clock : {true, false, true, false}) {
    q.push_back(status(clock, false, false));  // the wait sees the clock
    q.push_back(status(clock, true, false));   // acknowledge read: 1
    q.push_back(status(clock, false, true));   // busy read: 1
  }
  ports.status_script[status_reg] = q;
  EXPECT_EQ(link_receive_byte(s), 0xFF);
  EXPECT_EQ(reads(), 12u);
}

TEST_F(LinkFixture, EveryByteRoundTripsThroughReceiveAndPoll) {
  SendingClient client;
  for (int b = 0; b < 256; ++b) client.bytes.push_back(static_cast<uint8_t>(b));
  for (int b = 0; b < 256; ++b) client.bytes.push_back(static_cast<uint8_t>(b));
  client.wire(ports);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(link_receive_byte(s), b);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(link_poll_byte(s), b);
  EXPECT_EQ(ports.last_data(data_reg), 0x10);
}

TEST_F(LinkFixture, PollWritesReadyThenTheAcknowledgePatterns) {
  SendingClient client;
  client.bytes = {0x5A};
  client.wire(ports);
  EXPECT_EQ(link_poll_byte(s), 0x5A);
  EXPECT_EQ(writes(), (std::vector<uint8_t>{0x80, 0x50, 0x20, 0x60, 0x10}));
}

// Where the server left the ready pattern, a client presenting on it has read
// it: the poll answers its first pair without writing it again. With the clock
// low the poll writes it (a client may wait for one written after its clock fell).
TEST_F(LinkFixture, APollWritesTheReadyPatternAgainOnlyWhereNoClientPresentsOnIt) {
  const uint8_t presenting = status(true, false, true);  // first pair 1,0 of 0x02
  const uint8_t quiet = status(false, false, false);
  struct Case {
    const char* name;
    uint8_t first_look;
    uint8_t first_write;
  };
  for (const Case& c : {Case{"presenting", presenting, 0x50}, Case{"quiet", quiet, 0x80}}) {
    SCOPED_TRACE(c.name);
    ports.data_writes.clear();
    s.clients[s.current_port] = ClientState{};
    s.clients[s.current_port].ready_shown = true;
    s.clients[s.current_port].clock_low_since_ready = true;
    s.link_timeout = 3;
    ports.status_script[status_reg] = {c.first_look, c.first_look, c.first_look, c.first_look, quiet};
    link_poll_byte(s);
    ASSERT_FALSE(writes().empty());
    EXPECT_EQ(writes().front(), c.first_write);
  }
}

TEST_F(LinkFixture, PollTimesOutWhenAWaitExceedsTheTimeout) {
  const uint8_t low = status(false, false, false), high = status(true, false, false);
  struct Case {
    const char* name;
    std::vector<uint8_t> script;  // the last value repeats
    uint64_t reads;               // made in all
    std::vector<uint8_t> writes;
  };
  const uint64_t t = 10;  // link_timeout
  const std::vector<Case> cases = {
      {"clock stays low", {low}, t + 1, {0x80}},
      // A clock up at the first look is looked at once more before its pair is taken.
      {"clock stays high", {high}, 4 + t + 1, {0x80, 0x50}},
      {"client stops after two steps", {high, high, high, high, low, low, low}, 7 + t + 1, {0x80, 0x50, 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ports.data_writes.clear();
    ports.status_reads.clear();
    s.clients[s.current_port] = ClientState{};  // each case a port where no ready pattern was left
    ports.status_script[status_reg] = {c.script.begin(), c.script.end()};
    EXPECT_EQ(link_poll_byte(s), -1);
    EXPECT_EQ(reads(), c.reads);
    EXPECT_EQ(writes(), c.writes);
  }
}

TEST_F(LinkFixture, PollCountsFromZeroInEveryWait) {
  // Each of the four clocks comes after exactly link_timeout unsuccessful reads:
  // no wait exceeds the limit, so the byte arrives; one more read and it would not.
  for (uint64_t failed : {s.link_timeout, s.link_timeout + 1}) {
    SCOPED_TRACE(failed);
    ports.data_writes.clear();
    std::deque<uint8_t> q;
    for (bool clock : {true, false, true, false}) {
      for (uint64_t i = 0; i < failed; ++i) q.push_back(status(!clock, false, false));
      for (int read = 0; read < 3; ++read) q.push_back(status(clock, true, true));
    }
    ports.status_script[status_reg] = q;
    EXPECT_EQ(link_poll_byte(s), failed == s.link_timeout ? 0xFF : -1);
  }
}

// A byte polled in the middle of a request (the "*" of a byte read) whose client
// is late after it began the byte (a process the machine did not run for a
// while) is finished as every byte of a request is, within the stall limit,
// where the idle poll gives it up and its client starts it anew. Only a byte
// that does not begin within the poll time-out ends the request.
TEST_F(LinkFixture, APollInsideARequestFinishesTheByteItBegan) {
  s.link_stall_seconds = 0.05;
  const uint64_t t = s.link_timeout;
  constexpr int stalled = -2;
  struct Case {
    const char* name;
    uint64_t first_late, later_late;  // unsuccessful reads before the first clock, and before each later one
    bool stops_after_first_pair;
    int idle_poll, in_request;
  };
  const Case cases[] = {
      {"late after the first pair", t, 50 * t, false, -1, 0xC9},
      {"first pair late", t + 1, 0, false, -1, -1},
      {"stops after the first pair", 0, 0, true, -1, stalled},
  };
  for (const Case& c : cases) {
    for (const bool in_request : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_request ? ", in a request" : ", idle poll"));
      ports.data_writes.clear();
      s.clients[s.current_port] = ClientState{};
      std::deque<uint8_t> q;
      for (int step = 0; step < 4; ++step) {
        const bool clock = step % 2 == 0;
        const unsigned pair = (0xC9 >> (2 * step)) & 3;
        const uint8_t waiting = step == 0 ? status(false, false, false) : q.back();
        for (uint64_t i = 0; i < (step == 0 ? c.first_late : c.later_late); ++i) q.push_back(waiting);
        for (int read = 0; read < 3; ++read) q.push_back(status(clock, pair & 1, pair & 2));
        if (c.stops_after_first_pair) break;  // the last value repeats
      }
      ports.status_script[status_reg] = q;
      int got = 0;
      try {
        got = in_request ? link_poll_byte_in_request(s) : link_poll_byte(s);
      } catch (const LinkStalled&) {
        got = stalled;
      }
      EXPECT_EQ(got, in_request ? c.in_request : c.idle_poll);
    }
  }
}

TEST_F(LinkFixture, InterruptiblePollLooksAtTheKeyboardAfterEveryUnsuccessfulRead) {
  struct Case {
    std::optional<Key> key;
    bool kicks;
  };
  for (const Case& c : {Case{ascii_key('K'), true}, Case{ascii_key('k'), true}, Case{ascii_key('x'), false},
                        Case{extended_key(scan_f1), false}}) {
    SCOPED_TRACE(testing::Message() << int(c.key->ascii) << "/" << int(c.key->scan));
    ports.status_reads.clear();
    ports.data_writes.clear();
    s.clients[s.current_port] = ClientState{};  // each case a port where no ready pattern was left
    keyboard.reads = 0;
    keyboard.keys = {std::nullopt, std::nullopt, c.key};
    // The clock stays low 5 reads, then a client sends 0x00 (all lines low).
    std::deque<uint8_t> q(5, status(false, false, false));
    for (bool clock : {true, false, true, false})
      for (int read = 0; read < 3; ++read) q.push_back(status(clock, true, false));
    ports.status_script[status_reg] = q;
    const int result = link_poll_byte_interruptible(s);
    if (c.kicks) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(reads(), 3u);
      EXPECT_EQ(keyboard.reads, 3u);
      EXPECT_EQ(writes(), (std::vector<uint8_t>{0x80}));
    } else {
      EXPECT_EQ(result, 0x55);
      EXPECT_EQ(keyboard.reads, 5u);
    }
  }
}

TEST_F(LinkFixture, InterruptiblePollHasNoTimeout) {
  s.link_timeout = 0;
  std::deque<uint8_t> q(1000, status(false, false, false));
  for (bool clock : {true, false, true, false})
    for (int read = 0; read < 3; ++read) q.push_back(status(clock, false, true));
  ports.status_script[status_reg] = q;
  EXPECT_EQ(link_poll_byte_interruptible(s), 0xAA);
  EXPECT_EQ(keyboard.reads, 1000u);
}

TEST_F(LinkFixture, SendSectorSendsExactly254BytesOnTheGivenPort) {
  s.current_data_register = 0x278;  // the sector operations use their own argument
  s.current_status_register = 0x279;
  wire_receiving_client(ports);
  std::vector<uint8_t> buffer(256);
  for (int i = 0; i < 256; ++i) buffer[i] = static_cast<uint8_t>(i * 7 + 3);
  link_send_sector(s, buffer.data(), status_reg);
  ASSERT_EQ(writes().size(), 508u);
  for (int i = 0; i < 254; ++i) {
    ASSERT_EQ(writes()[2 * i], ((buffer[i] & 0x0F) << 4) | 0x08) << i;
    ASSERT_EQ(writes()[2 * i + 1], buffer[i] & 0xF0) << i;
  }
  EXPECT_TRUE(ports.data_writes[0x278].empty());
}

TEST_F(LinkFixture, ReceiveSectorFillsExactly256Bytes) {
  SendingClient client;
  for (int i = 0; i < 300; ++i) client.bytes.push_back(static_cast<uint8_t>(i * 13 + 1));
  client.wire(ports);
  std::vector<uint8_t> buffer(260, 0xEE);
  link_receive_sector(s, buffer.data(), status_reg);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(buffer[i], client.bytes[i]) << i;
  EXPECT_EQ(buffer[256], 0xEE);
  EXPECT_EQ(client.index, 256u);
}

TEST_F(LinkFixture, OperationsWithoutTimeoutGiveUpAtTheStallLimit) {
  s.link_stall_seconds = 0.05;
  std::vector<uint8_t> buffer(256);
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"send byte", [&] { link_send_byte(s, 1); }},
      {"receive byte", [&] { link_receive_byte(s); }},
      {"send sector", [&] { link_send_sector(s, buffer.data(), status_reg); }},
      {"receive sector", [&] { link_receive_sector(s, buffer.data(), status_reg); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    script({status(false, false, false)});  // the clock never rises
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(operation(), LinkStalled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST_F(LinkFixture, EveryWaitOnTheClientEndsOnAStopSignal) {
  s.link_stall_seconds = 30;
  s.input_idle_seconds = 30;
  volatile int stop = 0;
  s.stop_signal = &stop;
  const std::vector<std::pair<const char*, std::function<void()>>> waits = {
      {"send byte", [&] { link_send_byte(s, 1); }},
      {"receive byte", [&] { link_receive_byte(s); }},
      {"input poll", [&] { link_poll_byte_interruptible(s); }},
  };
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    stop = 0;
    script({status(false, false, false)});  // the clock never rises
    std::thread signal([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stop = 1;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(wait(), LinkStopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "long before any limit";
    signal.join();
  }
}

TEST_F(LinkFixture, InputPollDropsAClientIdleAtThePrompt) {
  s.input_idle_seconds = 0.05;
  script({status(false, false, false)});
  EXPECT_THROW(link_poll_byte_interruptible(s), LinkStalled);
}

// A receiving client that moves its clock only after `delay` reads of the
// server since the server's last write: it trickles, but never for long.
void wire_slow_receiving_client(ScriptedPorts& ports, uint64_t delay) {
  auto since_write = std::make_shared<uint64_t>(0);
  ports.on_write = [since_write](uint16_t, uint8_t) { *since_write = 0; };
  ports.on_read = [&ports, since_write, delay](uint16_t) {
    const bool moved = ++*since_write > delay;
    const bool clock = (ports.data_writes[data_reg].size() % 2 == 0) == moved;
    return status(clock, false, false);
  };
}

TEST_F(LinkFixture, ARequestWhoseClientTricklesIsDroppedAtTheRequestLimit) {
  s.link_stall_seconds = 30;       // no single wait comes near it
  s.request_wait_seconds = 0.1;    // 100000 reads of waiting in all
  wire_slow_receiving_client(ports, 20000);
  int sent = 0;
  try {
    for (; sent < 10; ++sent) link_send_byte(s, 0x5A);
  } catch (const LinkStalled&) {
  }
  EXPECT_EQ(sent, 2) << "two bytes of two 20000-read waits each fit in 100000 reads, three do not";
  // A new request starts with nothing waited.
  s.request_wait_reads = 0;
  ports.data_writes.clear();
  wire_slow_receiving_client(ports, 20000);
  EXPECT_NO_THROW(link_send_byte(s, 0x5A));
}

TEST_F(LinkFixture, StalledClientMidByteLeavesTheLastPattern) {
  s.link_stall_seconds = 0.05;
  // Two steps, then the client stops.
  script({status(true, false, false), status(true, false, false), status(true, false, false),
          status(false, false, false), status(false, false, false), status(false, false, false)});
  EXPECT_THROW(link_receive_byte(s), LinkStalled);
  EXPECT_EQ(writes(), (std::vector<uint8_t>{0x50, 0x20}));
}

}  // namespace
}  // namespace orbix
