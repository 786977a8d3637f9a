// A C64 on the free test ROMs, with or without a cable slot.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "c64/c64_machine.h"
#include "c64/machine_run.h"
#include "c64/screen_text.h"
#include "c64/system_roms.h"

namespace orbix::c64::testing_c64 {

inline const std::string rom_dir = ORBIX_SOURCE_DIR "/../shared/c64-roms";

// Boots a machine to READY. (the test fails when the ROMs are missing).
inline std::unique_ptr<C64> booted_machine(CableClient* cable = nullptr) {
  auto m = std::make_unique<C64>(load_system_roms(rom_dir), cable);
  EXPECT_TRUE(boot_to_basic(*m)) << screen_text(*m) << m->cpu.stop_reason;
  return m;
}

}  // namespace orbix::c64::testing_c64
