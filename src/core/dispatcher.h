// The request dispatcher: reads a request's header from the client and hands it to the part that serves it.
#pragma once

#include <span>

namespace orbix {

struct Server;

// One way a client's request reaches the server: its first byte (a request kind)
// or, after "X", its group letter, and the part that serves it. Every request
// goes through these tables, so they list every way in (the audits read them).
struct RequestWay {
  char letter;
  const char* what;
  void (*serve)(Server& s, char letter);
};
std::span<const RequestWay> request_ways();
std::span<const RequestWay> extended_ways();

// Serves the request that begins with `first_byte` (received by the service loop).
void serve_request(Server& s, int first_byte);
// Serves a byte-stream request: 82 ("R") reads one byte, 87 ("W") writes one.
void serve_byte_stream(Server& s, int byte);
// The LOAD of the parsed request name: special names, pages, files and listings
// (the monitor loads through it too); the caller sends the final reply.
void load_dispatch(Server& s);

}  // namespace orbix
