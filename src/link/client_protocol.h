// The client protocol: print, memory access, calls, keyboard and replies sent to the client's resident program.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbix {

struct Server;

// Command bytes of the client's resident program.
inline constexpr uint8_t cmd_print = 0xFD;         // text, 0x00
inline constexpr uint8_t cmd_memory = 0xFF;        // then mem_write / mem_read
inline constexpr uint8_t mem_write = 0x01;         // count, address low, high, count - 1 bytes
inline constexpr uint8_t mem_read = 0x02;          // count, address low, high, 0x00; count - 1 bytes back
inline constexpr uint8_t cmd_call = 0xF8;          // address low, high, a, x, y, 0x00
inline constexpr uint8_t cmd_identify = 0xF7;      // one type code back
inline constexpr uint8_t cmd_typed_key = 0xF6;     // 0x08; one typed character back
inline constexpr uint8_t cmd_current_key = 0xF9;   // 0x08; the key held now back (3 = STOP)
inline constexpr uint8_t key_query = 0x08;
inline constexpr uint8_t cmd_reply = 0xFE;         // client error code
inline constexpr uint8_t client_stop_key = 3;
inline constexpr uint8_t petscii_return = 13;
inline constexpr uint8_t petscii_cursor_left = 157;
inline constexpr int client_type_c128 = 128;

// A client address taken modulo 65536 (a negative value has 65536 added).
inline uint16_t client_address(int32_t address) { return static_cast<uint16_t>(address & 0xFFFF); }

void client_print(Server& s, std::string_view text);
uint8_t client_peek(Server& s, int32_t address);
uint16_t client_peek_word(Server& s, int32_t address);
void client_poke(Server& s, int32_t address, uint8_t value);
// `count` (1..254) bytes of client memory from `address`. With `ready_first` the
// server shows its ready pattern before the bytes come back (the text dump's read).
std::string client_read(Server& s, int32_t address, int count, bool ready_first = false);
// `bytes` are the data and one trailing 0x00; at most 255 bytes.
void client_write(Server& s, int32_t address, std::string_view bytes);
void client_call(Server& s, int32_t address, int a, int x, int y);
// Sends the identification command; returns the client's type code.
int identify_client(Server& s);
// Types up to 10 characters into the client's keyboard queue.
void queue_client_text(Server& s, std::string_view text);
// A line typed on the client, without CR and trimmed; "\KICK" when the operator
// kicked it. Each character waits up to the input idle limit (then LinkStalled).
std::string client_input_line(Server& s);
// The key held on the client now (client_stop_key for STOP, 0 for none).
uint8_t client_current_key(Server& s);

// A wait for a person at a prompt that asks the client for its key again and
// again: it ends with LinkStalled after the input idle limit and with
// LinkStopped on a stop signal, and its queries do not count against the
// request's limit (`request_wait_seconds`).
struct KeyPrompt {
  std::chrono::steady_clock::time_point idle_end;
};
KeyPrompt begin_key_prompt(const Server& s);
uint8_t client_key_at_prompt(Server& s, const KeyPrompt& prompt);
// The same for a prompt that ends itself at the input idle limit (as the
// operator's K does): nothing once the limit is over, decided by one look at the
// clock, so that a limit that runs out while the caller works is never a stall.
std::optional<uint8_t> client_key_unless_idle(Server& s, const KeyPrompt& prompt);
// The final reply of a file request.
void send_reply(Server& s, int code);
// Hands E to the client as the end address of its load.
void return_end_address(Server& s, int32_t end_address);

// The client's BASIC start and end pointers (C128 mode moves both up by two).
int32_t basic_start_pointer(const Server& s);
int32_t basic_end_pointer(const Server& s);
uint16_t client_basic_start(Server& s);
uint16_t client_basic_end(Server& s);

}  // namespace orbix
