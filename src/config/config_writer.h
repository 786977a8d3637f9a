// Writes the configuration file back in its fixed layout (the "WR" option).
#pragma once

#include <string>

namespace orbix {

struct Server;

// Creates ORBIX.INI anew in the start directory (`home_directory`) from the
// current settings: partition links, security, preferences (the current client's
// display flags), ports, printer, archivers, mount list. Not written: the
// virtual-memory files, TSR MODE / BUFFER / DELAY, DEBUG MODE, SPEED, TRANS and
// CURRENT DIRECTORY. False when the file could not be written, and (nothing
// written) when a value holds CR, LF or 0x00 or a mount-list image holds ",":
// the next start must read back the same settings.
bool write_config_file(Server& s);

// The text `write_config_file` writes for the current settings.
std::string config_file_text(Server& s);

}  // namespace orbix
