// The client protocol byte for byte on the wire, against the virtual client as a scripted peer.
#include <gtest/gtest.h>

#include <functional>

#include "link/client_protocol.h"
#include "link/link.h"
#include "vclient/wire_fixture.h"

namespace orbix {
namespace {

using testing_wire::bytes_of;
using testing_wire::concat;
using testing_wire::WireFixture;
using Bytes = std::vector<uint8_t>;

struct ServiceCase {
  const char* name;
  std::function<void(WireFixture&)> prepare;
  std::function<int(Server&)> call;  // the service's result, -1 when it has none
  Bytes sent;
  int result;
  std::function<void(const vc::ClientMachine&)> check;  // the client's side
};

void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class ClientServiceWire : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ClientServiceWire, SendsExactBytesAndTheClientCarriesThemOut) {
  const ServiceCase& c = GetParam();
  WireFixture f;
  f.identify();
  f.peer->expect(vc::Expect::commands);
  if (c.prepare) c.prepare(f);
  const int result = c.call(f.s);
  EXPECT_EQ(f.sent(), c.sent);
  EXPECT_EQ(result, c.result);
  EXPECT_FALSE(f.peer->decoder.protocol_error) << *f.peer->decoder.protocol_error;
  if (c.check) c.check(f.machine);
}

const std::vector<ServiceCase> service_cases = {
    {"print", nullptr, [](Server& s) { client_print(s, "HI"); return -1; }, {0xFD, 'H', 'I', 0x00}, -1,
     [](const vc::ClientMachine& m) { EXPECT_EQ(m.screen, "HI"); }},
    {"peek", [](WireFixture& f) { f.machine.memory[0x1234] = 0xAB; },
     [](Server& s) { return static_cast<int>(client_peek(s, 0x1234)); }, {0xFF, 0x02, 0x02, 0x34, 0x12, 0x00}, 0xAB,
     nullptr},
    {"peek_of_minus_one_reads_65535", [](WireFixture& f) { f.machine.memory[0xFFFF] = 0x5A; },
     [](Server& s) { return static_cast<int>(client_peek(s, -1)); }, {0xFF, 0x02, 0x02, 0xFF, 0xFF, 0x00}, 0x5A,
     nullptr},
    {"peek_word_of_the_basic_start", nullptr, [](Server& s) { return static_cast<int>(client_peek_word(s, 43)); },
     {0xFF, 0x02, 0x03, 0x2B, 0x00, 0x00}, 0x0801, nullptr},
    {"poke", nullptr, [](Server& s) { client_poke(s, 0xC6, 5); return -1; }, {0xFF, 0x01, 0x02, 0xC6, 0x00, 0x05}, -1,
     [](const vc::ClientMachine& m) { EXPECT_EQ(m.memory[0xC6], 5); }},
    {"poke_of_a_negative_address", nullptr, [](Server& s) { client_poke(s, -2, 1); return -1; },
     {0xFF, 0x01, 0x02, 0xFE, 0xFF, 0x01}, -1, [](const vc::ClientMachine& m) { EXPECT_EQ(m.memory[0xFFFE], 1); }},
    {"write_carries_one_byte_fewer_than_given", nullptr,
     [](Server& s) { client_write(s, 2049, std::string("AB\0", 3)); return -1; },
     {0xFF, 0x01, 0x03, 0x01, 0x08, 'A', 'B', 0x00}, -1,
     [](const vc::ClientMachine& m) {
       EXPECT_EQ(m.memory[2049], 'A');
       EXPECT_EQ(m.memory[2050], 'B');
       EXPECT_EQ(m.memory[2051], 0);
     }},
    {"call_masks_the_registers", nullptr, [](Server& s) { client_call(s, 0xFFD2, 0x141, -1, 2); return -1; },
     {0xF8, 0xD2, 0xFF, 0x41, 0xFF, 0x02, 0x00}, -1,
     [](const vc::ClientMachine& m) {
       ASSERT_EQ(m.calls.size(), 1u);
       EXPECT_EQ(m.calls[0].address, 0xFFD2);
       EXPECT_EQ(m.calls[0].a, 0x41);
       EXPECT_EQ(m.calls[0].x, 0xFF);
     }},
    {"identify_a_c64", nullptr, [](Server& s) { return identify_client(s); }, {0xF7}, 64, nullptr},
    {"reply", nullptr, [](Server& s) { send_reply(s, 4); return -1; }, {0xFE, 0x04}, -1, nullptr},
    {"return_end_address", nullptr, [](Server& s) { return_end_address(s, 0x0A00); return -1; },
     {0xFF, 0x01, 0x03, 0xC3, 0x00, 0x00, 0x0A, 0x00}, -1,
     [](const vc::ClientMachine& m) {
       EXPECT_EQ(m.memory[0xC3], 0x00);
       EXPECT_EQ(m.memory[0xC4], 0x0A);
     }},
    {"queue_text", nullptr, [](Server& s) { queue_client_text(s, "RUN:\r"); return -1; },
     concat({{0xFF, 0x01, 0x02, 0xC6, 0x00, 5},
             {0xFF, 0x01, 0x02, 0x77, 0x02, 'R'},
             {0xFF, 0x01, 0x02, 0x78, 0x02, 'U'},
             {0xFF, 0x01, 0x02, 0x79, 0x02, 'N'},
             {0xFF, 0x01, 0x02, 0x7A, 0x02, ':'},
             {0xFF, 0x01, 0x02, 0x7B, 0x02, '\r'}}),
     -1,
     [](const vc::ClientMachine& m) {
       EXPECT_EQ(m.memory[0xC6], 5);
       EXPECT_EQ(std::string(m.memory.begin() + 0x277, m.memory.begin() + 0x27C), "RUN:\r");
     }},
};

INSTANTIATE_TEST_SUITE_P(Services, ClientServiceWire, ::testing::ValuesIn(service_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientServiceWire, QueuedTextIsCutToTenCharacters) {
  WireFixture f;
  f.identify();
  f.peer->expect(vc::Expect::commands);
  queue_client_text(f.s, "ABCDEFGHIJKL");
  EXPECT_EQ(f.machine.memory[0xC6], 10);
  EXPECT_EQ(std::string(f.machine.memory.begin() + 0x277, f.machine.memory.begin() + 0x281), "ABCDEFGHIJ");
  EXPECT_EQ(f.machine.memory[0x281], 0);
  EXPECT_EQ(f.sent().size(), 11u * 6);
}

TEST(ClientServiceWire, IdentifiesAC128InItsOwnMode) {
  WireFixture f(vc::MachineKind::c128);
  f.peer->expect(vc::Expect::commands);
  EXPECT_EQ(identify_client(f.s), 128);
}

TEST(ClientServiceWire, InputLineAsksForEveryCharacterAndTrims) {
  WireFixture f;
  f.identify();
  f.peer->expect(vc::Expect::commands);
  const std::string typed = "  AB C \r";
  f.machine.keys.assign(typed.begin(), typed.end());
  EXPECT_EQ(client_input_line(f.s), "AB C");
  Bytes asked;
  for (size_t i = 0; i < typed.size(); ++i) asked.insert(asked.end(), {0xF6, 0x08});
  EXPECT_EQ(f.sent(), asked);
}

TEST(ClientServiceWire, InputLineEndsWithKickWhenTheOperatorPressesK) {
  WireFixture f;
  f.identify();
  f.peer->decode = false;  // the client never types anything
  f.keyboard.keys.push_back(std::nullopt);
  f.keyboard.keys.push_back(ascii_key('k'));
  EXPECT_EQ(client_input_line(f.s), "\\KICK");
  EXPECT_EQ(f.sent(), (Bytes{0xF6, 0x08}));
}

TEST(ClientServiceWire, AKeyPromptEndsAtTheIdleLimitOrOnAStopSignal) {
  struct Case {
    const char* name;
    bool stop;
  };
  for (const Case& c : {Case{"idle", false}, Case{"stop signal", true}}) {
    SCOPED_TRACE(c.name);
    WireFixture f;
    f.identify();
    f.peer->expect(vc::Expect::commands);  // the client holds no key: it answers 0
    volatile int stop = c.stop ? 1 : 0;
    f.s.stop_signal = &stop;
    f.s.input_idle_seconds = c.stop ? 30 : 0.05;
    const KeyPrompt prompt = begin_key_prompt(f.s);
    auto ask_until_it_ends = [&] {
      for (;;) client_key_at_prompt(f.s, prompt);
    };
    if (c.stop)
      EXPECT_THROW(ask_until_it_ends(), LinkStopped);
    else
      EXPECT_THROW(ask_until_it_ends(), LinkStalled);
    EXPECT_EQ(f.s.request_wait_reads, 0u) << "waiting for a person is no wait for the client";
  }
}

TEST(ClientServiceWire, WriteRefusesMoreThanOneCommandCanCarry) {
  WireFixture f;
  EXPECT_THROW(client_write(f.s, 2049, std::string(256, 'A')), std::invalid_argument);
  EXPECT_TRUE(f.sent().empty());
}

}  // namespace
}  // namespace orbix
