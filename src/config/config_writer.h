// Writes the configuration file back in its fixed layout (the "WR" option).
#pragma once

#include <string>

namespace orbix {

struct Server;

bool write_config_file(Server& s);

}  // namespace orbix
