// The monitor's line assembler: one line of assembly text encoded into client memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/client_memory.h"
#include "services/monitor_state.h"
#include "services/opcode_table.h"

namespace orbix {

struct Server;

// Encodes one instruction (mnemonic, operand, optionally ";" and a bookmark
// name) or a "BYT" data line at `m.monitor_address`, writes it into client
// memory, advances the address (wrapping from 65535 to 0) and sets
// `m.continuation`. On an error it prints CR + "? BAD MODE" or CR + "? UNAVAILABLE
// MODE OR BAD OPCODE" on the client, leaves memory and the address unchanged and
// returns false.
bool assemble_line(const OpcodeTable& table, MonitorState& m, const ClientMemory& client, std::string_view text);
bool assemble_line(Server& s, const ClientMemory& client, std::string_view text);

}  // namespace orbix
