// Load and save block transfers with the client: block framing, progress texts, BREAK, generated BASIC lines.
#include "link/transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "config/machine_definitions.h"
#include "config/messages.h"
#include "link/client_protocol.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "link/link.h"

namespace orbix {

namespace {

constexpr int msg_loading_block = 47;
constexpr uint8_t load_full_block_separator = 0x00;
constexpr uint8_t load_partial_block_separator = 0x20;
constexpr uint8_t save_block_separator = 0x00;
constexpr size_t client_program_bytes = 2048;
constexpr int32_t top_of_memory = 65535;  // the client's last address

const std::string cr(1, static_cast<char>(petscii_return));

std::string cursor_left(int n) { return std::string(n, static_cast<char>(petscii_cursor_left)); }

std::string last_chars(const std::string& text, size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

std::string hex_text(int32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(value));
  return buffer;
}

void notify(Server& s, const ClientRoutine& routine, const std::string& text) {
  if (routine.address > 65534) return;
  if (routine.address == 0) {
    client_print(s, text);
    return;
  }
  client_call(s, routine.address, routine.a, routine.x, routine.y);
}

void apply_patch(Server& s, const ClientPatch& patch) {
  if (patch.address == 0) return;
  const uint8_t old = client_peek(s, patch.address);
  client_poke(s, patch.address, static_cast<uint8_t>((old & patch.and_mask) ^ patch.xor_mask));
}

// The start of a memory command: `sub` (mem_write or mem_read), the count, the address.
void send_memory_header(Server& s, uint8_t sub, uint8_t count, int32_t address) {
  const uint16_t a = client_address(address);
  link_send_byte(s, cmd_memory);
  link_send_byte(s, sub);
  link_send_byte(s, count);
  link_send_byte(s, static_cast<uint8_t>(a & 0xFF));
  link_send_byte(s, static_cast<uint8_t>(a >> 8));
}

// The end of a generated or loaded program: three zero bytes at program_pointer,
// then two single zero bytes. Nothing past the top of memory: the client's
// address would wrap to $0000, the processor's port.
void send_end_marker(Server& s) {
  if (s.request.program_pointer + 2 > top_of_memory) return;
  send_memory_header(s, mem_write, 0x04, s.request.program_pointer);
  for (int i = 0; i < 5; ++i) link_send_byte(s, 0x00);
}

// Reads `count` bytes for client addresses from position `position`; bytes past the
// end of the PC file are zero.
std::vector<uint8_t> read_plan_bytes(Server& s, int file, int64_t position, size_t count) {
  std::vector<uint8_t> bytes(count, 0);
  if (position >= 1) s.platform.dos->read_at(file, static_cast<uint64_t>(position), bytes.data(), count);
  return bytes;
}

// Closes the plan's file and undoes a burst switch when a transfer is left early
// (a client that stalls in mid-transfer).
struct TransferGuard {
  Server& s;
  int file;
  bool done = false;
  ~TransferGuard() {
    if (done) return;
    s.platform.dos->close_file(file);
    if (s.transfer.burst_active) {
      s.settings.percentage_display = s.transfer.saved_percentage_display;
      s.settings.address_display = s.transfer.saved_address_display;
      s.transfer.burst_active = false;
    }
  }
};

// floor(part / whole × 100), exactly: in floating point 36830 / 63500 × 100 gives
// 57.99999... and would show 57 for 58. A divisor of 0 (a load range of one byte)
// counts as complete.
long percent_of(int64_t part, int64_t whole) {
  if (whole <= 0) return 100;
  const int64_t scaled = part * 100;
  return static_cast<long>(scaled >= 0 ? scaled / whole : -((-scaled + whole - 1) / whole));
}

// " NN%" with the cursor back over it, as every progress percentage is shown.
std::string percentage_text(long percent) {
  return " " + last_chars("   " + number_text(percent), 3) + "%" + cursor_left(5);
}

}  // namespace

std::string number_text(long value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string load_percentage_text(int32_t load_address, int32_t end_address, int32_t a) {
  // A range of one byte (end = load) would divide by zero: it is shown as complete.
  return percentage_text(percent_of(a - load_address, end_address - load_address));
}

std::string load_address_text(int32_t load_address, int32_t a) {
  return " $" + last_chars("000" + hex_text(load_address), 4) + "-$" + last_chars("000" + hex_text(a), 4) +
         cursor_left(12);
}

std::string save_percentage_text(const SaveRange& range, int32_t a) {
  return percentage_text(percent_of(a + 253 - range.load_address, range.end_address - range.load_address + 1));
}

void notify_searching(Server& s) {
  const MachineDefinition& m = client_machine(s);
  const ClientRoutine& r = m.searching_message;
  if (r.address > 65534) return;
  if (r.address != 0) {
    client_call(s, r.address, r.a, r.x, r.y);
    return;
  }
  client_print(s, "SEARCHING");
  if (!s.request.request_name.empty()) client_print(s, " FOR " + s.request.request_name);
}

void notify_loading(Server& s) { notify(s, client_machine(s).load_message, cr + "LOADING"); }
void notify_saving(Server& s) { notify(s, client_machine(s).save_message, cr + "SAVING"); }

void burst_on(Server& s) {
  if (!s.settings.burst_loading) return;
  show_operation(s, "Burst Loading!");
  const MachineDefinition& m = client_machine(s);
  for (int i = 1; i <= 4; ++i) apply_patch(s, m.fast_patch[i]);
  s.transfer.saved_percentage_display = s.settings.percentage_display;
  s.transfer.saved_address_display = s.settings.address_display;
  s.settings.percentage_display = false;
  s.settings.address_display = false;
  s.transfer.burst_active = true;
}

void burst_off(Server& s) {
  if (!s.transfer.burst_active) return;
  const MachineDefinition& m = client_machine(s);
  for (int i = 1; i <= 3; ++i) apply_patch(s, m.slow_patch[i]);
  s.settings.percentage_display = s.transfer.saved_percentage_display;
  s.settings.address_display = s.transfer.saved_address_display;
  s.transfer.burst_active = false;
}

void run_load_transfer(Server& s, const LoadPlan& plan) {
  TransferGuard guard{s, plan.pc_file};
  const auto started = s.platform.clock->monotonic();
  s.transfer.start_time = s.platform.clock->seconds_since_midnight();
  s.transfer.block_counter = 0;
  const MachineDefinition& m = client_machine(s);
  const bool orb = plan.orb_file;
  const int32_t load = plan.load_address;
  const int32_t end = plan.end_address;
  // A program that ends at $FFFF fills nothing past it (the address would wrap).
  const int32_t last = std::min(end, top_of_memory);

  // The end address a client's LOAD reports is the address after the last byte.
  const int32_t end_reported = end + 1;
  if (orb && last >= load) {
    client_poke(s, m.x_return, static_cast<uint8_t>(end_reported & 0xFF));
    client_poke(s, m.y_return, static_cast<uint8_t>((end_reported / 256) & 0xFF));
    link_send_byte(s, 0x00);
  }

  for (int32_t a = load; a <= last;) {
    const int32_t block_start = a;
    // A full block only while more than one block's worth remains: the last 254
    // bytes go as a partial block (whose count byte is then 0xFF as well).
    const bool full = last - a >= transfer_block_bytes;
    const int32_t n = full ? transfer_block_bytes : last - a + 1;
    if (!orb) {
      if (full)
        link_send_byte(s, load_full_block_separator);
      else
        for (int i = 0; i < 3; ++i) link_send_byte(s, load_partial_block_separator);
    }
    send_memory_header(s, mem_write, static_cast<uint8_t>(n + 1), a);
    const auto bytes = read_plan_bytes(s, plan.pc_file, plan.first_position + (a - load), static_cast<size_t>(n));
    link_send_string(s, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    a += n;
    ++s.transfer.block_counter;
    // The progress texts show the first address of the block just sent, and
    // end + 1 after the partial block.
    const int32_t shown = a > last ? end + 1 : block_start;
    if (orb && s.settings.burst_loading) continue;
    show_operation(s, message(s, msg_loading_block) + number_text(s.transfer.block_counter));
    if (s.settings.percentage_display) client_print(s, load_percentage_text(load, end, shown));
    if (s.settings.address_display) client_print(s, load_address_text(load, shown));
    if (orb) {
      if (client_current_key(s) == client_stop_key) {
        client_print(s, cr + "BREAK");
        break;
      }
    }
  }

  burst_off(s);
  if (s.settings.percentage_display) client_print(s, percentage_text(100));
  // The data ends the program: nothing is written past it (no end marker as
  // after a generated program), and the client gets the end as its LOAD does.
  s.request.program_pointer = end_reported;
  queue_auto_run(s);
  return_end_address(s, end_reported);

  s.platform.dos->close_file(plan.pc_file);
  guard.done = true;
  const double seconds = std::chrono::duration<double>(s.platform.clock->monotonic() - started).count();
  s.transfer.transfer_speed = seconds > 0 ? (end - load) / seconds : 0;
}

std::array<uint8_t, transfer_block_bytes> fetch_client_block(Server& s, int32_t address) {
  send_memory_header(s, mem_read, 0xFF, address);
  link_send_byte(s, 0x00);
  std::array<uint8_t, transfer_block_bytes> block{};
  for (auto& b : block) b = link_receive_byte(s);
  return block;
}

void show_save_progress(Server& s, const SaveRange& range, int /*block*/, int32_t address) {
  if (s.settings.percentage_display) client_print(s, save_percentage_text(range, address));
  link_send_byte(s, save_block_separator);
}

void end_save_progress(Server& s) {
  if (s.settings.percentage_display) client_print(s, percentage_text(100));
}

void send_basic_line(Server& s, int number, std::string_view text) {
  // One write command carries at most 255 bytes: 4 for link and number, 2 zeros.
  if (text.size() > 249) text = text.substr(0, 249);
  const int32_t link = s.request.program_pointer + static_cast<int32_t>(text.size()) + 5;
  std::string line;
  line.push_back(static_cast<char>(link & 0xFF));
  line.push_back(static_cast<char>((link / 256) & 0xFF));
  line.push_back(static_cast<char>(number & 0xFF));
  line.push_back(static_cast<char>((number / 256) & 0xFF));
  line.append(text);
  line.push_back('\0');
  line.push_back('\0');
  client_write(s, s.request.program_pointer, line);
  s.request.program_pointer = link;
}

void queue_auto_run(Server& s) {
  if (s.request.auto_run) {
    queue_client_text(s, "RUN:" + cr);
    s.request.auto_run = false;
  }
}

void finish_load(Server& s) {
  queue_auto_run(s);
  send_end_marker(s);
  s.request.program_pointer -= 2;
  return_end_address(s, s.request.program_pointer);
}

void finish_listing(Server& s) {
  for (int i = 0; i < 3; ++i) client_poke(s, s.request.program_pointer + i, 0);
  s.request.program_pointer += 2;
  send_end_marker(s);
  return_end_address(s, s.request.program_pointer);
}

void transfer_client_program(Server& s) {
  show_status(s, "Transmitting orbix.64");
  auto say = [&s](const std::string& text) {
    for (char c : text) {
      link_send_byte(s, program_character);
      link_send_byte(s, static_cast<uint8_t>(c));
    }
  };
  say("WELCOME TO ORBIX!" + cr);
  say("TRANSFER OF ORBIX.64 WILL NOW BEGIN" + cr);

  Dos& dos = *s.platform.dos;
  dos.close_file(1);
  const std::string path = s.home_directory + "ORBIX.64";
  std::vector<uint8_t> program(client_program_bytes, 0);
  size_t got = 0;
  // A missing file must not be created by the open, so it is opened for reading.
  if (dos.open_file(1, path, OpenMode::input)) {
    got = dos.read(1, program.data(), program.size());
    dos.close_file(1);
  }
  if (got < client_program_bytes) {
    // Sending a partial program would start a broken client; it is refused.
    say(cr + (got == 0 ? "ORBIX.64 NOT FOUND" : "ORBIX.64 IS TOO SHORT") + cr);
    link_send_byte(s, program_end);
    return;
  }
  for (size_t i = 1; i <= client_program_bytes; ++i) {
    if ((i & 63) == 63) say(".");
    link_send_byte(s, program_byte);
    link_send_byte(s, program[i - 1]);
  }
  say(cr + "FILE SENT" + cr);
  link_send_byte(s, program_end);
}

}  // namespace orbix
