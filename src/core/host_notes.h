// The start-up lines that tell the operator, in host terms, where the drives and the ports are.
#pragma once

#include <string>
#include <vector>

#include "platform/dos.h"

namespace orbix {

// One line per drive letter ("Drive C: is /srv/c64"), then where the clients
// attach: the cable file with the command that attaches the virtual client to
// it (and the group it is shared with, when there is one), or the parallel-port devices.
std::vector<std::string> where_things_are(const DriveMap& drives, const std::string& link_spec, int port_count,
                                          const std::string& cable_group = "");

}  // namespace orbix
