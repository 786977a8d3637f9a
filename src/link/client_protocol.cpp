// The client protocol: the commands the server sends to the client's resident program, byte for byte.
#include "link/client_protocol.h"

#include <algorithm>
#include <stdexcept>

#include "config/text_values.h"
#include "core/server.h"
#include "link/handshake.h"
#include "link/link.h"

namespace orbix {

namespace {

void send_address(Server& s, int32_t address) {
  const uint16_t a = client_address(address);
  link_send_byte(s, static_cast<uint8_t>(a & 0xFF));
  link_send_byte(s, static_cast<uint8_t>(a >> 8));
}

// The head of a memory command: mem_write or mem_read, the count byte, the address.
void send_memory_command(Server& s, uint8_t operation, uint8_t count, int32_t address) {
  link_send_byte(s, cmd_memory);
  link_send_byte(s, operation);
  link_send_byte(s, count);
  send_address(s, address);
}

// A location of an unidentified client's (empty) machine definition: 0, which
// on a C64 is the processor's port. No memory command goes there.
bool unknown_location(Server& s, int32_t address) { return address == 0 && current_client(s).machine == 0; }

// Without spaces at both ends (only spaces: unlike trim_blanks, other characters stay).
std::string trim_spaces(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

void client_print(Server& s, std::string_view text) {
  link_send_byte(s, cmd_print);
  // The text ends at the zero byte: none inside it may end it early (what
  // follows would be taken as commands).
  link_send_string(s, without_zero_bytes(text));
  link_send_byte(s, 0x00);
}

uint8_t client_peek(Server& s, int32_t address) {
  if (unknown_location(s, address)) return 0;
  send_memory_command(s, mem_read, 0x02, address);
  link_send_byte(s, 0x00);
  return link_receive_byte(s);
}

uint16_t client_peek_word(Server& s, int32_t address) {
  if (unknown_location(s, address)) return 0;
  send_memory_command(s, mem_read, 0x03, address);
  link_send_byte(s, 0x00);
  const uint8_t low = link_receive_byte(s);
  const uint8_t high = link_receive_byte(s);
  return static_cast<uint16_t>(low + 256 * high);
}

std::string client_read(Server& s, int32_t address, int count, bool ready_first) {
  if (count < 1 || count > 254) throw std::invalid_argument("client_read takes 1..254 bytes");
  send_memory_command(s, mem_read, static_cast<uint8_t>(count + 1), address);
  link_send_byte(s, 0x00);
  if (ready_first) s.platform.ports->write_data(s.current_data_register, handshake::server_ready);
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(link_receive_byte(s)));
  return bytes;
}

void client_poke(Server& s, int32_t address, uint8_t value) {
  if (unknown_location(s, address)) return;
  send_memory_command(s, mem_write, 0x02, address);
  link_send_byte(s, value);
}

void client_write(Server& s, int32_t address, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 255)
    throw std::invalid_argument("client_write takes 1..255 bytes");
  if (unknown_location(s, address)) return;
  send_memory_command(s, mem_write, static_cast<uint8_t>(bytes.size()), address);
  link_send_string(s, bytes);
}

void client_call(Server& s, int32_t address, int a, int x, int y) {
  link_send_byte(s, cmd_call);
  send_address(s, address);
  link_send_byte(s, static_cast<uint8_t>(a & 0xFF));
  link_send_byte(s, static_cast<uint8_t>(x & 0xFF));
  link_send_byte(s, static_cast<uint8_t>(y & 0xFF));
  link_send_byte(s, 0x00);
}

int identify_client(Server& s) {
  link_send_byte(s, cmd_identify);
  return link_receive_byte(s);
}

void queue_client_text(Server& s, std::string_view text) {
  const MachineDefinition& m = client_machine(s);
  if (unknown_location(s, m.key_count)) return;  // the queue follows it
  const std::string_view queued = text.substr(0, std::min<size_t>(text.size(), 10));
  client_poke(s, m.key_count, static_cast<uint8_t>(queued.size()));
  for (size_t i = 1; i <= queued.size(); ++i)
    client_poke(s, m.key_buffer + static_cast<int32_t>(i), static_cast<uint8_t>(queued[i - 1]));
}

std::string client_input_line(Server& s) {
  std::string line;
  while (line.empty() || line.back() != static_cast<char>(petscii_return)) {
    link_send_byte(s, cmd_typed_key);
    link_send_byte(s, key_query);
    const int c = link_poll_byte_interruptible(s);
    if (c < 0) return "\\KICK";
    line.push_back(static_cast<char>(c));
  }
  line.pop_back();
  return trim_spaces(line);
}

uint8_t client_current_key(Server& s) {
  link_send_byte(s, cmd_current_key);
  link_send_byte(s, key_query);
  return link_receive_byte(s);
}

KeyPrompt begin_key_prompt(const Server& s) { return KeyPrompt{input_idle_deadline(s)}; }

std::optional<uint8_t> client_key_unless_idle(Server& s, const KeyPrompt& prompt) {
  if (stop_requested(s)) throw LinkStopped();
  if (std::chrono::steady_clock::now() >= prompt.idle_end) return std::nullopt;
  const uint64_t waited = s.request_wait_reads;
  const uint8_t key = client_current_key(s);
  s.request_wait_reads = waited;
  return key;
}

uint8_t client_key_at_prompt(Server& s, const KeyPrompt& prompt) {
  const std::optional<uint8_t> key = client_key_unless_idle(s, prompt);
  if (!key) throw LinkStalled();
  return *key;
}

void send_reply(Server& s, int code) {
  link_send_byte(s, cmd_reply);
  link_send_byte(s, static_cast<uint8_t>(code & 0xFF));
}

void return_end_address(Server& s, int32_t end_address) {
  const MachineDefinition& m = client_machine(s);
  const uint16_t e = client_address(end_address);
  if (unknown_location(s, m.x_return)) return;
  send_memory_command(s, mem_write, 0x03, m.x_return);
  link_send_byte(s, static_cast<uint8_t>(e & 0xFF));
  link_send_byte(s, static_cast<uint8_t>(e >> 8));
  link_send_byte(s, 0x00);
}

int32_t basic_start_pointer(const Server& s) { return s.request.client_in_c128_mode ? 45 : 43; }
int32_t basic_end_pointer(const Server& s) { return s.request.client_in_c128_mode ? 47 : 45; }
uint16_t client_basic_start(Server& s) { return client_peek_word(s, basic_start_pointer(s)); }
uint16_t client_basic_end(Server& s) { return client_peek_word(s, basic_end_pointer(s)); }

}  // namespace orbix
