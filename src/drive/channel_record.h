// One open channel of a client, and the server-wide registry of PC files held open by channels.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orbix {

inline constexpr int channel_slots = 10;      // slots 1..10; slot 0 is the blank template
inline constexpr int block_buffer_count = 8;  // block buffers 0..7 of each client
inline constexpr int open_file_registry_size = 40;

// Channel modes besides the secondary addresses 0 (read) and 1 (write) and 2..14.
inline constexpr int command_mode = 15;  // the command channel
inline constexpr int buffer_mode = -1;   // a buffer channel ("#")
inline constexpr int write_mode = 1;

// Fields in the record's documented order. Relative files keep their record length
// and the offset inside the record in record_length / record_offset; buffer channels
// (mode -1) keep their buffer number and buffer pointer in the same two fields.
struct ChannelRecord {
  uint16_t pc_file_number = 0;   // 10 x client number + slot number
  int32_t position = 0;          // 1-based position of the next byte
  int16_t mode = 0;              // 0 read, 1 write, 2..14 data, 15 command, -1 buffer channel
  std::string type_name;         // "PRG", "SEQ", "USR", "REL", "DIR", "VOL", "IBM"
  uint16_t type_code = 0;
  uint16_t logical_file = 0;     // 0 = free
  int32_t length = 0;            // end of the data as a 1-based position
  int32_t record_number = 0;
  uint16_t record_length = 0;    // buffer channels: buffer number 0..7
  uint16_t record_offset = 0;    // buffer channels: buffer pointer 0..255
  uint16_t secondary_address = 0;
  uint16_t in_use = 0;
};

// What the server knows of a slot's PC file beyond the record: whether it is a
// container (only then are header fields written), whether the channel created
// it, whether anything was written through the channel, and for a channel that
// writes a file: the work file it writes into and the file that work file
// becomes at CLOSE (the old file, when there is one, stays as it was until then).
struct ChannelFile {
  bool container = false;
  bool created = false;
  bool written = false;
  bool writing = false;         // a write channel (secondary address 1, ",W", ",A")
  bool failed = false;          // a write failed: CLOSE puts nothing in place
  std::string work_name;        // the hidden work file ("" = none)
  std::string work_directory;   // full DOS path of the directory of work file and target
  std::string target;           // full DOS path of the file the channel writes
};

using BlockBuffer = std::array<uint8_t, 256>;

inline constexpr int pipeline_entries = 16;  // messages 1..16 of a client's pipeline

// Keys of the PC files open on data channels of any client; "" = free entry.
using OpenFileRegistry = std::array<std::string, open_file_registry_size>;

}  // namespace orbix
