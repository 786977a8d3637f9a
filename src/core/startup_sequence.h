// The boot request's start-up sequence and the LOAD dispatch it ends in.
#pragma once

namespace orbix {

struct Server;

// Prepares a freshly started client (empty program, home drive, server directory,
// logon) and loads its start-up program with auto-run when one exists. Also
// serves a LOAD with an empty name.
void run_startup_sequence(Server& s);

// A LOAD request after its header: the searching notice, the special names and
// their privilege checks, then the load of a file.
void load_dispatch(Server& s);

}  // namespace orbix
