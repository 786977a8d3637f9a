// The work file of a write channel: written beside its target, put in place over it at CLOSE.
#pragma once

#include <cstdint>
#include <string>

namespace orbix {

struct Server;

// Opens slot `slot`'s work file under the slot's file number, in the directory
// of `target` (a full DOS path), with the first `kept` bytes of `old_file` (a PC
// name, "" for a new file) copied into it. False with the status set (a full
// disk, or a directory that cannot be written).
bool open_channel_work_file(Server& s, int slot, const std::string& target, const std::string& old_file,
                            uint64_t kept);

// A write through the channel failed: the status tells the client why, and
// CLOSE puts nothing in place (the old file keeps its content).
void fail_channel_write(Server& s, int slot);

// CLOSE of a write channel: the work file is flushed and renamed over the
// target. False (the work file removed, the status set) when any of it fails.
bool place_channel_work_file(Server& s, int slot);

// The work file closed and removed; the target is left as it was.
void discard_channel_work_file(Server& s, int slot);

}  // namespace orbix
