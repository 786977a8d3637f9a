// Byte and sector transfer with the client of the current port, over the parallel-port handshake.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace orbix {

struct Server;

// Thrown when a client stops in the middle of an exchange for longer than the
// server's stall limit (`link_stall_seconds`), when the waits of one request for
// its client add up to more than `request_wait_seconds`, or when a prompt waits
// longer than `input_idle_seconds`. The service loop catches it, abandons the
// request and goes on with the next port.
struct LinkStalled : std::runtime_error {
  LinkStalled() : std::runtime_error("client stopped in the middle of an exchange") {}
};

// Thrown from any wait on the client when the server is asked to stop (SIGINT,
// SIGTERM): the request is left at once and the service loop ends.
struct LinkStopped : std::runtime_error {
  LinkStopped() : std::runtime_error("the server is asked to stop") {}
};

// How often a long wait looks at the stop signal and the request's limits.
inline constexpr std::chrono::milliseconds link_look_interval{100};

// True when the server has been asked to stop.
bool stop_requested(const Server& s);
// When a prompt that begins now reaches the input idle limit.
std::chrono::steady_clock::time_point input_idle_deadline(const Server& s);

void link_send_byte(Server& s, uint8_t b);
void link_send_string(Server& s, std::string_view bytes);
uint8_t link_receive_byte(Server& s);
// 0..255, or -1 when the client did not complete a byte within link_timeout reads.
int link_poll_byte(Server& s);
// A byte polled in the middle of a request (the "*" that ends a byte read):
// 0..255, or -1 when the client begins no byte within link_timeout reads. The
// time-out runs from the moment the client has read the ready pattern (on the
// cable; real registers cannot tell). A byte begun is finished within the stall
// limit, as every other byte of a request (LinkStalled): given up in the middle,
// it would end the request while the client, which cannot tell, goes on with it.
int link_poll_byte_in_request(Server& s);
// Whether the client of port p (1..4) is presenting a request: the port's lines
// show the ready pattern the server left there and the client's clock rose
// after it was seen low there. One look at the status register, no waiting;
// a port whose clock is low gets the ready pattern written again (a client that
// gave a byte up waits for one written after its clock fell).
bool link_request_waiting(Server& s, int p);
// Leaves the ready pattern on the current port's lines (after the client has
// read the last value), so that its client can present its next request while
// other ports are served.
void link_leave_ready(Server& s);
// Whether the current port's lines show the ready pattern the server left.
bool link_ready_shown(const Server& s);
// The ready pattern on every configured port (where the service loop begins), so
// that a client on any of them can present its first request.
void link_show_ready_everywhere(Server& s);
// 0..255, or -1 when the operator pressed K. Waits up to the input idle limit
// (`input_idle_seconds`; then LinkStalled): a prompt waits for a person.
int link_poll_byte_interruptible(Server& s);
// Whether the operator pressed K on the console (read without waiting; any other
// key read here is dropped): a kick of the client being served.
bool operator_kicked(Server& s);
// Exactly 254 bytes; the data register is status_register - 1.
void link_send_sector(Server& s, const uint8_t* buffer, uint16_t status_register);
// Exactly 256 bytes.
void link_receive_sector(Server& s, uint8_t* buffer, uint16_t status_register);

}  // namespace orbix
