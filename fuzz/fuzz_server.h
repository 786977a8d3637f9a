// The server of one fuzz run: a fresh copy of a prepared drive tree, the start-up tables, and a peer on port 1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/server.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/scripted_ports.h"
#include "vclient/machine.h"
#include "vclient/scripted_peer.h"

namespace orbix::fuzzing {

// A text kept in a file outside every drive root. It must never come back to the
// client, and the directory holding it must never change.
inline constexpr std::string_view outside_secret = "ORBIX-FUZZ-OUTSIDE-SECRET-7f3a9c";

// The user file's line that must never reach a client below MASTER.
inline constexpr std::string_view user_file_secret = "ALICE:APW:MASTER";

// An unpacker that leaves a hostile archive's members in its directory: names
// that are one host name but hold the DOS layer's separators, a drive colon or
// a control byte, beside one plain member.
class HostileUnpacker : public RecordingShell {
 public:
  int run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd) override;
};

// Scripted registers whose waits give up after a few reads: the peer moves its
// lines only when the server reads or writes, so a level not seen at once never
// comes, and a stall should cost the run nothing.
class QuickPorts : public ScriptedPorts {
 public:
  ClockWaitResult wait_clock(uint16_t status_register, bool level, uint64_t max_failed_reads,
                             SteadyTime deadline) override;
};

// A clock that moves on at every reading, so that a wait for a client's key ends
// at its idle limit after a few polls.
class StepClock : public FakeClock {
 public:
  std::chrono::steady_clock::time_point monotonic() override {
    mono += std::chrono::milliseconds(100);
    return mono;
  }
};

// The work area of the process: the prepared tree (made once), the drive roots
// of a run, and the outside directory with the secret and a link to it.
struct FuzzArea {
  std::filesystem::path base;      // mkdtemp directory
  std::filesystem::path prepared;  // the tree every run starts from
  std::filesystem::path drive_c, drive_d, outside;
  std::vector<std::string> outside_listing;   // names and sizes under `outside` at the start
  std::vector<std::string> prepared_listing;  // the same for the prepared tree
  FuzzArea() = default;
  FuzzArea(const FuzzArea&) = delete;
  FuzzArea& operator=(const FuzzArea&) = delete;
  ~FuzzArea();  // removes the whole work area
};
FuzzArea& fuzz_area();

// One run: drives C: and D: copied fresh from the prepared tree, the tables read
// from C:\ORBIX as at start-up, port 1's client a C64 whose every answer comes
// from the bytes given to `peer->send` (the peer decodes nothing).
struct FuzzServer {
  FuzzServer();
  ~FuzzServer();
  FuzzServer(const FuzzServer&) = delete;
  FuzzServer& operator=(const FuzzServer&) = delete;

  std::unique_ptr<Server> server = std::make_unique<Server>();
  Server& s = *server;
  QuickPorts ports;
  StepClock clock;
  ScriptedKeyboard keyboard;
  CapturedText text;
  HostileUnpacker shell;
  std::unique_ptr<Printer> printer;  // LPT1 is a print command
  std::unique_ptr<Dos> dos;
  vc::ClientMachine machine;
  std::unique_ptr<vc::ScriptedPeer> peer;
  std::string users_at_start;   // ORBIX.USR after start-up
  std::string config_at_start;  // ORBIX.INI after start-up or the server's last rewrite
  bool master_seen = false;                     // the client was MASTER after some request
};

// After each request: whether the client is MASTER (who may change the server's
// files), and, when not, that a change of ORBIX.INI is the server's own rewrite
// of its settings (aborts otherwise).
void note_request_served(FuzzServer& f);

// Aborts when the outside directory or the prepared tree changed, when the
// outside secret went to the client (unless the client sent it first), and,
// unless the client was MASTER: when ORBIX.USR changed, when ORBIX.INI changed
// other than by the server's own rewrite of its settings, or when the user
// file's text went to the client.
void check_confinement(FuzzServer& f, const uint8_t* input, size_t size);

}  // namespace orbix::fuzzing
