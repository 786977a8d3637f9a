// Choosing the port backend from the --link value.
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/cable.h"
#include "platform/ppdev_ports.h"

namespace orbix {

std::string default_cable_path() {
  struct stat st {};
  const std::string dir = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  return dir + "/orbix-cable-" + std::to_string(geteuid());
}

std::unique_ptr<ParallelPorts> open_ports(const std::string& link_spec,
                                          const std::vector<uint16_t>& data_registers,
                                          std::chrono::nanoseconds settle,
                                          std::optional<unsigned> cable_group) {
  const size_t colon = link_spec.find(':');
  const std::string kind = link_spec.substr(0, colon);
  const bool has_argument = colon != std::string::npos;
  const std::string argument = has_argument ? link_spec.substr(colon + 1) : std::string();

  if (kind == "cable" || kind.empty()) {
    std::optional<gid_t> group;
    if (cable_group) group = static_cast<gid_t>(*cable_group);
    return open_cable_server(argument.empty() ? default_cable_path() : argument, data_registers, group);
  }
  if (kind == "ppdev") {
    return open_ppdev_ports(parse_ppdev_devices(argument, data_registers.size()), data_registers,
                            !argument.empty(), settle);
  }
  if (kind == "ioport" && !has_argument) return open_ioport_ports(data_registers, settle);
  throw std::runtime_error("unknown --link value \"" + link_spec +
                           "\" (use cable[:PATH], ppdev[:DEV,...] or ioport)");
}

}  // namespace orbix
