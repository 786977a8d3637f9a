// A client peer for the two-process link test: sends a byte stream on a cable slot, then receives one and checks it.
//   link_test_peer CABLE SLOT COUNT SEED
// Exit status 0 when everything sent was answered and everything received was as expected.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "link/link_peer.h"
#include "link/peer_pattern.h"
#include "platform/cable.h"

int main(int argc, char** argv) {
  using namespace orbix;
  if (argc != 5) {
    std::fprintf(stderr, "usage: link_test_peer CABLE SLOT COUNT SEED\n");
    return 2;
  }
  try {
    auto client = CableClient::attach(argv[1], std::atoi(argv[2]));
    const size_t count = std::strtoul(argv[3], nullptr, 10);
    const auto seed = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const auto timeout = std::chrono::seconds(30);

    const auto outgoing = test::peer_pattern(count, seed);
    for (size_t i = 0; i < count; ++i) {
      if (!peer_send_byte(*client, outgoing[i], timeout)) {
        std::fprintf(stderr, "peer: server did not take byte %zu\n", i);
        return 1;
      }
    }
    const auto incoming = test::peer_pattern(count, seed + 1);
    for (size_t i = 0; i < count; ++i) {
      auto b = peer_receive_byte(*client, timeout);
      if (!b) {
        std::fprintf(stderr, "peer: no byte %zu from the server\n", i);
        return 1;
      }
      if (*b != incoming[i]) {
        std::fprintf(stderr, "peer: byte %zu is 0x%02X, expected 0x%02X\n", i, *b, incoming[i]);
        return 1;
      }
    }
    client->detach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peer: %s\n", e.what());
    return 1;
  }
  return 0;
}
