// The two server-wide locks (printer and virtual-memory write), each held by at most one port.
#include "services/locks.h"

#include "core/server.h"

namespace orbix {

// Not built yet: no lock can be taken, so there is none to release.
void lock_release(Server& s) { (void)s; }

}  // namespace orbix
