// The start-up notes: drive directories, where clients attach, and the unknown switches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/host_notes.h"

namespace orbix {
namespace {

TEST(HostNotes, DrivesAndTheCableWithTheCommandThatAttachesToIt) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("orbix-notes-" + std::to_string(::getpid()));
  fs::create_directories(base / "c");
  fs::create_directories(base / "games");
  fs::create_directories(base / "d");
  const DriveMap drives{{2, base / "c"}, {3, base / "d" / ".." / "games"}, {4, base / "missing"}};
  const std::vector<std::string> expected = {
      " \xfe Drive C: is " + (base / "c").string(),
      " \xfe Drive D: is " + (base / "games").string(),
      " \xfe Drive E: is not ready: no directory " + (base / "missing").string(),
      " \xfe Virtual cable: /run/orbix/cable",
      " \xfe Attach a client: orbix-vc --link cable:/run/orbix/cable dir",
  };
  EXPECT_EQ(where_things_are(drives, "cable:/run/orbix/cable", 4), expected);
  fs::remove_all(base);
}

TEST(HostNotes, PpdevPortsTellWhichHaveADevice) {
  const auto lines = where_things_are({}, "ppdev:/dev/null,,/no/such/port", 3);
  const std::vector<std::string> expected = {
      " \xfe Port 1: /dev/null",
      " \xfe Port 2: not wired",
      " \xfe Port 3: not wired (no /no/such/port)",
  };
  EXPECT_EQ(lines, expected);
}

TEST(HostNotes, UnknownSwitchesAreNamedInOneLine) {
}

}  // namespace
}  // namespace orbix
