// The server-wide settings of the configuration file and the command line, with their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orbix {

// The configuration reader fills these; until then start-up keeps the defaults.
// `background_mode` is the Server's `background`; `link_timeout`, `server_directory`
// and `cache_size` live in the Server record beside the state they control.
// One line of the mount list: the options digit and image path, and the label.
struct MountListEntry {
  std::string mount_spec;
  std::string mount_label;
};

// One line of the archiver table: the three-letter extension (upper case) and the
// command template ("@" the archive, "%" the directory to unpack into).
struct ArchiverEntry {
  std::string extension;
  std::string command_template;
};

struct ServerSettings {
  std::string default_class = "HIGH";
  bool prompt_logon = false;
  bool allow_visitor_logons = true;
  bool percentage_display = false;
  bool address_display = false;
  bool directory_load = false;
  bool burst_loading = false;
  uint32_t tsr_buffer_bytes = 32768;
  uint16_t tsr_delay_ticks = 37;
  bool ems_swap = false;
  bool debug_mode = false;
  bool virtual_mounts = false;
  std::string temp_path;
  std::string d64_path;
  std::string printer_device;
  int printer_number = -1;            // -1 = no printer port
  std::vector<std::string> vm_files;  // [VIRTUAL MEMORY]: at most 10; the first is opened as file 75
  std::vector<MountListEntry> mount_list;  // [MOUNT LIST]: at most 255 entries, numbered from 1
  std::vector<ArchiverEntry> archivers;    // [ARCHIVERS]: at most 16, searched in order
};

// The display preferences as each client keeps them (ClientState::preferences):
// address_display, directory_load, percentage_display, 1 = on.
inline std::array<int, 3> preference_flags(const ServerSettings& st) {
  return {st.address_display ? 1 : 0, st.directory_load ? 1 : 0, st.percentage_display ? 1 : 0};
}

}  // namespace orbix
