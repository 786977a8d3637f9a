// The machine-code monitor: banner, command lines typed on the client, memory, disk and translator commands.
#include <optional>
#include <string>

#include "config/machine_definitions.h"
#include "config/messages.h"
#include "console/console.h"
#include "config/text_values.h"
#include "console/console_lines.h"
#include "core/dispatcher.h"
#include "core/monitor.h"
#include "core/request_handlers.h"
#include "core/server.h"
#include "drive/file_names.h"
#include "drive/command_channel.h"
#include "link/client_protocol.h"
#include "link/link.h"
#include "services/assembler.h"
#include "services/client_memory.h"
#include "services/disassembler.h"
#include "services/hex_text.h"
#include "storage/directory_listing.h"

namespace orbix {

namespace {

constexpr int msg_monitor_status = 59;     // "4510 Memory Monitor..."
constexpr int msg_monitor_operation = 60;  // "Pipeing I/O"
constexpr int msg_monitor_title = 61;      // "ORBIX 4510 MONITOR"
constexpr int msg_bookmarks_cleared = 62;  // "BOOKMARKS CLEARED"

constexpr char cr = static_cast<char>(petscii_return);
constexpr uint8_t petscii_space = 32;
constexpr uint8_t petscii_cursor_down = 17;
constexpr uint8_t petscii_cursor_right = 29;
constexpr uint8_t petscii_clear_screen = 147;
constexpr int32_t c64_cursor_column = 211;
constexpr int text_columns = 31;  // the ":" line's bytes end at this cursor column

const std::string stars = "******************";

enum class Outcome { go_on, end_monitor };

ClientMemory client_memory_of(Server& s) {
  return ClientMemory{
      [&s](uint16_t a) { return client_peek(s, a); },
      [&s](uint16_t a, uint8_t v) { client_poke(s, a, v); },
      [&s](const std::string& text) { client_print(s, text); },
  };
}

// The hexadecimal value of a piece of the line (1-based position, at most `count`
// characters): leading blanks skipped, reading stops at the first non-digit.
uint16_t hex_at(const std::string& line, size_t position, size_t count = std::string::npos) {
  if (position > line.size()) return 0;
  std::string_view piece = std::string_view(line).substr(position - 1, count);
  while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  return client_address(static_cast<int32_t>(hex_value(piece) & 0xFFFF));
}

std::string text_from(const std::string& line, size_t position) {
  return position > line.size() ? std::string() : line.substr(position - 1);
}

// One step of a paged command.
template <typename Step>
Outcome page(Server& s, Step step) {
  int32_t window = 1;
  uint8_t key = 0;
  // A paused listing waits for a person: at the input idle limit the monitor
  // ends as the operator's K ends it, and the client's LOAD completes.
  KeyPrompt prompt = begin_key_prompt(s);
  for (;;) {
    if (key == client_stop_key || key == petscii_return) return Outcome::go_on;
    if (operator_kicked(s)) return Outcome::end_monitor;
    keep_console_current(s);
    const std::optional<uint8_t> typed = client_key_unless_idle(s, prompt);
    if (!typed) return Outcome::end_monitor;
    key = *typed;
    if (key == petscii_space) window = window == 0 ? -1 : 0;
    if (key == petscii_cursor_down) window = 1;
    const bool stepping = window != 0;
    if (stepping) {
      step();
      --window;
    }
    if (key != 0 || stepping) prompt = begin_key_prompt(s);
  }
}

void print_pieces(Server& s, const std::string& bytes) {
  for (char b : bytes) client_print(s, display_char(static_cast<uint8_t>(b)));
}

void print_hex_and_text(Server& s, const std::string& bytes) {
  for (char b : bytes) client_print(s, hex_byte(static_cast<uint8_t>(b)) + " ");
  print_pieces(s, bytes);
}

void show_version(Server& s) {
  client_print(s, std::string(1, cr));
  client_print(s, "ORBIX " + s.version + cr);
  client_print(s, "A FILE SERVER FOR COMMODORE COMPUTERS" + std::string(1, cr));
  client_print(s, "ON A PC'S PARALLEL PORTS." + std::string(1, cr));
}

void show_profile(Server& s) {
  const MachineDefinition& m = client_machine(s);
  auto h = [](int32_t v) { return hex_word(client_address(v)); };
  client_print(s, std::string(1, cr));
  client_print(s, " XRET:" + h(m.x_return) + " YRET:" + h(m.y_return) + cr);
  client_print(s, " DEVN:" + h(m.device_number) + " SRCH:" + h(m.searching_message.address) + cr);
  client_print(s, " LOAD:" + h(m.load_message.address) + " SAVE:" + h(m.save_message.address) + cr);
  client_print(s, " KEYC:" + h(m.key_count) + " KEYB:" + h(m.key_buffer) + cr);
  client_print(s, " LA:  " + h(m.logical_address) + " NEW: " + h(m.basic_new) + cr);
  client_print(s, std::string(1, cr));
}

void show_author(Server& s) {
  client_print(s, std::string(1, cr));
  client_print(s, "ORBIX AND ITS MONITOR ARE WRITTEN" + std::string(1, cr));
  client_print(s, "BY THE ORBIX DEVELOPERS." + std::string(1, cr));
}

void dump_block_buffer(Server& s, int n) {
  const BlockBuffer& buffer = current_client(s).block_buffers[static_cast<size_t>(n)];
  client_print(s, std::string(1, cr));
  for (int line = 0; line < 32; ++line) {
    client_print(s, hex_word(static_cast<uint16_t>(8 * line)) + " ");
    const std::string bytes(buffer.begin() + 8 * line, buffer.begin() + 8 * line + 8);
    print_hex_and_text(s, bytes);
    client_print(s, std::string(1, cr));
    if (line == 15) {
      client_print(s, "PRESS ENTER..." + std::string(1, cr));
      client_input_line(s);
      client_print(s, std::string(1, cr));
    }
  }
}

// "L", "%" or "^": the name between the quotes, taken from position 7 as the line's
// own LOAD form has it; a line without two quotes loads nothing.
void load_from_monitor(Server& s, const std::string& line) {
  const size_t i = line.find('"', 1);
  if (i == std::string::npos) return;
  const size_t j = line.find('"', i + 1);
  if (j == std::string::npos) return;
  const std::string name = line.size() >= 7 ? line.substr(6, j - i - 1) : std::string();
  if (name == "MON") return;
  client_print(s, std::string(1, static_cast<char>(petscii_clear_screen)));
  RequestValues& r = s.request;
  r.request_name = name == "_" ? ".." : name;
  r.client_error = 0;
  parse_file_name(s);
  load_dispatch(s);
}

void directory_from_monitor(Server& s, const std::string& line) {
  RequestValues& r = s.request;
  r.request_name = text_from(line, 3);
  if (r.request_name.empty()) r.request_name = "*";
  parse_file_name(s);
  r.secondary_address = 1;
  send_directory_listing(s);
  show_status(s, message(s, msg_monitor_status));
  show_operation(s, message(s, msg_monitor_operation));
}

void drive_command_from_monitor(Server& s, std::string line) {
  if (line.starts_with("@S")) {
    const size_t p = line.find('"', 6);
    if (p != std::string::npos) line = "@S:" + line.substr(6, p - 6);
  }
  ClientState& c = current_client(s);
  c.command_buffer = line.substr(1) + cr;
  run_command(s, CommandEnd::complete);
  draw_port_line(s);
  client_print(s, cr + c.status_message);
  c.status_message = "00, " + message(s, 22) + ",00,00";
}

// "H" hunts for a byte, "F" fills with it: start at 2..5, end at 7..10, byte at 12..13.
void hunt_or_fill(Server& s, const std::string& line, bool fill) {
  if (line.size() < 13) return;
  const int32_t start = hex_at(line, 2, 4), end = hex_at(line, 7, 4);
  const uint8_t b = static_cast<uint8_t>(hex_at(line, 12, 2));
  client_print(s, std::string(1, cr));
  for (int32_t a = start; a <= end; ++a) {
    if (fill)
      client_poke(s, a, b);
    else if (client_peek(s, a) == b)
      client_print(s, hex_word(static_cast<uint16_t>(a)) + " ");
  }
}

void start_address_from(Server& s, const std::string& line) {
  if (line.size() > 1) s.monitor.monitor_address = hex_at(line, 2);
}

void memory_line(Server& s) {
  uint16_t& a = s.monitor.monitor_address;
  client_print(s, cr + std::string(".:") + hex_word(a) + " ");
  print_hex_and_text(s, client_read(s, a, 8));
  a = static_cast<uint16_t>(a + 8);
}

// ":" writes the eight bytes given at positions 7, 10, .. 28 from the address at 2..5.
void modify(Server& s, const std::string& line) {
  if (line.size() < 29) return;
  const uint16_t start = hex_at(line, 2, 4);
  for (int k = 0; k < 8; ++k)
    client_poke(s, static_cast<uint16_t>(start + k), static_cast<uint8_t>(hex_at(line, 3 * k + 7, 2)));
  const uint8_t column = client_peek(s, c64_cursor_column);
  if (column < text_columns)
    client_print(s, std::string(static_cast<size_t>(text_columns - column), static_cast<char>(petscii_cursor_right)));
  s.monitor.monitor_address = start;
  print_pieces(s, client_read(s, start, 8));
}

void text_line(Server& s) {
  uint16_t& a = s.monitor.monitor_address;
  client_print(s, cr + std::string(".;") + hex_word(a) + " ");
  const std::string bytes = client_read(s, a, 32, true);
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    text += i == 31 && b == '"' ? std::string(1, '"') : display_char(b);
  }
  client_print(s, text);
  a = static_cast<uint16_t>(a + 32);
}

void disassembly_line(Server& s, const ClientMemory& memory) {
  const std::string& colour = s.request.colour_text;
  client_print(s, cr + colour + ".," + hex_word(s.monitor.monitor_address) + " ");
  client_print(s, disassemble_instruction(s, memory, colour));
}

void assemble(Server& s, const std::string& line, const ClientMemory& memory) {
  if (line.size() < 9) {
    client_print(s, "?");
    return;
  }
  s.monitor.monitor_address = hex_at(line, 2);
  assemble_line(s, memory, text_from(line, 7));
}

void hex_to_decimal(Server& s, const std::string& line) {
  const uint16_t v = hex_at("0" + text_from(line, 2), 1);
  client_print(s, "= #" + std::to_string(v));
}

void decimal_to_hex(Server& s, const std::string& line) {
  const int64_t v = decimal_value(text_from(line, 2));
  client_print(s, "= $" + hex_word(static_cast<uint16_t>(v & 0xFFFF)));
}

Outcome execute(Server& s, const std::string& line) {
  const ClientMemory memory = client_memory_of(s);
  const char first = line.empty() ? '\0' : line[0];
  if (first == 'L' || first == '%' || first == '^') {
    load_from_monitor(s, line);
  } else if (line == "VERSION") {
    show_version(s);
  } else if (line == "PROFILE") {
    show_profile(s);
  } else if (line == "AUTHOR") {
    show_author(s);
  } else if (line == "BC") {
    clear_bookmarks(s.monitor.bookmarks);
    client_print(s, cr + message(s, msg_bookmarks_cleared));
  } else if (line.size() == 3 && line.starts_with("BU") && line[2] >= '0' && line[2] <= '7') {
    dump_block_buffer(s, line[2] - '0');
  } else if (first == 'X') {
    return Outcome::end_monitor;
  } else if (line.starts_with("@$")) {
    directory_from_monitor(s, line);
  } else if (first == '@') {
    drive_command_from_monitor(s, line);
  } else if (first == 'H' || first == 'F') {
    hunt_or_fill(s, line, first == 'F');
  } else if (first == 'M') {
    start_address_from(s, line);
    return page(s, [&] { memory_line(s); });
  } else if (first == ':') {
    modify(s, line);
  } else if (first == 'I') {
    start_address_from(s, line);
    return page(s, [&] { text_line(s); });
  } else if (first == 'D') {
    start_address_from(s, line);
    return page(s, [&] { disassembly_line(s, memory); });
  } else if (first == 'A' || first == ',') {
    assemble(s, line, memory);
  } else if (first == '$') {
    hex_to_decimal(s, line);
  } else if (first == '#') {
    decimal_to_hex(s, line);
  }
  return Outcome::go_on;
}

}  // namespace

std::string display_char(uint8_t c) {
  if (c > 127) c = '.';
  if (c > 31) return c == '"' ? std::string("\"\"\x14") : std::string(1, static_cast<char>(c));
  return std::string{static_cast<char>(18), static_cast<char>(64 + c), static_cast<char>(146)};
}

void run_monitor(Server& s) {
  show_status(s, message(s, msg_monitor_status));
  show_operation(s, message(s, msg_monitor_operation));
  client_print(s, cr + s.request.colour_text + stars + cr + message(s, msg_monitor_title));
  client_print(s, cr + stars + cr + cr);
  s.monitor.continuation = false;
  for (;;) {
    if (operator_kicked(s)) return;
    client_print(s, std::string{cr, '.'});
    if (s.monitor.continuation) client_print(s, "," + hex_word(s.monitor.monitor_address) + " ");
    if (operator_kicked(s)) return;
    // The console shows the monitor's state while it waits for the client's line.
    present_console(s);
    std::string line = client_input_line(s);
    if (line == "\\KICK") {
      s.request.reply_suppressed = true;
      return;
    }
    if (s.monitor.continuation) {
      line = "," + hex_word(s.monitor.monitor_address) + " " + line;
      s.monitor.continuation = false;
    }
    if (line.starts_with(".")) line.erase(0, 1);
    if (execute(s, line) == Outcome::end_monitor) return;
  }
}

}  // namespace orbix
