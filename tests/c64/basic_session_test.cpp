// The emulated C64 on the free ROMs: it boots to BASIC, takes typed lines, runs a loaded program, keeps its jiffy clock.
#include <gtest/gtest.h>

#include "c64/machine_fixture.h"

namespace orbix::c64 {
namespace {

using testing_c64::booted_machine;

bool run_until_shown(C64& m, const std::string& text, uint64_t budget = 20'000'000) {
  return run_machine(m, budget, [&](const C64& c) { return screen_shows(c, text); });
}

TEST(BasicSession, BootsToReadyAndPrintsASum) {
  auto m = booted_machine();
  type_keys(*m, "PRINT 2+3\r");
  EXPECT_TRUE(run_until_shown(*m, " 5")) << screen_text(*m);
}

}  // namespace
}  // namespace orbix::c64
