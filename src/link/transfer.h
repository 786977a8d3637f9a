// Load and save block transfers with the client: notices, burst switch, blocks, progress, generated programs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbix {

struct Server;

inline constexpr int transfer_block_bytes = 254;

// The bytes of the client-program exchange ("X" "I"): each program byte and each
// character to print follows its marker; the end marker stands alone.
inline constexpr uint8_t program_byte = 0x01;
inline constexpr uint8_t program_character = 0x02;
inline constexpr uint8_t program_end = 0x04;

// What a load sends: client addresses load_address .. end_address inclusive; the byte
// for address a is at position first_position + (a - load_address) of pc_file. The
// client is told end_address + 1 as the end of its load (the address after the
// last byte, as a Commodore LOAD reports it); a range of no bytes has
// end_address = load_address - 1.
struct LoadPlan {
  int pc_file = 1;
  int32_t load_address = 0;
  int32_t end_address = 0;
  int64_t first_position = 1;       // 1-based
  std::string format_text;
  bool orb_file = false;
};

// What a save fetches: client addresses load_address .. end_address inclusive.
struct SaveRange {
  int32_t load_address = 0;
  int32_t end_address = 0;
  int64_t first_position = 1;       // file position of the byte for load_address
};

// The client's notices, by routine call or text (see the machine definition).
void notify_searching(Server& s);
void notify_loading(Server& s);
void notify_saving(Server& s);

// Switches the client to burst transfer and back (only with burst loading on).
void burst_on(Server& s);
void burst_off(Server& s);

// Sends the plan's data in blocks, reports the end address (end_address + 1;
// nothing is written past the data) and closes the plan's file.
void run_load_transfer(Server& s, const LoadPlan& plan);

// 254 bytes of client memory from `address`.
std::array<uint8_t, transfer_block_bytes> fetch_client_block(Server& s, int32_t address);
// Client progress after save block `block` (from `address`), then the block separator.
void show_save_progress(Server& s, const SaveRange& range, int block, int32_t address);
void end_save_progress(Server& s);

// Writes one BASIC line at program_pointer and moves it past the line.
void send_basic_line(Server& s, int number, std::string_view text);
// Ends a load at program_pointer (auto-run, end marker, end address).
void finish_load(Server& s);
// Queues "RUN:" and RETURN when the load is to start the program (once).
void queue_auto_run(Server& s);
// Ends a listing load at program_pointer.
void finish_listing(Server& s);

// Sends the client's resident program (the "X" "I" exchange).
void transfer_client_program(Server& s);

// The texts of the progress display (also shown by the console tests).
std::string number_text(long value);  // leading blank, or "-" for negatives
std::string load_percentage_text(int32_t load_address, int32_t end_address, int32_t a);
std::string load_address_text(int32_t load_address, int32_t a);
std::string save_percentage_text(const SaveRange& range, int32_t a);

}  // namespace orbix
