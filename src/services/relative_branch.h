// Branch offsets of the relative modes: where a branch goes and which offset reaches a target.
#pragma once

#include <cstdint>
#include <optional>

#include "services/opcode_table.h"

namespace orbix {

// The address the offset is counted from: the next instruction for the
// zero-page test-and-branch form (three bytes), address + 2 for the others
// (the 16-bit form counts from its last byte, as the processor does).
inline uint16_t branch_base(int mode, uint16_t address) {
  return static_cast<uint16_t>(address + (mode == mode_zero_page_relative ? 3 : 2));
}

// The target of a relative instruction at `address` with operand bytes `first`, `second`.
inline uint16_t branch_target(int mode, uint16_t address, uint8_t first, uint8_t second) {
  const uint16_t base = branch_base(mode, address);
  switch (mode) {
    case mode_relative: return static_cast<uint16_t>(base + static_cast<int8_t>(first));
    case mode_relative_word: return static_cast<uint16_t>(base + (first | (second << 8)));
    case mode_zero_page_relative: return static_cast<uint16_t>(base + static_cast<int8_t>(second));
    default: return 0;
  }
}

// The signed distance from `from` to `to` on the wrapping 64 KiB address space (-32768..32767).
inline int address_distance(uint16_t from, uint16_t to) {
  return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

// The offset that reaches `target` from an instruction at `address`: 16 bits for
// the word form; for the 8-bit forms nothing when the target is out of reach.
inline std::optional<uint16_t> branch_offset(int mode, uint16_t address, uint16_t target) {
  const int distance = address_distance(branch_base(mode, address), target);
  if (mode == mode_relative_word) return static_cast<uint16_t>(distance);
  if (distance < -128 || distance > 127) return std::nullopt;
  return static_cast<uint16_t>(static_cast<uint8_t>(distance));
}

}  // namespace orbix
