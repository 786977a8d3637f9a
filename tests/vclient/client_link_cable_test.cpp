// The virtual client's side of the handshake over a real cable file, against the server's byte operations.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "core/server.h"
#include "link/handshake.h"
#include "link/link.h"
#include "platform/cable.h"
#include "platform/keyboard.h"
#include "platform/clock.h"
#include "vclient/client_link.h"
#include "vclient/virtual_client.h"

namespace orbix::vc {
namespace {

namespace fs = std::filesystem;

struct CableFixture : ::testing::Test {
  fs::path dir;
  std::string path;
  std::unique_ptr<ParallelPorts> ports;
  std::unique_ptr<Clock> clock = make_system_clock();
  std::unique_ptr<Keyboard> keyboard = make_no_keyboard();
  Server s;

  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "orbix-vc-cable-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    path = (dir / "cable").string();
    ports = open_cable_server(path, {0x378});
    s.platform.ports = ports.get();
    s.platform.clock = clock.get();
    s.platform.keyboard = keyboard.get();
    s.current_data_register = 0x378;
    s.current_status_register = 0x379;
    s.link_timeout = 2'000'000;  // about 2 s of polling
    s.link_stall_seconds = 5;
  }
  void TearDown() override {
    ports.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST_F(CableFixture, BytesBothWaysArriveInOrder) {
  std::vector<uint8_t> got;
  std::thread client([&] {
    auto cable = CableClient::attach(path, 1);
    ClientLink link(*cable, std::chrono::seconds(10));
    for (int b = 0; b < 256; ++b) link.send_byte(static_cast<uint8_t>(b), b == 0);
    for (int b = 0; b < 256; ++b) got.push_back(link.receive_byte());
    cable->detach();
  });
  ASSERT_EQ(link_poll_byte(s), 0);
  for (int b = 1; b < 256; ++b) ASSERT_EQ(link_receive_byte(s), b);
  for (int b = 255; b >= 0; --b) link_send_byte(s, static_cast<uint8_t>(b));
  client.join();
  ASSERT_EQ(got.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(got[i], 255 - i);
}

// An acknowledge pattern left on the lines by an earlier exchange must not be taken
// for the answer to the first pair of a new request byte.
TEST_F(CableFixture, RequestByteWaitsForTheReadyPatternNotAStaleAcknowledge) {
  ports->write_data(0x378, 0x50);
  std::thread client([&] {
    auto cable = CableClient::attach(path, 1);
    ClientLink link(*cable, std::chrono::seconds(10));
    link.send_byte('L', true);
  });
  // Not a synchronisation: the window in which a client that took the stale
  // pattern for its acknowledge would move on to its second pair.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(link_poll_byte(s), 'L');
  client.join();
}

// A poll that gave up after one, two or three pairs (while the client presented the
// next one): the next poll gets the whole byte.
TEST_F(CableFixture, ByteStartsAnewWhenTheServerPollsAgain) {
  for (int pairs_taken = 1; pairs_taken <= 3; ++pairs_taken) {
    SCOPED_TRACE(pairs_taken);
    std::thread client([&] {
      auto cable = CableClient::attach(path, 1);
      ClientLink link(*cable, std::chrono::seconds(10));
      link.send_byte(0xC9, true);
    });
    ParallelPorts& p = *ports;
    p.write_data(0x378, 0x80);
    for (int step = 0; step < pairs_taken; ++step) {
      const handshake::ReceiveStep& pair = handshake::receive_steps[step];
      ASSERT_EQ(p.wait_clock(0x379, pair.clock_level, no_read_budget, no_deadline).outcome,
                ClockWaitOutcome::level_seen);
      p.write_data(0x378, pair.ack_pattern);
    }
    // The client presents its next pair; the server gives up here and polls again,
    // as the service loop does (a poll that finds the clock still up may first
    // take a stray pair and give up).
    ASSERT_EQ(p.wait_clock(0x379, pairs_taken % 2 == 0, no_read_budget, no_deadline).outcome,
              ClockWaitOutcome::level_seen);
    s.link_timeout = 200'000;
    int got = -1;
    for (int poll = 0; poll < 3 && got < 0; ++poll) got = link_poll_byte(s);
    EXPECT_EQ(got, 0xC9);
    client.join();
  }
}

// The client's side of a cable that stops for a while after its n-th change of the
// lines, as a busy machine may stop the client's process.
class StallingCable : public CableClient {
 public:
  StallingCable(CableClient& cable, int stall_after, std::chrono::milliseconds stall)
      : cable_(cable), stall_after_(stall_after), stall_(stall) {}
  uint8_t read_data() override { return cable_.read_data(); }
  void set_lines(bool clock, bool ack, bool busy) override {
    cable_.set_lines(clock, ack, busy);
    if (++changes_ == stall_after_) std::this_thread::sleep_for(stall_);
  }
  std::optional<uint8_t> wait_data_change(uint8_t last, std::chrono::nanoseconds timeout) override {
    return cable_.wait_data_change(last, timeout);
  }
  uint32_t data_writes() override { return cable_.data_writes(); }
  bool wait_data_write(uint32_t count, std::chrono::nanoseconds timeout) override {
    return cable_.wait_data_write(count, timeout);
  }
  void detach() override { cable_.detach(); }

 private:
  CableClient& cable_;
  int stall_after_;
  std::chrono::milliseconds stall_;
  int changes_ = 0;
};

// The server takes the byte and polls again while the client is stopped right
// after presenting the last pair: the client sees 0x80 without the 0x10 before it
// and must not send the byte a second time.
TEST_F(CableFixture, AByteTakenWhileTheClientWasStoppedIsNotSentTwice) {
  std::thread client([&] {
    auto cable = CableClient::attach(path, 1);
    // Change 1 lowers the lines before the request byte; 2..5 are its pairs.
    // Longer than the cable holds the 0x10 back for a client that reports its reads.
    StallingCable stalling(*cable, 5, std::chrono::milliseconds(1200));
    ClientLink link(stalling, std::chrono::seconds(10));
    link.send_byte(0xC9, true);
  });
  EXPECT_EQ(link_poll_byte(s), 0xC9);
  s.link_timeout = 600'000;  // the poll's window covers the moment the client wakes
  EXPECT_EQ(link_poll_byte(s), -1);
  client.join();
}

TEST_F(CableFixture, ReceiveIfAnyStopsWhenTheServerPolls) {
  std::optional<uint8_t> first, second;
  std::thread client([&] {
    auto cable = CableClient::attach(path, 1);
    ClientLink link(*cable, std::chrono::seconds(10));
    link.send_byte('Z', true);
    first = link.receive_if_any(std::chrono::seconds(10));
    second = link.receive_if_any(std::chrono::seconds(10));
  });
  ASSERT_EQ(link_poll_byte(s), 'Z');
  link_send_byte(s, 0x42);
  // Back to polling: the client must not start a byte of its own.
  s.link_timeout = 50'000;
  EXPECT_EQ(link_poll_byte(s), -1);
  client.join();
  EXPECT_EQ(first, 0x42);
  EXPECT_FALSE(second.has_value());
}

// After an answer the client looks for more: when the server stays silent for a
// while it raises its clock to receive. A poll that begins while that clock is
// up may take it for the first pair of a request and answer it with the first
// acknowledge; a client that then presents its next request on the ready
// pattern it has just seen would take that acknowledge for its own. So it
// presents only on a ready pattern written after its clock fell.
TEST_F(CableFixture, AfterAClockNoByteAnsweredTheNextRequestWaitsForAFreshReadyPattern) {
  std::optional<uint8_t> more;
  std::thread client([&] {
    auto cable = CableClient::attach(path, 1);
    ClientLink link(*cable, std::chrono::seconds(10));
    link.send_byte('Z', true);
    EXPECT_EQ(link.receive_byte(), 0x42);
    more = link.receive_if_any(std::chrono::seconds(10));
    link.send_byte('Q', true);
  });
  ASSERT_EQ(link_poll_byte(s), 'Z');
  link_send_byte(s, 0x42);
  auto clock_level = [&](bool level, std::chrono::milliseconds within) {
    return ports->wait_clock(0x379, level, no_read_budget, std::chrono::steady_clock::now() + within).outcome ==
           ClockWaitOutcome::level_seen;
  };
  // The server is slow to go back to polling: the client's clock comes up.
  ASSERT_TRUE(clock_level(true, std::chrono::seconds(10)));
  ports->write_data(0x378, 0x80);
  ASSERT_TRUE(clock_level(false, std::chrono::seconds(10)));
  // No request on that ready pattern (a bounded look: it can only miss a fault,
  // never make one up)...
  EXPECT_FALSE(clock_level(true, std::chrono::milliseconds(300)))
      << "the client presented on a ready pattern written before its clock fell";
  // ...but on the next one.
  EXPECT_EQ(link_poll_byte(s), 'Q');
  client.join();
  EXPECT_FALSE(more.has_value());
}

// Only the first byte of a request is polled for afresh. When the server goes
// back to polling later in a request (it dropped the request: the client was
// stopped for longer than it waits), the client must neither send the byte again
// nor wait for an answer: the byte and the rest of the request would arrive as
// requests of their own.
TEST_F(CableFixture, AServerPollingAgainInTheMiddleOfARequestDroppedIt) {
  ParallelPorts& p = *ports;
  auto clock_comes = [&](bool level) {
    ASSERT_EQ(p.wait_clock(0x379, level, no_read_budget, no_deadline).outcome, ClockWaitOutcome::level_seen);
  };
  struct Case {
    const char* name;
    std::function<void(ClientLink&)> rest_of_request;
    std::function<void()> server;
  };
  const Case cases[] = {
      {"a later byte given up", [](ClientLink& link) { link.send_byte('*'); },
       [&] {
         // The first pair of "*" is taken; the poll gives up while the second is presented.
         clock_comes(true);
         p.write_data(0x378, 0x50);
         clock_comes(false);
       }},
      {"an answer awaited", [](ClientLink& link) { link.receive_byte(); }, [&] { clock_comes(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> error;
    std::thread client([&] {
      auto cable = CableClient::attach(path, 1);
      ClientLink link(*cable, std::chrono::seconds(2));
      link.send_byte('R', true);
      try {
        c.rest_of_request(link);
      } catch (const ServerSilent& e) {
        error = e.what();
      }
    });
    ASSERT_EQ(link_poll_byte(s), 'R');
    c.server();
    p.write_data(0x378, 0x80);
    client.join();
    EXPECT_EQ(error, std::string(RequestDropped().what()));
  }
}

TEST_F(CableFixture, SilentServerEndsTheWait) {
  auto cable = CableClient::attach(path, 1);
  ClientLink link(*cable, std::chrono::milliseconds(100));
  EXPECT_THROW(link.send_byte('B', true), ServerSilent);
  EXPECT_THROW(link.receive_byte(), ServerSilent);
}

// A byte 0x80..0x8F leaves 0x80 on the lines as its high nibble: a client that
// does not know whether more comes must not take it for the ready pattern.
TEST_F(CableFixture, AHighNibbleOfEightIsNoReadyPattern) {
  std::vector<std::optional<uint8_t>> got;
  std::thread client([&] {
    auto cable = CableClient::attach(path, 1);
    ClientLink link(*cable, std::chrono::seconds(10));
    link.send_byte(0x01, true);
    got.push_back(link.receive_byte());
    got.push_back(link.receive_if_any(std::chrono::seconds(10)));
    got.push_back(link.receive_if_any(std::chrono::seconds(10)));
    cable->detach();
  });
  ASSERT_EQ(link_poll_byte(s), 0x01);
  link_send_byte(s, 0x8B);
  link_send_byte(s, 0x42);
  s.link_timeout = 100'000;
  link_poll_byte(s);  // back to polling: nothing more comes
  client.join();
  EXPECT_EQ(got, (std::vector<std::optional<uint8_t>>{0x8B, 0x42, std::nullopt}));
}

// The strict client: an answer that goes on after the final reply is a protocol
// error naming the bytes; one that ends there is not.
TEST_F(CableFixture, BytesAfterTheFinalReplyAreAProtocolError) {
  struct Case {
    const char* what;
    std::vector<uint8_t> answer;
    bool fault;
  };
  for (const Case& c : {Case{"the reply alone", {0xFE, 0x00}, false},
                        Case{"a byte after the reply", {0xFE, 0x00, 0x42}, true}}) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> error;
    std::thread client([&] {
      auto cable = CableClient::attach(path, 1);
      ClientMachine machine = power_on(MachineKind::c64);
      VirtualClient vc(*cable, machine, std::chrono::seconds(10));
      try {
        vc.boot();
      } catch (const ProtocolError& e) {
        error = e.what();
      }
      cable->detach();
    });
    ASSERT_EQ(link_poll_byte(s), 'B');
    ASSERT_EQ(link_receive_byte(s), 0);  // the name's length
    ASSERT_EQ(link_receive_byte(s), 0);  // the secondary address
    for (uint8_t b : c.answer) link_send_byte(s, b);
    s.link_timeout = 100'000;
    link_poll_byte(s);  // the server polls again: the client sees the exchange ended
    s.link_timeout = 2'000'000;
    client.join();
    EXPECT_EQ(error.has_value(), c.fault) << error.value_or("");
    if (c.fault && error) {
      EXPECT_NE(error->find("42"), std::string::npos) << *error;
    }
  }
}

}  // namespace
}  // namespace orbix::vc
