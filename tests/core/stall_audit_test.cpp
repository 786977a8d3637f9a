// Stalled clients everywhere the server waits for one: the request is dropped, no file is left half-written,
// and the port is served again at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config/first_run.h"
#include "core/client_sessions.h"
#include "vclient/wire_fixture.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A clock that moves on at every reading, so that the waits for a key end at the
// idle limit after a few polls.
class StepClock : public FakeClock {
 public:
  std::chrono::steady_clock::time_point monotonic() override {
    mono += std::chrono::milliseconds(100);
    return mono;
  }
};

using Tree = std::map<std::string, std::string>;  // path under the root: contents

Tree tree_of(const fs::path& root) {
  Tree t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    t[fs::relative(e.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return t;
}

struct StallFixture : testing_wire::WireFixture {
  StepClock step_clock;
  explicit StallFixture(bool prompt_logon) {
    s.platform.clock = &step_clock;
    s.link_stall_seconds = 0.02;
    s.input_idle_seconds = 0.02;
    s.settings.prompt_logon = prompt_logon;
    s.clients[1].user_class = "HIGH";
    identify();
    const std::string program("\x01\x08\x0b\x08\x0a\x00\x99\x22HI\x22\x00\x00\x00", 15);
    write_host_file("HELLO.PRG", std::vector<uint8_t>(program.begin(), program.end()));
    write_host_file("NOTES.SEQ", testing_wire::bytes_of("SOME TEXT\r"));
    write_host_file("DISK.D64", blank_d64_image("STALL", "ST"));
  }
};

struct StallCase {
  ClientSession session;
  bool whole_files;  // every file is as it was or as the whole session left it
  bool prompt_logon = false;
};

std::ostream& operator<<(std::ostream& out, const StallCase& c) { return out << c.session.name; }

std::vector<SessionStep> join(std::initializer_list<std::vector<SessionStep>> parts) {
  std::vector<SessionStep> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<SessionStep> reads(int n) { return std::vector<SessionStep>(static_cast<size_t>(n), read_step()); }

std::vector<SessionStep> writes(const std::string& bytes) {
  std::vector<SessionStep> out;
  for (char c : bytes) out.push_back(write_step(static_cast<uint8_t>(c)));
  return out;
}

SessionBytes block_write() {
  SessionBytes b{'B', 2, 'W'};
  for (int i = 0; i < 257; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

SessionBytes vm_write() {
  SessionBytes b{'L', 'W', 1, 0, 0};
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(255 - i));
  return b;
}

const StallCase stall_cases[] = {
    {{"load_program", {load_step("HELLO.PRG", 1), load_step("HELLO.PRG", 0)}, ""}, true},
    {{"program_listing", {load_step("$", 0)}, ""}, true},
    {{"screen_listing_key_poll", {load_step("$", 1)}, ""}, true},
    {{"save_new_file", {save_step("NEW.PRG")}, ""}, true},
    {{"save_replacing_a_file", {save_step("@0:HELLO.PRG")}, ""}, true},
    {{"channel_read", join({{open_step(2, 2, "HELLO.PRG,P,R"), channel_step('D', 2)}, reads(6), {channel_step('C', 2)}}),
      ""},
     true},
    {{"channel_write", join({{open_step(3, 3, "OUT.SEQ,S,W"), channel_step('A', 3)}, writes("HELLO\r"),
                             {channel_step('C', 3)}}),
      ""},
     false},
    {{"stream_read",
      {open_step(2, 2, "HELLO.PRG,P,R"), channel_step('D', 2),
       extended_step({'R', 0x00, 0xC0, 0x10, 0xC0}, vc::Expect::commands), channel_step('C', 2)},
      ""},
     true},
    {{"stream_write",
      {open_step(3, 3, "OUT.SEQ,S,W"), channel_step('A', 3),
       extended_step({'W', 0x01, 0x08, 0x10, 0x08}, vc::Expect::commands), channel_step('C', 3)},
      ""},
     false},
    {{"block_buffer", {extended_step(block_write(), vc::Expect::nothing),
                       extended_step({'B', 2, 'R'}, vc::Expect::nothing)},
      ""},
     true},
    {{"extended_drive_command", {extended_step({'D', 'W', 5, 'S', ':', 'N', 'O', 'P'}, vc::Expect::commands),
                                 extended_step({'D', 'R'}, vc::Expect::nothing)},
      ""},
     true},
    {{"command_channel", join({command_steps("R:MOVED.SEQ=NOTES.SEQ"), command_steps("MD:NEWDIR")}), ""}, true},
    {{"printer",
      {extended_step({'O', 'L'}, vc::Expect::nothing), extended_step({'O', 'P', 'A', 0}, vc::Expect::nothing),
       extended_step({'o', 3, 0, 'J', 'O', 'B', 0}, vc::Expect::nothing), extended_step({'O', 'U'}, vc::Expect::nothing)},
      ""},
     true},
    {{"virtual_memory", {extended_step({'L', 'L', 1, 0, 0}, vc::Expect::nothing), extended_step(vm_write(), vc::Expect::nothing),
                         extended_step({'L', 'R', 1, 0, 0}, vc::Expect::nothing),
                         extended_step({'L', 'U', 1, 0, 0}, vc::Expect::nothing)},
      ""},
     false},
    {{"monitor_prompt", {load_step("MON")}, "R\rX\r"}, true},
    {{"browser_keys", {load_step("BROWSER")}, "FQ"}, true},
    {{"logon_name_and_password", {SessionStep{{'B', 0, 0}}}, "NOBODY\rWRONG\rNOBODY\rWRONG\rNOBODY\rWRONG\r"}, true,
     true},
};

class StallAudit : public ::testing::TestWithParam<StallCase> {};

// The session runs whole once; then the client falls silent after each of a
// spread of prefixes of what it sent. The server must come back every time (a
// wait without end fails the test's time limit), with every file either as it
// was or as the whole session left it, and must serve the next request.
TEST_P(StallAudit, ClientStoppingAnywhereIsDropped) {
  const StallCase& c = GetParam();
  SessionBytes sent;
  Tree before, after;
  {
    StallFixture f(c.prompt_logon);
    before = tree_of(f.root);
    ASSERT_TRUE(play_session(f.s, *f.peer, c.session)) << "the whole session must run";
    sent = f.peer->taken;
    after = tree_of(f.root);
  }
  ASSERT_FALSE(sent.empty());
  const size_t step = std::max<size_t>(1, sent.size() / 60);
  for (size_t cut = 1; cut < sent.size(); cut += step) {
    SCOPED_TRACE("client silent after " + std::to_string(cut) + " of " + std::to_string(sent.size()) + " bytes");
    StallFixture f(c.prompt_logon);
    f.peer->send(std::vector<uint8_t>(sent.begin(), sent.begin() + static_cast<long>(cut)));
    replay_client_bytes(f.s, *f.peer, {});
    if (c.whole_files) {
      for (const auto& [path, bytes] : tree_of(f.root)) {
        const bool as_before = before.count(path) && before.at(path) == bytes;
        const bool as_after = after.count(path) && after.at(path) == bytes;
        EXPECT_TRUE(as_before || as_after) << path << " is half-written";
      }
    }
    // The port is served again: a fresh client on it asks for the time.
    vc::ClientMachine fresh = vc::power_on(vc::MachineKind::c64);
    vc::ScriptedPeer next(f.ports, 0x378, fresh);
    const ClientSession time{"time", {extended_step({'T'}, vc::Expect::text_line)}, ""};
    ASSERT_TRUE(play_session(f.s, next, time));
    EXPECT_EQ(next.decoder.text.size(), 21u) << next.decoder.text;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWait, StallAudit, ::testing::ValuesIn(stall_cases),
                         [](const auto& info) { return info.param.session.name; });

}  // namespace
}  // namespace orbix
