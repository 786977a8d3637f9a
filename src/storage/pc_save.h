// SAVE into the client's PC directory: the checks, the target name, the two file layouts, the blocks.
#pragma once

#include <string>

#include "core/request_handlers.h"  // save_file

namespace orbix {

struct Server;

// The file a save is written into before it is put in place under its PC name
// (one per port, in the directory of the target).
std::string save_temporary_name(int port);

// The save request itself (the body of `save_file`).
void save_request(Server& s);

}  // namespace orbix
