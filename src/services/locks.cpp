// The two server-wide locks (printer and virtual-memory write), each held by at most one port.
#include "services/locks.h"

#include "core/server.h"
#include "link/client_protocol.h"

namespace orbix {

bool lock_free_for(int owner, int port) { return owner == 0 || owner == port; }

void lock_release(Server& s) {
  const std::string cr(1, static_cast<char>(petscii_return));
  if (s.printer_lock_owner == s.current_port) {
    client_print(s, "RELEASING PRINTER LOCK." + cr);
    s.printer_lock_owner = 0;
  }
  if (s.vm_lock_owner == s.current_port) {
    client_print(s, "RELEASING VM LOCK." + cr);
    s.vm_lock_owner = 0;
  }
}

}  // namespace orbix
