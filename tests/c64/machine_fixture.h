// A C64 on the free test ROMs, with or without a cable slot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64_machine.h"
#include "c64/machine_run.h"
#include "c64/screen_text.h"
#include "c64/system_roms.h"

namespace orbix::c64::testing_c64 {

inline const std::string rom_dir = ORBIX_SOURCE_DIR "/tests/data/third-party/c64-roms";

// ROMs filled with one byte each, for tests that do not boot.
inline SystemRoms filled_roms(uint8_t kernal, uint8_t basic, uint8_t chargen) {
  SystemRoms r;
  r.kernal.assign(kernal_rom_size, kernal);
  r.basic.assign(basic_rom_size, basic);
  r.chargen.assign(chargen_rom_size, chargen);
  return r;
}

// 10 PRINT "HELLO FROM BASIC" as a program file for the BASIC start.
inline std::vector<uint8_t> hello_program() {
  std::vector<uint8_t> prg = {0x01, 0x08, 0, 0, 10, 0, 0x99, ' '};  // load address, link, line 10, PRINT
  for (char c : std::string("\"HELLO FROM BASIC\"")) prg.push_back(static_cast<uint8_t>(c));
  prg.push_back(0);
  const size_t next = 0x0801 + prg.size() - 2;  // the link: where the next line starts
  prg[2] = static_cast<uint8_t>(next);
  prg[3] = static_cast<uint8_t>(next >> 8);
  prg.push_back(0);  // no further line
  prg.push_back(0);
  return prg;
}

// Boots a machine to READY. (the test fails when the ROMs are missing).
inline std::unique_ptr<C64> booted_machine(CableClient* cable = nullptr) {
  auto m = std::make_unique<C64>(load_system_roms(rom_dir), cable);
  EXPECT_TRUE(boot_to_basic(*m)) << screen_text(*m) << m->cpu.stop_reason;
  return m;
}

}  // namespace orbix::c64::testing_c64
