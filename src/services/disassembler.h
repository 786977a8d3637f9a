// The monitor's disassembler: one instruction of client memory as one line of assembly text.
#pragma once

#include <string>
#include <string_view>

#include "services/client_memory.h"
#include "services/monitor_state.h"
#include "services/opcode_table.h"

namespace orbix {

struct Server;

// Decodes the instruction at `m.monitor_address`, advances the address past it
// (wrapping from 65535 to 0) and returns its text: mnemonic and operand padded
// to 15 characters, or a "BYT" line for a run of up to eight undefined opcodes;
// a bookmark on the instruction's address follows as 0x9B + name + colour_text.
std::string disassemble_instruction(const OpcodeTable& table, MonitorState& m, const ClientMemory& client,
                                    std::string_view colour_text);
std::string disassemble_instruction(Server& s, const ClientMemory& client, std::string_view colour_text);

// The written operand of a mode for the operand bytes of an instruction at `address`.
std::string written_operand(int mode, uint16_t address, uint8_t first, uint8_t second);

}  // namespace orbix
