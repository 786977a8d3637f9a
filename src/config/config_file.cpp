// The main configuration file ORBIX.INI: its reader with every section, and the final virtual-memory check.
#include "config/config_file.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "config/messages.h"
#include "config/text_values.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "link/transfer.h"
#include "storage/disk_mount.h"

namespace orbix {

namespace {

constexpr int config_file_number = 1;
const char* const config_file = "\\ORBIX\\ORBIX.INI";

constexpr int msg_links_section = 80;
constexpr int msg_too_many_links = 81;
constexpr int msg_bad_link = 82;
constexpr int msg_security_section = 83;
constexpr int msg_default_class_set = 84;
constexpr int msg_prompt_logon = 85;
constexpr int msg_allow_visitors = 86;
constexpr int msg_preferences_section = 87;
constexpr int msg_percentage = 88;
constexpr int msg_address = 89;
constexpr int msg_directory_load = 90;
constexpr int msg_current_directory = 91;
constexpr int msg_burst = 92;

constexpr const char* progress = " \xfe ";

enum class Section { none, mount_list, archivers, printer, virtual_memory, ports, partition_links, security, preferences };

// The reader's state between lines.
struct Reader {
  Server& s;
  Section section = Section::none;
  int ports_read = 0;
  bool fatal = false;
};

void say(Server& s, const std::string& text) { print_text_line(s, progress + text); }

void fail(Reader& r, const std::string& text) {
  print_text_line(r.s, text);
  r.fatal = true;
}

std::string bracketed(const Server& s, int n) { return "[" + upper_case(message(s, n)) + "]"; }

Section section_of(const Server& s, const std::string& header) {
  if (header == "[MOUNT LIST]") return Section::mount_list;
  if (header == "[ARCHIVERS]") return Section::archivers;
  if (header == "[PRINTER]" || header == "[DRUCKER]") return Section::printer;
  if (header == "[VIRTUAL MEMORY]") return Section::virtual_memory;
  if (header == "[PORTS]") return Section::ports;
  if (header == bracketed(s, msg_links_section)) return Section::partition_links;
  if (header == bracketed(s, msg_security_section)) return Section::security;
  if (header == bracketed(s, msg_preferences_section)) return Section::preferences;
  return Section::none;
}

template <typename T>
T clamped(int64_t value) {
  return static_cast<T>(std::clamp<int64_t>(value, 0, std::numeric_limits<T>::max()));
}

// A section's end: the mount list binds its block ranges.
void end_section(Reader& r) {
  if (r.section != Section::mount_list) return;
  say(r.s, "Binding Quick mount list for GEOS use.");
  bind_quick_mount_list(r.s);
}

void start_section(Reader& r, Section next) {
  end_section(r);
  r.section = next;
  if (next == Section::ports) {
    r.s.port_count = 0;
    r.ports_read = 0;
  }
}

void mount_list_line(Reader& r, const std::string& raw) {
  const std::string line = trim_blanks(raw);
  if (line.starts_with("#") || line == ",") return;
  auto& list = r.s.settings.mount_list;
  if (static_cast<int>(list.size()) >= mount_list_size) {
    print_text_line(r.s, " ! Too many mount list entries, ignoring some.");
    return;
  }
  const size_t comma = line.find(',');
  if (comma == std::string::npos) {
    fail(r, " ! FATAL: Error in mount list.");
    print_text_line(r.s, "    (" + line + ")");
    return;
  }
  list.push_back({line.substr(0, comma), line.substr(comma + 1)});
}

// The extension is upper-cased as every key is; the command keeps its case, since
// the host's program names and paths are case-sensitive.
void archiver_line(Reader& r, const std::string& raw) {
  const std::string line = trim_blanks(raw);
  if (line.starts_with("#")) return;
  auto& archivers = r.s.settings.archivers;
  if (static_cast<int>(archivers.size()) >= max_archivers) {
    print_text_line(r.s, " ! Archiver definition ignored.");
    return;
  }
  archivers.push_back({upper_case(line.substr(0, 3)), line.size() > 4 ? line.substr(4) : std::string{}});
}

// The printer a device text selects: LPT1..LPT4 as 0..3, -1 for a spool file.
int printer_port_of(const std::string& device) {
  static const std::pair<const char*, int> ports[] = {
      {"LPT1:", 0}, {"LPT:", 0}, {"PRN:", 0}, {"LPT1", 0}, {"LPT", 0}, {"PRN", 0}, {"1", 0}, {"0", 0},
      {"LPT2:", 1}, {"LPT2", 1}, {"2", 1},    {"LPT3:", 2}, {"LPT3", 2}, {"3", 2},
      {"LPT4:", 3}, {"LPT4", 3}, {"4", 3},
  };
  for (const auto& [text, number] : ports)
    if (device == text) return number;
  return -1;
}

void printer_line(Reader& r, const std::string& line) {
  if (!line.starts_with("DEV=")) return;
  ServerSettings& st = r.s.settings;
  st.printer_device = trim_blanks(line.substr(4));
  const int port = printer_port_of(st.printer_device);
  if (port < 0) {
    say(r.s, st.printer_device + " selected as printer spool file");
    return;
  }
  st.printer_number = port;
  say(r.s, "LPT" + std::to_string(port + 1) + ": selected as printer port");
  if (Printer* printer = r.s.platform.printer) printer->initialise(port + 1);
}

void virtual_memory_line(Reader& r, const std::string& line) {
  auto& files = r.s.settings.vm_files;
  if (static_cast<int>(files.size()) >= max_vm_files) {
    fail(r, " ! FATAL ERROR: Too many virtual memory files defined.");
    return;
  }
  files.push_back(line);
  say(r.s, with_host_path(r.s, line) + " added as Virtual memory spool file.");
}

void port_line(Reader& r, const std::string& line) {
  Server& s = r.s;
  if (++r.ports_read > max_ports) {
    print_text_line(s, " ! Warning - Some ports will be ignored. Press [ENTER]");
    if (s.platform.keyboard) s.platform.keyboard->wait_key();
    return;
  }
  ClientState& c = s.clients[r.ports_read];
  c.data_register = clamped<uint16_t>(numeric_value(line));
  c.status_register = static_cast<uint16_t>(c.data_register + 1);
  s.port_count = r.ports_read;
}

void partition_link_line(Reader& r, const std::string& line) {
  PartitionLinks& links = r.s.partition_links;
  const size_t comma = line.find(',');
  if (comma == std::string::npos) {
    fail(r, " ! " + message(r.s, msg_bad_link));
    return;
  }
  if (links.count >= max_partition_links) {
    fail(r, " ! " + message(r.s, msg_too_many_links));
    return;
  }
  links.links[++links.count] = PartitionLink{line.substr(0, comma), line.substr(comma + 1)};
}

void security_line(Reader& r, const std::string& line) {
  Server& s = r.s;
  if (line.starts_with("DEFAULTCLASS=")) {
    s.settings.default_class = trim_blanks(line.substr(13));
    say(s, message(s, msg_default_class_set) + " " + s.settings.default_class);
  } else if (line.starts_with("PROMPT LOG")) {
    s.settings.prompt_logon = true;
    say(s, message(s, msg_prompt_logon));
  } else if (line.starts_with("ALLOW VIS")) {
    s.settings.allow_visitor_logons = true;
    say(s, message(s, msg_allow_visitors));
  }
}

// "CURRENT DIRECTORY=" + path: the clients start in that directory of the
// server's drive (a drive letter in front is dropped); it must exist.
void current_directory_path(Server& s, const std::string& rest) {
  std::string path = trim_blanks(rest);
  if (path.size() >= 2 && path[1] == ':') path = path.substr(2);
  if (path.empty()) path = "\\";
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  if (path[0] != '\\') path = "\\" + path;
  if (!s.platform.dos->is_directory(path)) {
    print_text_line(s, " ! Directory not found: " + path);
    return;
  }
  s.server_directory = path;
  say(s, message(s, msg_current_directory) + static_cast<char>('A' + s.platform.dos->current_drive()) + ":" +
             path + ")");
}

void preferences_line(Reader& r, const std::string& line) {
  Server& s = r.s;
  ServerSettings& st = s.settings;
  auto after = [&](std::string_view key) { return line.substr(key.size()); };
  if (line == "TSR MODE") {
    s.background = true;
    s.background_notice_pending = true;
    say(s, "ORBIX Will run in background as a TSR");
  }
  if (line.starts_with("VIRTUAL MOUNTS")) {
    st.virtual_mounts = true;
    say(s, "Mount list will be virtualised for GEOS access");
  }
  if (line.starts_with("TSR BUFFER ")) {
    st.tsr_buffer_bytes = clamped<uint32_t>(numeric_value(after("TSR BUFFER ")));
    say(s, "TSR Mode data buffers will be" + number_text(st.tsr_buffer_bytes) + " Bytes.");
  }
  if (line.starts_with("TSR DELAY ")) {
    st.tsr_delay_ticks = clamped<uint16_t>(numeric_value(after("TSR DELAY ")));
    say(s, "ORBIX will poll once each" + number_text(st.tsr_delay_ticks) + " timer ticks in TSR mode.");
  }
  if (line == "DEBUG MODE") {
    st.debug_mode = true;
    say(s, "Debug information will be displayed");
  }
  if (line.starts_with("SPEED")) {
    s.link_timeout = clamped<uint32_t>(numeric_value(after("SPEED")));
    say(s, "Default server delay overriden");
  }
  if (line.starts_with("EMS")) {
    st.ems_swap = true;
    say(s, "ORBIX will swap to EMS when in background");
  }
  if (line.starts_with("OLD VM")) say(s, "No need to activate old vm - new and old already available.");
  if (line == "PERCENTAGE DISPLAY") {
    st.percentage_display = true;
    say(s, message(s, msg_percentage));
  }
  if (line.starts_with("TRANS")) {
    s.link_timeout = clamped<uint32_t>(int64_t{s.link_timeout} * 100);
    say(s, "ORBIX TRANS 'slow' mode selected");
  }
  if (line == "ADDRESS DISPLAY") {
    st.address_display = true;
    say(s, message(s, msg_address));
  }
  if (line == "DIRECTORY LOAD") {
    st.directory_load = true;
    say(s, message(s, msg_directory_load));
  }
  if (line == "CURRENT DIRECTORY") {
    Dos& dos = *s.platform.dos;
    s.server_directory = dos.current_directory();
    const std::string shown = std::string(1, static_cast<char>('A' + dos.current_drive())) + ":" + s.server_directory;
    say(s, message(s, msg_current_directory) + shown + ")");
  }
  if (line.starts_with("CURRENT DIRECTORY=")) current_directory_path(s, after("CURRENT DIRECTORY="));
  if (line == "BURST LOADING") {
    st.burst_loading = true;
    say(s, message(s, msg_burst));
  }
  if (line.starts_with("TEMP PATH=")) {
    st.temp_path = trim_blanks(after("TEMP PATH="));
    say(s, "Temporary file path defined (" + with_host_path(s, st.temp_path) + ")");
  }
  if (line.starts_with("D64 PATH=") || line.starts_with("D64 TEMP=")) {
    st.d64_path = trim_blanks(after("D64 PATH="));
    say(s, "D64 Temporary path defined (" + with_host_path(s, st.d64_path) + ")");
  }
}

// One line inside a section (never a header).
void section_line(Reader& r, const std::string& raw) {
  const std::string upper = upper_case(raw);
  const std::string line = trim_blanks(upper);
  switch (r.section) {
    case Section::mount_list: mount_list_line(r, raw); return;
    case Section::archivers: archiver_line(r, raw); return;
    case Section::security: security_line(r, upper); return;
    case Section::preferences: preferences_line(r, upper); return;
    default: break;
  }
  if (line.empty() || line[0] == '#') return;
  switch (r.section) {
    case Section::printer: printer_line(r, line); break;
    case Section::virtual_memory: virtual_memory_line(r, line); break;
    case Section::ports: port_line(r, line); break;
    case Section::partition_links: partition_link_line(r, line); break;
    default: break;
  }
}

void read_lines(Reader& r) {
  Dos& dos = *r.s.platform.dos;
  std::string raw;
  while (!r.fatal && dos.read_line(config_file_number, raw)) {
    const std::string upper = upper_case(raw);
    if (upper.starts_with("[")) {
      start_section(r, section_of(r.s, upper));
    } else if (r.section != Section::none) {
      section_line(r, raw);
    } else if (!upper.starts_with("#")) {
      fail(r, " ! ORBIX Configuration Error.");
    }
  }
  if (!r.fatal) end_section(r);
}

// Without a virtual-memory file and without virtual mounts the operator decides.
bool final_check(Server& s) {
  if (!s.settings.vm_files.empty() || s.settings.virtual_mounts) return true;
  print_text_line(s, " ! WARNING: No virtual memory file defined, but is active for use!");
  print_text_line(s, " !    Please activate GEOS Virtual Mounting or define a [VIRTUAL MEMORY]");
  print_text_line(s, " !    section in ORBIX.INI.  Refer to manual for details.");
  print_text_line(s, " > Press ENTER to continue or other key to abort.");
  if (!s.platform.keyboard) return true;
  const Key k = s.platform.keyboard->wait_key();
  return !k.extended() && k.ascii == key_enter;
}

}  // namespace

bool read_config_file(Server& s) {
  Dos& dos = *s.platform.dos;
  if (dos.exists(config_file) && !dos.is_directory(config_file)) {
    dos.change_directory("\\ORBIX");
    if (dos.open_file(config_file_number, config_file, OpenMode::input)) {
      Reader r{s};
      read_lines(r);
      dos.close_file(config_file_number);
      if (r.fatal) return false;
    }
  }
  return final_check(s);
}

}  // namespace orbix
