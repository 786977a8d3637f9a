// The byte stream the two-process cable test sends each way: repeats and edge values first, then noise.
#pragma once

#include <cstdint>
#include <vector>

namespace orbix::test {

inline std::vector<uint8_t> peer_pattern(size_t count, uint32_t seed) {
  static const uint8_t opening[] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x55, 0x55, 0xAA, 0xAA, 0x80,
                                    0x80, 0x10, 0x10, 0x50, 0x08, 0x08, 0xF0, 0x0F, 0x5A, 0x5A};
  std::vector<uint8_t> bytes;
  bytes.reserve(count);
  for (size_t i = 0; i < count && i < sizeof opening; ++i) bytes.push_back(opening[i]);
  uint32_t x = seed ? seed : 1;
  while (bytes.size() < count) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes.push_back(static_cast<uint8_t>(x >> 11));
  }
  return bytes;
}

}  // namespace orbix::test
