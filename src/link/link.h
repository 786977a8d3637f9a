// Byte and sector transfer with the client of the current port, over the parallel-port handshake.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace orbix {

struct Server;

// Thrown when a client stops in the middle of an exchange for longer than the
// server's stall limit (`link_stall_seconds`). The service loop catches it,
// abandons the request and goes on with the next port.
struct LinkStalled : std::runtime_error {
  LinkStalled() : std::runtime_error("client stopped in the middle of an exchange") {}
};

void link_send_byte(Server& s, uint8_t b);
void link_send_string(Server& s, std::string_view bytes);
uint8_t link_receive_byte(Server& s);
// 0..255, or -1 when the client did not complete a byte within link_timeout reads.
int link_poll_byte(Server& s);
// 0..255, or -1 when the operator pressed K. A client that has not sent the byte
// within the idle limit (`input_idle_seconds`), or a server told to stop, makes it
// throw LinkStalled: a client left at a prompt holds no other port for ever.
int link_poll_byte_interruptible(Server& s);
// Exactly 254 bytes; the data register is status_register - 1.
void link_send_sector(Server& s, const uint8_t* buffer, uint16_t status_register);
// Exactly 256 bytes.
void link_receive_sector(Server& s, uint8_t* buffer, uint16_t status_register);

}  // namespace orbix
