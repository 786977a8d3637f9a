// Real parallel ports through the Linux ppdev driver (/dev/parportN), and direct port I/O.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ports.h"

namespace orbix {

// The device of each port 1..n from the text after "ppdev:" (comma-separated
// paths; empty = /dev/parport0.. in order). An empty entry leaves its port
// unwired. Throws std::runtime_error for more devices than ports.
std::vector<std::string> parse_ppdev_devices(const std::string& list, size_t port_count);

// Opens and claims every listed device exclusively. A port without a device reads
// as unwired (no clock). With `required`, a device that cannot be opened is an
// error; without, it leaves its port unwired, but at least one must open.
// `settle`: how long a value that ends an exchange stands on the lines (DataSettle).
std::unique_ptr<ParallelPorts> open_ppdev_ports(const std::vector<std::string>& devices,
                                                const std::vector<uint16_t>& data_registers, bool required,
                                                std::chrono::nanoseconds settle = default_settle_time);

// Direct register access at the configured addresses (ioperm; needs root).
std::unique_ptr<ParallelPorts> open_ioport_ports(const std::vector<uint16_t>& data_registers,
                                                std::chrono::nanoseconds settle = default_settle_time);

}  // namespace orbix
