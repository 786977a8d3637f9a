// Channels of the drive: the client's slots, the open-file registry, the client's own file tables.
#pragma once

#include <cstdint>
#include <string>

#include "core/request_handlers.h"  // open_channel, close_channel, listen, talk, read_byte, write_byte

namespace orbix {

struct Server;
struct ClientState;
struct ChannelRecord;

// Slots 1..10 of a client.
int last_slot_of(const ClientState& c, int logical_file, bool in_use_only);  // 0 = none
int first_in_use_slot_of(const ClientState& c, int logical_file);            // 0 = none
int first_free_slot(const ClientState& c);                                   // 0 = none
void forget_talk_and_listen(ClientState& c, int slot);
// The slot made ready for a new channel: blank record, no file facts, no key.
ChannelRecord& fresh_slot(ClientState& c, int slot);

// Where a channel's byte stream begins in a file of a kind (file_kinds.h): a
// container at its load-address copy, a P00 file at its load address, a tape
// archive at its data, anything else at its first byte.
int32_t channel_stream_start(int kind);

// The registry key of a PC file: the file-information cache's key form (drive
// number with its leading blank, directory, "\", name, upper case). A full DOS
// path ("C:\DIR\NAME") gives the key of that file wherever the current
// directory is.
std::string open_file_key(Server& s, const std::string& pc_name);
// Enters a key; 0, or -1 with the status set ("60" when the file is already
// open, "70" when all 40 entries are taken).
int register_open_file(Server& s, const std::string& key);
// Clears the first entry equal to the key, if any.
void release_open_file(Server& s, const std::string& key);

// The PC file number of a slot of the current client: 10 x client + slot.
int slot_file_number(const Server& s, int slot);

// Closes the slot's PC file and releases its registry entry; the slot itself
// keeps its record (the reset command, and a re-opened logical file).
void release_slot_file(Server& s, int slot);
// Closes slot 1..10 of the current client as CLOSE does: header fields of a
// written container, the cut of a written file, the command processor for the
// command channel, the blank record.
void close_slot(Server& s, int slot);

// Every channel of the current client closed and its file released, as when
// the client starts again: a write never closed is not put in place, the talk
// and listen slots and the command buffer are cleared.
void close_all_channels(Server& s);

// The reset command ("UJ", "U0", "U:"): every slot's PC file and registry entry
// closed, talk and listen slots cleared, the power-on status; the slots stay
// marked open.
void reset_channels(Server& s);

// The record-position command "P" + channel + record low + record high + offset
// (missing bytes read as 0).
void position_record(Server& s, const std::string& command);

}  // namespace orbix
