// The start-up lines that tell the operator, in host terms, where the drives and the ports are.
#include "core/host_notes.h"

#include "core/host_options.h"
#include "platform/ports.h"
#include "platform/ppdev_ports.h"

namespace orbix {

namespace {

constexpr const char* bullet = " \xfe ";

std::string drive_letter(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

// The path as the operator can use it from any directory.
std::string absolute_text(const std::filesystem::path& p) {
  std::error_code ec;
  const std::filesystem::path a = std::filesystem::absolute(p, ec);
  return (ec ? p : a.lexically_normal()).string();
}

}  // namespace

std::vector<std::string> where_things_are(const DriveMap& drives, const std::string& link_spec, int port_count) {
  std::vector<std::string> lines;
  for (const auto& [drive, dir] : drives) {
    std::error_code ec;
    const bool present = std::filesystem::is_directory(dir, ec);
    lines.push_back(bullet + std::string("Drive ") + drive_letter(drive) +
                    (present ? " is " : " is not ready: no directory ") + absolute_text(dir));
  }
  const size_t colon = link_spec.find(':');
  const std::string kind = link_spec.substr(0, colon);
  const std::string argument = colon == std::string::npos ? "" : link_spec.substr(colon + 1);
  if (kind == "cable") {
    const std::string path = absolute_text(argument.empty() ? default_cable_path() : argument);
    lines.push_back(bullet + std::string("Virtual cable: ") + path);
    lines.push_back(bullet + std::string("Attach a client: orbix-vc --link cable:") + path + " dir");
  } else if (kind == "ppdev") {
    std::vector<std::string> devices;
    try {
      devices = parse_ppdev_devices(argument, static_cast<size_t>(port_count));
    } catch (const std::exception&) {
    }
    for (size_t i = 0; i < devices.size(); ++i) {
      std::error_code ec;
      const bool wired = !devices[i].empty() && std::filesystem::exists(devices[i], ec);
      lines.push_back(bullet + std::string("Port ") + std::to_string(i + 1) + ": " +
                      (wired ? devices[i] : "not wired" + (devices[i].empty() ? "" : " (no " + devices[i] + ")")));
    }
  } else if (kind == "ioport") {
    lines.push_back(bullet + std::string("Ports: the PC's own parallel-port registers"));
  }
  return lines;
}

}  // namespace orbix
