// The request dispatcher: reads a request's header from the client and hands it to the part that serves it.
#pragma once

namespace orbix {

struct Server;

// Serves the request that begins with `first_byte` (received by the service loop).
void serve_request(Server& s, int first_byte);
// Serves a byte-stream request: 82 ("R") reads one byte, 87 ("W") writes one.
void serve_byte_stream(Server& s, int byte);

}  // namespace orbix
