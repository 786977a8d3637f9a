// A BASIC program in client memory shown as the client's LIST shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vclient/machine.h"

namespace orbix::vc {

// The lines of the program starting at `start` (line number, a blank, the text with
// keywords spelled out), in PETSCII; stops at a zero link or after 10000 lines.
std::vector<std::string> list_program(const ClientMachine& m, uint16_t start);

}  // namespace orbix::vc
