// Parallel-port registers: the data register a server writes and the status register it reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbix {

// Status register bits of a PC parallel port as the link uses them.
inline constexpr uint8_t status_clock = 0x20;  // paper end: the client's clock
inline constexpr uint8_t status_ack = 0x40;    // acknowledge: even data bit
inline constexpr uint8_t status_busy = 0x80;   // busy, shown inverted by the register

using SteadyTime = std::chrono::steady_clock::time_point;
inline constexpr SteadyTime no_deadline = SteadyTime::max();
inline constexpr uint64_t no_read_budget = UINT64_MAX;

enum class ClockWaitOutcome {
  level_seen,     // status bit 5 reached the wanted level
  budget_spent,   // more than max_failed_reads unsuccessful reads
  deadline_hit,   // the wall-clock deadline passed first
};

struct ClockWaitResult {
  ClockWaitOutcome outcome = ClockWaitOutcome::level_seen;
  uint64_t failed_reads = 0;  // unsuccessful reads made (as counted or as estimated)
};

// The server's view of up to four ports, addressed by register address as on a PC
// (data register at the base, status register at base + 1). A backend is told the
// data-register addresses of ports 1..4 when it is created.
class ParallelPorts {
 public:
  virtual ~ParallelPorts() = default;

  virtual uint8_t read_status(uint16_t status_register) = 0;
  virtual void write_data(uint16_t data_register, uint8_t value) = 0;
  // A raw byte to any I/O address (only the CD-ROM controller write uses it).
  virtual void io_out(uint16_t address, uint8_t value) = 0;

  // Reads the status register until (status & 0x20) != 0 equals `level`. Gives up
  // when more than `max_failed_reads` reads were unsuccessful, or at `deadline`.
  // A backend for real registers counts reads; the virtual cable turns the read
  // budget into time (about one microsecond a read) and sleeps while it waits.
  virtual ClockWaitResult wait_clock(uint16_t status_register, bool level, uint64_t max_failed_reads,
                                     SteadyTime deadline) = 0;

  // Writes a value that replaces the last value of an exchange with no clock edge
  // between (the ready pattern of a poll): inside an exchange every write follows
  // a clock edge, which the client makes only after it has read the value before,
  // but here the client may not have looked yet. So the value on the lines is
  // first given time to be read: on the cable until the client has read it (or a
  // hold-back ran out), on real registers until it has stood for the settle time.
  virtual void write_data_after_exchange(uint16_t data_register, uint8_t value) { write_data(data_register, value); }

  // The wait of write_data_after_exchange without the write: returns once the
  // client has read the value now on the lines (or the hold-back ran out). Real
  // registers have no way to tell and do not wait.
  virtual void wait_data_read(uint16_t data_register) { (void)data_register; }

  // How many unsuccessful reads a wait that watches the operator's keyboard makes
  // between two looks at it: 0 = after every read (real registers). The cable,
  // which sleeps while it waits, asks for longer slices.
  virtual uint64_t key_check_reads() const { return 0; }
};

// The read-counting wait that backends over real registers use.
ClockWaitResult wait_clock_by_reads(ParallelPorts& ports, uint16_t status_register, bool level,
                                    uint64_t max_failed_reads, SteadyTime deadline);

// Real registers: when each data register was last written, so that the value
// that ends an exchange stands on the lines for `settle` before a write that
// follows it without a clock edge replaces it.
class DataSettle {
 public:
  explicit DataSettle(std::chrono::nanoseconds settle) : settle_(settle) {}
  void written(uint16_t data_register, uint8_t value);
  // Before `value` replaces the last value written to `data_register`: waits
  // (spinning, a settle time is a few hundred microseconds) until that value has
  // stood for the settle time. No wait when the value stays the same.
  void wait(uint16_t data_register, uint8_t value);

 private:
  struct Last {
    uint16_t data_register = 0;
    uint8_t value = 0;
    SteadyTime time{};
  };
  Last* find(uint16_t data_register);
  std::chrono::nanoseconds settle_;
  Last last_[4];
  int used_ = 0;
};

// How long a value that ends an exchange stands on real registers by default: a
// C64 that polls its port in a loop samples it within a few microseconds, and
// even a bad line, sprite DMA and a short interrupt in the loop stay well below.
inline constexpr std::chrono::microseconds default_settle_time{200};

// The default data-register addresses of ports 1..4.
inline constexpr uint16_t default_data_registers[4] = {0x378, 0x278, 0x3BC, 0x2BC};

// --link values: "cable[:PATH]", "ppdev[:DEV,...]", "ioport". `data_registers` lists
// the data-register address of port 1..n. Throws std::runtime_error with a clear
// text when the backend cannot be opened.
// `settle` is the time a value that ends an exchange stands on real registers
// (ppdev, ioport); the cable holds such a value until the client has read it.
// `cable_group` is the group a virtual cable is shared with (see open_cable_server).
std::unique_ptr<ParallelPorts> open_ports(const std::string& link_spec,
                                          const std::vector<uint16_t>& data_registers,
                                          std::chrono::nanoseconds settle = default_settle_time,
                                          std::optional<unsigned> cable_group = std::nullopt);

// Default cable file of this user (under /dev/shm).
std::string default_cable_path();
// The cable of the installed system service (shared with its cable group).
inline constexpr const char* service_cable_path = "/run/orbix/cable";

}  // namespace orbix
