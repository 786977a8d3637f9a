// The two server-wide locks (printer and virtual-memory write), each held by at most one port.
#pragma once

namespace orbix {

struct Server;

// Releases every lock held by the current port (a client connected again on it).
void lock_release(Server& s);

}  // namespace orbix
