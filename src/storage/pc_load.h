// LOAD from the client's PC directory: the decision sequence, the pseudo-files and the load plan of a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/request_handlers.h"  // load_file
#include "link/transfer.h"

namespace orbix {

struct Server;

// The load request itself (the body of `load_file`).
void load_request(Server& s);

// The plan of an ordinary file that is open as file number 1, for the client's
// requested address; nothing when the load ends without a transfer (status or
// client error set, the file closed).
std::optional<LoadPlan> plan_file_load(Server& s, int32_t requested_address);

// The text of the "DIR" pseudo-file's line: the delete character, ":" and the
// directory in upper case with "/" for "\", then five zero bytes.
std::string directory_line_text(const std::string& directory);

}  // namespace orbix
