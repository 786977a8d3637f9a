// Texts that go out behind a one-byte count: the count always matches the bytes that follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "vclient/wire_fixture.h"

namespace orbix {
namespace {

using Bytes = std::vector<uint8_t>;

// A TALK message to the client itself, as long as one "X" "D" "W" command can
// be, makes a status longer than 255 characters; "X" "D" "R" sends it cut so
// its count byte fits.
TEST(OneByteCounts, TheLongestTalkStatusIsCutToItsCountByte) {
  for (size_t text_length : {1u, 200u, 246u, 247u, 250u}) {
    SCOPED_TRACE(text_length);
    testing_wire::WireFixture f;
    f.identify();
    f.s.clients[1].user_class = "HIGH";
    const std::string command = "TALK1" + std::string(text_length, 'A');
    Bytes write{'D', 'W', static_cast<uint8_t>(command.size())};
    write.insert(write.end(), command.begin(), command.end());
    f.peer->expect(vc::Expect::commands);
    f.peer->send(write);
    serve_request(f.s, 'X');
    const std::string status = f.s.clients[1].status_message;
    ASSERT_EQ(status, "00," + std::string(text_length, 'A') + ",1,00");

    const size_t from = f.peer->received.size();
    f.peer->expect(vc::Expect::nothing);
    f.peer->send({'D', 'R'});
    serve_request(f.s, 'X');
    const Bytes sent = f.sent(from);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::min<size_t>(status.size(), 255));
    EXPECT_EQ(sent.size(), 1u + sent[0] + 1u) << "the count, its bytes and the end byte";
    EXPECT_EQ(std::string(sent.begin() + 1, sent.end() - 1), status.substr(0, 255));
    EXPECT_EQ(sent.back(), 0);
  }
}

}  // namespace
}  // namespace orbix
