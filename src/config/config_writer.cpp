// Writes the configuration file back in its fixed layout (the "WR" option).
#include "config/config_writer.h"

#include "core/server.h"

namespace orbix {

// Not built yet: answers as an unknown command does.
bool write_config_file(Server& s) {
  (void)s;
  return false;
}

}  // namespace orbix
