// The two server-wide locks (printer and virtual-memory write), each held by at most one port.
#pragma once

namespace orbix {

struct Server;

// Whether a lock with this owner (0 = free) may be taken or used by `port`.
bool lock_free_for(int owner, int port);

// Releases every lock held by the current port (a client connected again on it),
// telling the client about each.
void lock_release(Server& s);

}  // namespace orbix
