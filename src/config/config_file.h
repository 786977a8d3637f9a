// The main configuration file ORBIX.INI: its reader with every section, and the final virtual-memory check.
#pragma once

namespace orbix {

struct Server;

// Reads \ORBIX\ORBIX.INI (when it exists) into the settings, the partition links,
// the mount list, the archivers, the printer and the port table, printing its
// progress lines; then runs the final check. False when the program must end (a
// fatal error in the file, or the operator declined to go on).
bool read_config_file(Server& s);

}  // namespace orbix
