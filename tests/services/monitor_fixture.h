// Test helpers of the monitor: a 64 KiB client memory and the shipped opcode tables.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "services/client_memory.h"
#include "services/opcode_table.h"
#include "services/memory_dos.h"

namespace orbix::testing_support {

struct FakeClient {
  std::array<uint8_t, 65536> memory{};
  std::vector<std::string> printed;
  int pokes = 0;
  ClientMemory access() {
    return ClientMemory{
        [this](uint16_t a) { return memory[a]; },
        [this](uint16_t a, uint8_t v) { memory[a] = v; ++pokes; },
        [this](const std::string& t) { printed.push_back(t); },
    };
  }
  void put(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) memory[address++] = b;
  }
};

inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A table loaded through the real loader from a file of the source tree.
inline OpcodeTable shipped_table(const std::string& relative_path, OpcodeLoadResult* result = nullptr) {
  MemoryDos dos;
  dos.add(std::string(opcode_table_path), read_text_file(std::string(ORBIX_SOURCE_DIR) + "/" + relative_path));
  CapturedText text;
  OpcodeTable table;
  OpcodeLoadResult r = load_opcode_table(dos, text, table);
  if (result) *result = r;
  return table;
}

inline OpcodeTable nmos_table() { return shipped_table("data/ORBIX.OPC"); }
inline OpcodeTable table_4510() { return shipped_table("data/opcodes/4510.opc"); }

}  // namespace orbix::testing_support
