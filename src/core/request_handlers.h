// Entry points of the request handlers the dispatcher hands requests to.
#pragma once

namespace orbix {

struct Server;

// LOAD of a file, a directory listing or a pseudo-file from the client's PC
// directory, after the dispatcher's special names (implemented in
// src/storage/pc_load.cpp).
void load_file(Server& s);
// SAVE into the client's PC directory (implemented in src/storage/pc_save.cpp).
void save_file(Server& s);

// The entry points of the other handlers follow, each with the final reply its
// request specifies; their subsystems replace the bodies as they are built
// (src/core/request_handlers.cpp holds the bodies that serve them with nothing
// open and nothing configured).

// Channels of the drive: OPEN ("O", name and secondary address in the request
// values; sets client_error), CLOSE ("C"), LISTEN ("A") and TALK ("D") with the
// logical file number in channel_byte, and the byte streams "R" and "W".
void open_channel(Server& s);
void close_channel(Server& s);
void listen(Server& s);
void talk(Server& s);
void read_byte(Server& s);
void write_byte(Server& s);

// LOAD of special names; the dispatcher sends the end address and final reply.
void virtual_memory_read(Server& s);      // names beginning "VMR;"
// SAVE of a name beginning "VMR;" (a record write); sets client_error.
void virtual_memory_write(Server& s);
void run_monitor(Server& s);              // "MON"
void run_browser(Server& s);              // "BROWSER"
void system_options_page(Server& s);      // message 38, "SYSTEM OPTIONS"
void send_network_status_page(Server& s); // message 39, "NETWORK STATUS"
void send_user_list_page(Server& s);      // message 40, "USER STATUS"

// The greeting of a booting client: releases the port's locks, asks for a logon
// when the configuration wants one.
void logon_dialogue(Server& s);

// Extended request "X": the drive and block services (letters D S B A V P R W) and
// the virtual-memory and printer services (letters L O o), with their own bytes.
void extended_drive_request(Server& s, char letter);
void extended_service_request(Server& s, char letter);

// The advice text and the final reply for an extended request with a letter the
// server does not serve (in src/core/dispatcher.cpp).
void answer_unknown_extended(Server& s);

}  // namespace orbix
