// The virtual parallel cable: a shared-memory file with four port slots (layout in docs/cable.md).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports.h"

namespace orbix {

// Server side: the cable seen as PC ports. Creates the cable file (mode 0600) when
// it does not exist; with `group`, the file gets that group and mode 0660, so that
// the group's members can attach. `data_registers` maps ports 1..n onto slots 1..n.
std::unique_ptr<ParallelPorts> open_cable_server(const std::string& path,
                                                 const std::vector<uint16_t>& data_registers,
                                                 std::optional<gid_t> group = std::nullopt);

// The client side of one slot, as a peer program (the virtual client, a test peer,
// an emulator) drives it: three lines out, eight data lines in.
class CableClient {
 public:
  // Attaches to slot 1..4 of an existing cable file; throws std::runtime_error.
  // Without `report_reads` the client behaves as a peer that does not keep
  // data_seen (it gets only the short hold-back; for tests and benchmarks).
  static std::unique_ptr<CableClient> attach(const std::string& path, int slot, bool report_reads = true);
  virtual ~CableClient() = default;

  // The level of the server's eight data lines.
  virtual uint8_t read_data() = 0;
  // For a peer that keeps time of its own (an emulated C64): reads the data
  // lines without telling the server it has seen them, with the write count of
  // the value read; report_seen tells it later. A peer without its own time
  // reports at once.
  virtual uint8_t read_data_unreported(uint32_t* count) {
    if (count) *count = data_writes();
    return read_data();
  }
  virtual void report_seen(uint32_t count) { (void)count; }
  // Sets the client's three line levels: clock (paper end), acknowledge, busy.
  virtual void set_lines(bool clock, bool ack, bool busy) = 0;
  // Waits until the data lines differ from `last`, at most `timeout`; returns the
  // new value, or nothing when the time ran out.
  virtual std::optional<uint8_t> wait_data_change(uint8_t last, std::chrono::nanoseconds timeout) = 0;
  // How many times the server has written the data lines (an unchanged value
  // counts too), and a wait, at most `timeout`, until that count differs from
  // `count` (false when the time ran out).
  virtual uint32_t data_writes() = 0;
  virtual bool wait_data_write(uint32_t count, std::chrono::nanoseconds timeout) = 0;
  // Leaves the lines idle (all low) and lets go of the slot.
  virtual void detach() = 0;
};

// Why no server serves the cable file at `path` (its server_pid is 0 or names a
// process that no longer runs); "" when one does. Throws std::runtime_error as
// CableClient::attach does for a file that is not a cable.
std::string cable_server_absent(const std::string& path);

// Reads the data register of slot 1..4 straight from a cable file (for tests and
// diagnostics); nothing when the file is not a cable.
std::optional<uint8_t> cable_peek_data(const std::string& path, int slot);

}  // namespace orbix
