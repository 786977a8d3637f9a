// Direct port I/O at the configured register addresses (ioperm; only root may do it).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/ppdev_ports.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ORBIX_HAVE_IOPORT 1
#endif

namespace orbix {

namespace {

std::string hex(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

#ifdef ORBIX_HAVE_IOPORT
// The control register follows data and status; its bit 5 turns a bidirectional
// port's data lines into inputs.
constexpr uint16_t control_register_offset = 2;
constexpr uint8_t control_direction_bit = 0x20;

class IoPorts : public ParallelPorts {
 public:
  IoPorts(const std::vector<uint16_t>& data_registers, std::chrono::nanoseconds settle) : settle_(settle) {
    for (uint16_t base : data_registers) {
      // Data, status and control register.
      if (ioperm(base, 3, 1) != 0) {
        const int e = errno;
        throw std::runtime_error("--link ioport: no access to the port at " + hex(base) + ": " + std::strerror(e) +
                                 (e == EPERM ? " (direct port I/O needs root; use --link ppdev)" : ""));
      }
      drive_data_lines(base);
    }
  }
  uint8_t read_status(uint16_t status_register) override { return inb(status_register); }
  void write_data(uint16_t data_register, uint8_t value) override {
    outb(value, data_register);
    settle_.written(data_register, value);
  }
  void write_data_after_exchange(uint16_t data_register, uint8_t value) override {
    settle_.wait(data_register, value);
    write_data(data_register, value);
  }
  void io_out(uint16_t address, uint8_t value) override {
    if (ioperm(address, 1, 1) == 0) outb(value, address);
  }
  ClockWaitResult wait_clock(uint16_t status_register, bool level, uint64_t max_failed_reads,
                             SteadyTime deadline) override {
    return wait_clock_by_reads(*this, status_register, level, max_failed_reads, deadline);
  }

 private:
  // A bidirectional port left in reverse mode by the firmware or another
  // program would not drive the data lines: the control register's direction
  // bit is cleared (forward, as the ppdev backend sets it), its other bits kept.
  static void drive_data_lines(uint16_t base) {
    const uint16_t control = static_cast<uint16_t>(base + control_register_offset);
    outb(static_cast<uint8_t>(inb(control) & ~control_direction_bit), control);
  }

  DataSettle settle_;
};
#endif

}  // namespace

std::unique_ptr<ParallelPorts> open_ioport_ports(const std::vector<uint16_t>& data_registers,
                                                std::chrono::nanoseconds settle) {
#ifdef ORBIX_HAVE_IOPORT
  return std::make_unique<IoPorts>(data_registers, settle);
#else
  (void)data_registers;
  (void)settle;
  throw std::runtime_error("--link ioport: direct port I/O is not available on this machine (use --link ppdev)");
#endif
}

}  // namespace orbix
