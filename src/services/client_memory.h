// The client the monitor works on: one byte read, one byte written, a text printed on its screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orbix {

// Bound to the client protocol of the link in the server; to a plain array in tests.
struct ClientMemory {
  std::function<uint8_t(uint16_t address)> peek;
  std::function<void(uint16_t address, uint8_t value)> poke;
  std::function<void(const std::string& petscii_text)> print;
};

}  // namespace orbix
