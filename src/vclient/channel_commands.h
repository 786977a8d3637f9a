// The virtual client's channel commands: whole-file read and write, and single channel steps for scripts.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace orbix::vc {

class VirtualClient;

// Runs "read", "write", "open", "talk", "listen" or "close"; nothing when the
// command is none of them. Returns the exit status as `run_command` does.
std::optional<int> run_channel_command(VirtualClient& vc, const std::vector<std::string>& args, std::ostream& out);

// A host file's bytes in and out (false when it cannot be read or written).
bool read_host_file(const std::string& path, std::vector<uint8_t>& bytes);
bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The usage lines of these commands.
const char* channel_usage_text();

}  // namespace orbix::vc
