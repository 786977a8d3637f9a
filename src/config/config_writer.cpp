// Writes the configuration file back in its fixed layout (the "WR" option).
#include "config/config_writer.h"

#include <cstdio>
#include <string>

#include "config/messages.h"
#include "core/server.h"

namespace orbix {

namespace {

constexpr int writer_file_number = 1;
// The sections whose names follow the installed language.
constexpr int msg_links_section = 80;
constexpr int msg_security_section = 83;
constexpr int msg_preferences_section = 87;

void line(std::string& out, const std::string& text) { out += text + "\r\n"; }

std::string header(const Server& s, int n) { return "[" + message(s, n) + "]"; }

std::string hex_register(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// The file's lines, each ended with CR LF.
std::string file_text(Server& s) {
  ServerSettings& st = s.settings;
  std::string out;
  line(out, header(s, msg_links_section));
  for (int i = 1; i <= s.partition_links.count; ++i)
    line(out, s.partition_links.links[i].link_name + "," + s.partition_links.links[i].link_target);

  line(out, header(s, msg_security_section));
  line(out, "DEFAULTCLASS=" + st.default_class);
  if (st.prompt_logon) line(out, "PROMPT LOGON");
  if (st.allow_visitor_logons) line(out, "ALLOW VISITOR LOGONS");

  line(out, header(s, msg_preferences_section));
  if (st.percentage_display) line(out, "PERCENTAGE DISPLAY");
  if (st.address_display) line(out, "ADDRESS DISPLAY");
  if (st.directory_load) line(out, "DIRECTORY LOAD");
  if (st.burst_loading) line(out, "BURST LOADING");
  if (st.ems_swap) line(out, "EMS");
  if (st.virtual_mounts) line(out, "VIRTUAL MOUNTS");
  // An empty path stays empty: a lone "\" would send temporary files to the root.
  if (!st.temp_path.empty() && st.temp_path.back() != '\\') st.temp_path += '\\';
  line(out, "TEMP PATH=" + st.temp_path);
  line(out, "D64 PATH=" + st.d64_path);

  line(out, "[PORTS]");
  for (int p = 1; p <= s.port_count && p <= max_ports; ++p) line(out, "&H" + hex_register(s.clients[p].data_register));

  line(out, "[PRINTER]");
  line(out, "DEV=" + st.printer_device);

  line(out, "[ARCHIVERS]");
  for (const Archiver& a : st.archivers) line(out, a.extension + " " + a.command);

  line(out, "[MOUNT LIST]");
  for (const MountListEntry& e : st.mount_list) line(out, e.mount_spec + "," + e.mount_label);
  return out;
}

bool storable(const std::string& value) { return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// Whether every value keeps to its line and reads back as written: no CR, LF or
// 0x00 anywhere, and no "," in a mount-list image (the reader cuts there).
bool storable_settings(const Server& s) {
  const ServerSettings& st = s.settings;
  for (const std::string* v : {&st.default_class, &st.temp_path, &st.d64_path, &st.printer_device})
    if (!storable(*v)) return false;
  for (int i = 1; i <= s.partition_links.count; ++i)
    if (!storable(s.partition_links.links[i].link_name) || !storable(s.partition_links.links[i].link_target))
      return false;
  for (const Archiver& a : st.archivers)
    if (!storable(a.extension) || !storable(a.command)) return false;
  for (const MountListEntry& e : st.mount_list)
    if (!storable(e.mount_spec) || !storable(e.mount_label) || e.mount_spec.find(',') != std::string::npos)
      return false;
  return true;
}

}  // namespace

std::string config_file_text(Server& s) { return file_text(s); }

bool write_config_file(Server& s) {
  Dos& dos = *s.platform.dos;
  if (!storable_settings(s)) return false;
  const std::string text = file_text(s);
  if (!dos.open_file(writer_file_number, s.home_directory + "ORBIX.INI", OpenMode::output)) return false;
  const bool written = dos.write(writer_file_number, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  dos.close_file(writer_file_number);
  return written;
}

}  // namespace orbix
