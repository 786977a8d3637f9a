// Fuzz target: arbitrary client byte streams on port 1, served request by request as the service loop does.
//
// The input is everything the client sends: the request bytes, and every answer
// the server asks for on the way (memory reads, identification, keys, blocks).
// When it runs out the client falls silent: a poll finds nothing, an exchange
// stalls and is dropped.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/dispatcher.h"
#include "fuzz_server.h"
#include "link/link.h"

using namespace orbix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzServer f;
  f.peer->send(std::vector<uint8_t>(data, data + size));
  // A request or two is not a session: a fixed ceiling keeps a run short.
  for (int requests = 0; requests < 512; ++requests) {
    const int first = link_poll_byte(f.s);
    if (first < 0) break;
    try {
      serve_request(f.s, first);
    } catch (const LinkStalled&) {
      break;
    }
    fuzzing::note_request_served(f);
  }
  fuzzing::check_confinement(f, data, size);
  return 0;
}
