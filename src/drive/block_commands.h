// Block commands of the command channel: "U1", "U2" and the "B-" family.
#pragma once

#include <cstdint>
#include <string>

#include "drive/channel_record.h"

namespace orbix {

struct Server;

// Executes "U1" / "U2" (block read and write) and "B-P" / "BUFFER-POINTER";
// the other "B-" commands are answered as syntax errors.
void block_command(Server& s, const std::string& command);

// --- shared with the extended sector requests ---

// The four numbers of "U1"/"U2" (channel, drive, track, sector); channel -1
// when the text ended before a number was complete.
struct BlockArguments {
  int channel = 0, drive = 0, track = 0, sector = 0;
};
BlockArguments parse_block_arguments(const std::string& command);

// The current client's buffer channel with this secondary address (the first
// open slot 1..10 in buffer mode); nullptr when there is none.
ChannelRecord* find_buffer_channel(Server& s, int secondary_address);

// The checks a sector access makes, in order: an image mounted, the address
// valid (its 1-based position), and for a write the user's right and the write
// protection. Each failure sets its status and gives 0.
int32_t checked_sector_position(Server& s, int track, int sector);
bool sector_write_allowed(Server& s);

// The 256 bytes of a sector of the client's sector file (bytes past its end
// read as zero) and back (a write the file refuses sets the write-protect status).
void read_image_sector(Server& s, int32_t position, BlockBuffer& buffer);
void write_image_sector(Server& s, int32_t position, const BlockBuffer& buffer);

}  // namespace orbix
