// The virtual cable file: creation and checks, the status register of the client's lines, waits, peek.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/cable.h"
#include "platform/cable_layout.h"

namespace orbix {
namespace {

using namespace std::chrono_literals;

const std::vector<uint16_t> four_ports = {0x378, 0x278, 0x3BC, 0x2BC};

struct CableFile : ::testing::Test {
  std::string path;
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = ::testing::TempDir() + "orbix-cable-" + std::to_string(getpid()) + "-" + info->name();
    std::remove(path.c_str());
  }
  void TearDown() override { std::remove(path.c_str()); }
  void write_file(const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0600);
  }
  std::string read_file() {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(CableFile, ServerCreatesAPrivateFileWithTheLayoutHeader) {
  auto ports = open_cable_server(path, four_ports);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 4096);
  const std::string bytes = read_file();
  EXPECT_EQ(bytes.substr(0, 8), "ORBXCABL");
  auto word_at = [&](size_t at) {
    uint32_t w;
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
  };
  EXPECT_EQ(word_at(8), 1u);   // version
  EXPECT_EQ(word_at(12), 64u);  // header size
  EXPECT_EQ(word_at(16), 64u);  // slot size
  EXPECT_EQ(word_at(20), 4u);   // slots
  EXPECT_EQ(word_at(24), static_cast<uint32_t>(getpid()));
}

TEST_F(CableFile, StatusRegisterShowsTheClientsLines) {
  auto ports = open_cable_server(path, four_ports);
  auto client = CableClient::attach(path, 2);
  struct Case {
    bool clock, ack, busy;
    uint8_t status;
  };
  for (const Case& c : {Case{false, false, false, 0x80}, Case{true, false, false, 0xA0},
                        Case{false, true, false, 0xC0}, Case{false, false, true, 0x00},
                        Case{true, true, true, 0x60}}) {
    client->set_lines(c.clock, c.ack, c.busy);
    EXPECT_EQ(ports->read_status(0x279), c.status) << c.clock << c.ack << c.busy;
    EXPECT_EQ(ports->read_status(0x379), 0x80);  // slot 1 is idle
  }
  EXPECT_EQ(ports->read_status(0x3F9), 0x00);  // not a port of the cable
  client->detach();
  EXPECT_EQ(ports->read_status(0x279), 0x80);  // detached lines are low
}

TEST_F(CableFile, ClientSeesTheDataLinesOfItsSlot) {
  auto ports = open_cable_server(path, four_ports);
  auto client = CableClient::attach(path, 3);
  ports->write_data(0x3BC, 0x5A);
  ports->write_data(0x378, 0x11);  // another slot
  ports->io_out(0x340, 0x99);      // no such register on the cable
  EXPECT_EQ(client->read_data(), 0x5A);
  EXPECT_EQ(client->wait_data_change(0x5A, 1ms), std::nullopt);
  EXPECT_EQ(client->wait_data_change(0x00, 1ms), 0x5A);

  std::thread server([&] { ports->write_data(0x3BC, 0xC3); });
  EXPECT_EQ(client->wait_data_change(0x5A, 30s), 0xC3);
  server.join();
}

TEST_F(CableFile, WaitClockOutcomes) {
  auto ports = open_cable_server(path, four_ports);
  auto client = CableClient::attach(path, 1);

  client->set_lines(true, false, false);
  EXPECT_EQ(ports->wait_clock(0x379, true, 0, no_deadline).outcome, ClockWaitOutcome::level_seen);

  // Level never comes: the read budget, at about a microsecond a read, ends it.
  auto start = std::chrono::steady_clock::now();
  ClockWaitResult r = ports->wait_clock(0x379, false, 15000, no_deadline);
  EXPECT_EQ(r.outcome, ClockWaitOutcome::budget_spent);
  EXPECT_GT(r.failed_reads, 15000u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms);

  r = ports->wait_clock(0x379, false, 0, no_deadline);
  EXPECT_EQ(r.outcome, ClockWaitOutcome::budget_spent);
  EXPECT_EQ(r.failed_reads, 1u);

  // A deadline before the budget's end.
  start = std::chrono::steady_clock::now();
  r = ports->wait_clock(0x379, false, no_read_budget, start + 20ms);
  EXPECT_EQ(r.outcome, ClockWaitOutcome::deadline_hit);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

  // The client's change ends a sleeping wait.
  std::thread peer([&] {
    std::this_thread::sleep_for(2ms);  // lets the server go to sleep first (not needed for correctness)
    client->set_lines(false, false, false);
  });
  EXPECT_EQ(ports->wait_clock(0x379, false, no_read_budget, no_deadline).outcome, ClockWaitOutcome::level_seen);
  peer.join();
}

TEST_F(CableFile, OnlyAWriteAfterAnExchangeWaitsForTheClientToRead) {
  auto ports = open_cable_server(path, four_ports);
  auto client = CableClient::attach(path, 1);  // reports what it reads
  // Inside an exchange every write follows a clock edge: none is held back.
  auto start = std::chrono::steady_clock::now();
  for (uint8_t v : {0x58, 0x50, 0x18, 0x10}) ports->write_data(0x378, v);
  EXPECT_LT(std::chrono::steady_clock::now() - start, cable::unseen_data_grace);
  // The ready pattern after the exchange waits until the client read the 0x10.
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client->read_data(), 0x10);
  });
  start = std::chrono::steady_clock::now();
  ports->write_data_after_exchange(0x378, 0x80);
  const auto held = std::chrono::steady_clock::now() - start;
  reader.join();
  EXPECT_GE(held, std::chrono::milliseconds(50));
  EXPECT_LT(held, cable::reported_data_grace);
  EXPECT_EQ(client->read_data(), 0x80);
}

TEST_F(CableFile, AValueTheClientHasNotReadIsHeldBackBriefly) {
  auto ports = open_cable_server(path, four_ports);
  struct Case {
    const char* peer;
    bool attached;
  };
  for (const Case& c : {Case{"a client that does not report its reads", true},
                        Case{"a peer that did not claim the slot", false}}) {
    SCOPED_TRACE(c.peer);
    std::unique_ptr<CableClient> client;
    if (c.attached) client = CableClient::attach(path, 1, false);
    ports->write_data(0x378, 0x10);
    const auto start = std::chrono::steady_clock::now();
    ports->write_data_after_exchange(0x378, 0x80);  // 0x10 was never read
    const auto held = std::chrono::steady_clock::now() - start;
    EXPECT_GE(held, cable::unseen_data_grace);
    EXPECT_LT(held, cable::reported_data_grace);
    EXPECT_EQ(cable_peek_data(path, 1), 0x80);
  }
}

TEST_F(CableFile, AClientThatStopsReadingCostsOneLongHoldBackThenShortOnes) {
  auto ports = open_cable_server(path, four_ports);
  auto client = CableClient::attach(path, 1);  // reports what it reads, then stops reading
  ports->write_data(0x378, 0x10);
  auto start = std::chrono::steady_clock::now();
  ports->write_data_after_exchange(0x378, 0x80);  // the long hold-back runs out once
  EXPECT_GE(std::chrono::steady_clock::now() - start, cable::reported_data_grace);
  start = std::chrono::steady_clock::now();
  for (uint8_t v : {0x50, 0x80, 0x50, 0x80}) ports->write_data_after_exchange(0x378, v);
  EXPECT_LT(std::chrono::steady_clock::now() - start, cable::reported_data_grace);
  // Once it reads again, it gets the long hold-back again.
  EXPECT_EQ(client->read_data(), 0x80);
  ports->write_data(0x378, 0x10);
  start = std::chrono::steady_clock::now();
  ports->write_data_after_exchange(0x378, 0x80);
  EXPECT_GE(std::chrono::steady_clock::now() - start, cable::reported_data_grace);

  // So does the next client in the slot after one that stopped reading, even when
  // the server rewrote the ready pattern (as its polls do) after the new client's
  // first read: its reads rely on the long hold-back from the start.
  ports->write_data(0x378, 0x50);
  ports->write_data_after_exchange(0x378, 0x80);  // the first client stops reading again
  client->detach();
  client = CableClient::attach(path, 1);
  ports->write_data_after_exchange(0x378, 0x80);
  ports->write_data(0x378, 0x50);
  start = std::chrono::steady_clock::now();
  ports->write_data_after_exchange(0x378, 0x80);
  EXPECT_GE(std::chrono::steady_clock::now() - start, cable::reported_data_grace);
}

TEST_F(CableFile, RefusesFilesItMustNotUse) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* error;
  };
  const std::string other = path + "-target";
  const Case cases[] = {
      {"a file that is not a cable", [&] { write_file(std::string(400, 'x')); }, "not a cable file"},
      {"a short file", [&] { write_file("hello"); }, "too short"},
      {"a file others may open",
       [&] {
         write_file("");
         chmod(path.c_str(), 0644);
       },
       "mode must be 0600"},
      {"a symbolic link",
       [&] {
         std::ofstream(other) << "";
         ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
       },
       "cannot open"},
      {"another layout version",
       [&] {
         { auto first = open_cable_server(path, four_ports); }
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(8);
         f.put(2);
       },
       "layout version 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(path.c_str());
    c.prepare();
    const std::string before = read_file();
    try {
      open_cable_server(path, four_ports);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(), before);  // left as it was
  }
  std::remove(other.c_str());
}

// A cable shared with a group: the server gives the file that group and mode
// 0660 (also an existing private one); a client of another user attaches when it
// is in the group and no one else could have planted the file there.
TEST_F(CableFile, ACableGroupLetsItsMembersAttach) {
  const gid_t group = getegid();
  {
    auto ports = open_cable_server(path, four_ports, group);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, group);
    CableClient::attach(path, 1)->detach();
  }
  // Without the group the server refuses the shared file rather than use it.
  try {
    open_cable_server(path, four_ports);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("its group may open it"), std::string::npos) << e.what();
  }
  if (geteuid() != 0) GTEST_SKIP() << "the cable of another user needs root to make";
  // The cable of another user (the service's): in a directory only its owner
  // writes, a member of the group attaches; in one anyone writes, not.
  auto ports = open_cable_server(path, four_ports, group);
  const std::string shared_dir = path + "-dir";
  for (mode_t dir_mode : {0755, 01777}) {
    SCOPED_TRACE(dir_mode);
    std::filesystem::create_directory(shared_dir);
    chmod(shared_dir.c_str(), dir_mode);
    const std::string shared = shared_dir + "/cable";
    ASSERT_EQ(link(path.c_str(), shared.c_str()), 0);
    ASSERT_EQ(chown(shared.c_str(), 65534, group), 0);
    if (dir_mode == 0755) {
      EXPECT_NO_THROW(CableClient::attach(shared, 2)->detach());
    } else {
      EXPECT_THROW(CableClient::attach(shared, 2), std::runtime_error);
    }
    ASSERT_EQ(chown(shared.c_str(), geteuid(), group), 0);
    std::filesystem::remove_all(shared_dir);
  }
}

TEST_F(CableFile, OneServerAndOneClientPerSlot) {
  auto ports = open_cable_server(path, four_ports);
  EXPECT_THROW(open_cable_server(path, four_ports), std::runtime_error);

  auto client = CableClient::attach(path, 4);
  EXPECT_THROW(CableClient::attach(path, 4), std::runtime_error);
  client->detach();
  client = CableClient::attach(path, 4);  // free again

  for (int slot : {0, 5, -1}) EXPECT_THROW(CableClient::attach(path, slot), std::runtime_error) << slot;
  EXPECT_THROW(CableClient::attach(path + "-missing", 1), std::runtime_error);

  // A cable that others may write is not attached to (nor one of another user).
  client->detach();
  chmod(path.c_str(), 0666);
  try {
    CableClient::attach(path, 1);
    ADD_FAILURE() << "attached";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("mode must be 0600"), std::string::npos) << e.what();
  }
}

TEST_F(CableFile, AServerThatStartsAgainKeepsTheFileAndItsClients) {
  auto ports = open_cable_server(path, four_ports);
  auto client = CableClient::attach(path, 1);
  client->set_lines(true, false, false);
  ports.reset();
  ports = open_cable_server(path, four_ports);
  EXPECT_EQ(ports->read_status(0x379), 0xA0);
  ports->write_data(0x378, 0x42);
  EXPECT_EQ(client->read_data(), 0x42);
}

// A client killed in the middle of a byte leaves its lines as they were (here
// the clock up): a server that starts again frees its slot and reads it idle,
// and leaves a client that still runs as it is.
TEST_F(CableFile, AServerThatStartsAgainFreesTheSlotOfAClientThatIsGone) {
  auto ports = open_cable_server(path, four_ports);
  auto client = CableClient::attach(path, 1);
  client->set_lines(true, false, false);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto gone = CableClient::attach(path, 2);
    gone->set_lines(true, false, false);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ports->read_status(0x279), 0xA0);  // the running server still sees what was left
  ports.reset();
  ports = open_cable_server(path, four_ports);
  EXPECT_EQ(ports->read_status(0x279), 0x80);
  EXPECT_EQ(ports->read_status(0x379), 0xA0);
  EXPECT_NO_THROW(CableClient::attach(path, 2));
}

TEST_F(CableFile, PeekReadsTheDataLinesAndZeroAfterTheServerLeaves) {
  auto ports = open_cable_server(path, four_ports);
  ports->write_data(0x278, 0x5A);
  EXPECT_EQ(cable_peek_data(path, 2), 0x5A);
  EXPECT_EQ(cable_peek_data(path, 1), 0x00);
  EXPECT_EQ(cable_peek_data(path, 5), std::nullopt);
  ports.reset();
  EXPECT_EQ(cable_peek_data(path, 2), 0x00);

  write_file(std::string(400, 'x'));
  EXPECT_EQ(cable_peek_data(path, 1), std::nullopt);
  EXPECT_EQ(cable_peek_data(path + "-missing", 1), std::nullopt);
}

}  // namespace
}  // namespace orbix
