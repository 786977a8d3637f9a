// SAVE into the client's PC directory: the checks, the target name, the file layouts, the blocks.
#pragma once

#include <string>

#include "core/request_handlers.h"  // save_file

namespace orbix {

struct Server;

// The work file a save (slot 0) or a write channel (slot 1..10) is written into
// before it is put in place under its PC name: hidden from every client, in the
// directory of the target, one per port, slot and server process.
std::string save_work_name(int port, int slot = 0);

// Removes the work files that a server stopped in the middle of a save left
// (start-up).
void remove_save_leftovers(Server& s);

// The save request itself (the body of `save_file`).
void save_request(Server& s);

}  // namespace orbix
