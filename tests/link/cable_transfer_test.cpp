// The link over the virtual cable: a client in another process, a client that stops mid-byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/server.h"
#include "link/link.h"
#include "link/link_peer.h"
#include "link/peer_pattern.h"
#include "platform/cable.h"
#include "platform/cable_layout.h"

extern char** environ;

namespace orbix {
namespace {

std::string unique_cable_path() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + "orbix-cable-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" +
         info->name();
}

struct CableLink : ::testing::Test {
  std::string path = unique_cable_path();
  std::unique_ptr<ParallelPorts> ports;
  Server s;
  void SetUp() override {
    std::remove(path.c_str());
    ports = open_cable_server(path, {0x378, 0x278, 0x3BC, 0x2BC});
    s.platform.ports = ports.get();
    s.current_data_register = 0x378;
    s.current_status_register = 0x379;
  }
  void TearDown() override {
    ports.reset();
    std::remove(path.c_str());
  }
};

TEST_F(CableLink, OneMebibyteEachWayWithAPeerProcess) {
  constexpr size_t count = 1 << 20;
  constexpr uint32_t seed = 12345;
  // A generous time-out: a poll that gives up mid-byte loses the byte, and the
  // peer may be descheduled on a loaded machine.
  s.link_timeout = 10'000'000;
  s.link_stall_seconds = 30;

  const std::string slot = "1", n = std::to_string(count), seed_text = std::to_string(seed);
  char* const argv[] = {const_cast<char*>(LINK_TEST_PEER), const_cast<char*>(path.c_str()),
                        const_cast<char*>(slot.c_str()), const_cast<char*>(n.c_str()),
                        const_cast<char*>(seed_text.c_str()), nullptr};
  pid_t peer = 0;
  ASSERT_EQ(posix_spawn(&peer, LINK_TEST_PEER, nullptr, nullptr, argv, environ), 0);
  int peer_status = 0;
  bool peer_ended = false;
  auto peer_gone = [&] {
    if (!peer_ended && waitpid(peer, &peer_status, WNOHANG) == peer) peer_ended = true;
    return peer_ended;
  };

  // The peer's bytes: the first half polled as requests are, the rest as sectors and bytes.
  const auto expected = test::peer_pattern(count, seed);
  std::vector<uint8_t> received;
  received.reserve(count);
  while (received.size() < count / 2) {
    const int b = link_poll_byte(s);
    if (b >= 0) {
      received.push_back(static_cast<uint8_t>(b));
    } else if (peer_gone()) {
      break;
    }
  }
  ASSERT_EQ(received.size(), count / 2) << "the peer ended early";
  uint8_t sector[256];
  while (count - received.size() >= 256) {
    link_receive_sector(s, sector, 0x379);
    received.insert(received.end(), sector, sector + 256);
  }
  while (received.size() < count) received.push_back(link_receive_byte(s));
  ASSERT_TRUE(received == expected) << "the received stream differs";

  // What the peer receives: 254-byte sectors and single bytes.
  const auto outgoing = test::peer_pattern(count, seed + 1);
  size_t sent = 0;
  while (count - sent >= 254 && sent < count / 2) {
    link_send_sector(s, outgoing.data() + sent, 0x379);
    sent += 254;
  }
  while (sent < count) link_send_byte(s, outgoing[sent++]);

  if (!peer_ended) {
    ASSERT_EQ(waitpid(peer, &peer_status, 0), peer);
  }
  ASSERT_TRUE(WIFEXITED(peer_status));
  EXPECT_EQ(WEXITSTATUS(peer_status), 0) << "the peer found a wrong byte (see its output)";
}

TEST_F(CableLink, AClientThatStopsMidByteIsDroppedAtTheStallLimit) {
  s.link_stall_seconds = 0.2;
  auto client = CableClient::attach(path, 1);
  struct Case {
    const char* name;
    std::function<void()> operation;
  };
  const Case cases[] = {
      // The client raises its clock for the first pair, then stops.
      {"receive", [&] { link_receive_byte(s); }},
      // The client raises its clock for the low nibble, then stops.
      {"send", [&] { link_send_byte(s, 0x42); }},
      {"send sector", [&] {
         uint8_t buffer[254] = {};
         link_send_sector(s, buffer, 0x379);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client->set_lines(true, false, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(c.operation(), LinkStalled);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(190));
    EXPECT_LT(took, std::chrono::seconds(3));
    client->set_lines(false, false, false);
  }
  // The link is usable again: a client that completes its byte is heard.
  std::thread peer([&] { EXPECT_TRUE(peer_send_byte(*client, 0xA5, std::chrono::seconds(30))); });
  s.link_timeout = 30'000'000;
  EXPECT_EQ(link_poll_byte(s), 0xA5);
  peer.join();
}

TEST_F(CableLink, APeerWritingGarbageIntoTheFileNeitherCrashesNorHoldsTheServer) {
  s.link_timeout = 1000;
  s.link_stall_seconds = 0.05;
  auto client = CableClient::attach(path, 2);
  // Another process of the same user scribbles over the header and slot 1.
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  void* base = ::mmap(nullptr, cable::minimum_file_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(base, MAP_FAILED);
  auto* words = static_cast<uint32_t*>(base);
  std::atomic<bool> stop{false};
  std::thread scribbler([&] {
    uint32_t x = 2463534242u;
    while (!stop.load()) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      const uint32_t at = x % ((cable::header_size + cable::slot_size) / 4);
      std::atomic_ref<uint32_t>(words[at]).store(x);
      if (at == (cable::header_size + offsetof(cable::Slot, line_changes)) / 4) cable::futex_wake(words[at]);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  uint8_t sector[256] = {};
  for (int i = 0; i < 20; ++i) {
    link_poll_byte(s);
    try {
      link_receive_byte(s);
      link_send_byte(s, 0x5A);
      link_send_sector(s, sector, 0x379);
      link_receive_sector(s, sector, 0x379);
    } catch (const LinkStalled&) {
    }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  scribbler.join();
  ::munmap(base, cable::minimum_file_size);
  ::close(fd);
  // Each operation ends within the stall limit or the poll time-out (and the
  // bounded hold-back of unread values), garbage or not.
  EXPECT_LT(took, std::chrono::seconds(20));

  // The other slots still carry bytes.
  s.current_data_register = 0x278;
  s.current_status_register = 0x279;
  s.link_timeout = 30'000'000;
  s.link_stall_seconds = 30;
  std::thread peer([&] { EXPECT_TRUE(peer_send_byte(*client, 0xC3, std::chrono::seconds(30))); });
  EXPECT_EQ(link_poll_byte(s), 0xC3);
  peer.join();
}

TEST_F(CableLink, IdlePollGivesUpAfterItsTimeoutAndLeavesReady) {
  s.link_timeout = 15000;  // about 15 ms on the cable
  auto client = CableClient::attach(path, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_poll_byte(s), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
  EXPECT_EQ(client->read_data(), 0x80);
}

// A client gives up while it presents the first pair of a request (its time
// limit ran out: the server was busy elsewhere) just as the server's poll comes;
// the next client on the port sends its own request. The clock the poll found
// already up belonged to a client that is gone: its pair, and the acknowledge of
// it, must not become part of the next client's first byte.
TEST_F(CableLink, AFirstPairLeftByAClientThatWentIsNotTakenIntoTheNextClientsByte) {
  s.link_timeout = 10'000'000;  // about 10 s a step: the poll waits for the second client
  constexpr uint8_t gone_byte = 0x03;  // first pair 1,1
  constexpr uint8_t next_byte = 'L';   // first pair 0,0
  auto gone = CableClient::attach(path, 1);
  gone->set_lines(true, (gone_byte & 1) != 0, (gone_byte & 2) != 0);
  const uint32_t writes_before = gone->data_writes();
  int polled = -2;
  std::thread server([&] { polled = link_poll_byte(s); });
  // The poll's ready pattern is written; the first client never reads it.
  ASSERT_TRUE(gone->wait_data_write(writes_before, std::chrono::seconds(30)));
  gone->detach();
  auto next = CableClient::attach(path, 1);
  EXPECT_TRUE(peer_send_byte(*next, next_byte, std::chrono::seconds(30)));
  server.join();
  EXPECT_EQ(polled, next_byte);
}

TEST_F(CableLink, InterruptiblePollEndsOnKOrOnAByte) {
  struct KeyAfterReads : Keyboard {
    int reads = 0, kick_at = 0;
    std::optional<Key> read_key() override {
      return ++reads == kick_at ? std::optional<Key>(ascii_key('K')) : std::nullopt;
    }
    Key wait_key() override { return ascii_key(key_enter); }
  } keyboard;
  s.platform.keyboard = &keyboard;
  keyboard.kick_at = 3;
  EXPECT_EQ(link_poll_byte_interruptible(s), -1);

  keyboard.kick_at = -1;
  auto client = CableClient::attach(path, 1);
  std::thread peer([&] { EXPECT_TRUE(peer_send_byte(*client, 0x3C, std::chrono::seconds(30))); });
  EXPECT_EQ(link_poll_byte_interruptible(s), 0x3C);
  peer.join();
}

}  // namespace
}  // namespace orbix
