// The console's lower panel: the seven pages, each client's line, the cache counts and the load speed.
#include <cctype>
#include <cmath>
#include <string>

#include "config/machine_definitions.h"
#include "config/messages.h"
#include "console/console.h"
#include "console/output_template.h"
#include "core/server.h"

namespace orbix {

namespace {

constexpr int panel_left = 3, panel_top = 16, panel_right = 77, panel_bottom = 21;
constexpr int line_column = 6;
constexpr int label_colour = 7, value_colour = 15;
constexpr int page_messages = 1, page_performance = 2, page_users = 3, page_directories = 4,
              page_client_types = 5, page_mounts = 6, page_semaphores = 7;
constexpr size_t value_width = 55, directory_width = 67, image_path_width = 59;

constexpr const char* cache_size_template = "Cache Size:          ##### Elements";
constexpr const char* speed_template = "Speed of last load: \\    \\ CPS";
constexpr size_t speed_width = 6;
constexpr const char* user_template = "User name: \\                                \\    Class: \\     \\";
constexpr const char* printer_template = "Printer:  Port ## (\\                                   \\)";
constexpr const char* vm_write_template = "VM Write: Port ## (\\                                   \\)";

std::string page_title(const Server& s) {
  switch (s.display_page) {
    case page_messages: return message(s, 36);
    case page_performance: return message(s, 99);
    case page_users: return message(s, 101);
    case page_directories: return message(s, 103);
    case page_client_types: return "Client Types";
    case page_mounts: return "Mounted Volumes";
    case page_semaphores: return "Semaphores";
    default: return "";
  }
}

void write_line(Server& s, int row, int column, int colour, const std::string& text) {
  screen_set_colour(s.screen, colour, 0);
  screen_write(s.screen, row, column, text);
}

// "Port  n:     ": the last two characters of the number's text with its leading blank.
std::string port_label(int port) {
  const std::string number = " " + std::to_string(port);
  return "Port " + number.substr(number.size() - 2) + ":     ";
}

std::string right_aligned(const std::string& text, size_t width) {
  if (text.size() >= width) return text.substr(text.size() - width);
  return std::string(width - text.size(), ' ') + text;
}

std::string padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// "n: ", the short port label of the pages whose lines leave no room for the
// long one (users, directories, mounts).
std::string short_port_label(int port) { return std::to_string(port) + ": "; }

// A speed in its six places: as it is up to 999999, then in thousands ("K") or
// millions ("M"), so that a fast link does not push the line out of its field.
std::string speed_text(int64_t cps) {
  std::string text = std::to_string(cps);
  if (text.size() > speed_width) text = std::to_string((cps + 500) / 1000) + "K";
  if (text.size() > speed_width) text = std::to_string((cps + 500000) / 1000000) + "M";
  return right_aligned(text, speed_width);
}

// The label and a value right-aligned after it, as pages 1 and 5 show a client.
void labelled_line(Server& s, int row, const std::string& value) {
  write_line(s, row, line_column, label_colour, port_label(s.current_port));
  write_line(s, row, s.screen.cursor_column, value_colour, right_aligned(value, value_width));
}

std::string directory_line(const ClientState& c) {
  std::string line = c.partition_name;
  if (!line.empty()) line += ' ';
  line += static_cast<char>('A' + (c.current_drive >= 0 && c.current_drive < 26 ? c.current_drive : 2));
  line += ':';
  line += c.current_directory;
  return padded(line, directory_width);
}

std::string mount_line(const MountRecord& m) {
  std::string line = m.write_protect ? "R" : "-";
  line += m.option_2 ? "P" : "-";
  line += m.drive_model != 0 ? "TS" : "--";
  line += m.mounted ? "F " : "- ";
  return line + padded(m.image_path, image_path_width);
}

// The user name of the client on a port; empty for port 0 (a free lock).
std::string holder_name(const Server& s, int port) {
  return port >= 1 && port <= max_ports ? s.clients[port].user_name : "";
}

void draw_semaphores(Server& s) {
  write_line(s, panel_top + 1, line_column, value_colour,
             format_template(printer_template, {int64_t{s.printer_lock_owner}, holder_name(s, s.printer_lock_owner)}));
  write_line(s, panel_top + 2, line_column, value_colour,
             format_template(vm_write_template, {int64_t{s.vm_lock_owner}, holder_name(s, s.vm_lock_owner)}));
}

void draw_performance(Server& s) {
  write_line(s, panel_top + 1, line_column, value_colour, format_template(cache_size_template, {int64_t{s.cache_size}}));
  get_file_info(s, "");  // a lookup without a name: the cache shows its counts
  show_load_speed(s);
}

}  // namespace

void draw_page(Server& s) {
  if (s.background) return;
  draw_box(s, panel_left, panel_top, panel_right, panel_bottom, page_title(s), true);
  if (s.display_page == page_performance) draw_performance(s);
  else if (s.display_page == page_semaphores) draw_semaphores(s);
}

void draw_port_line(Server& s) {
  if (s.background) return;
  const int port = s.current_port;
  if (port < 1 || port > max_ports) return;
  const ClientState& c = s.clients[port];
  const int row = panel_top + port;
  switch (s.display_page) {
    case page_messages: labelled_line(s, row, c.status_message); break;
    case page_users:
      write_line(s, row, line_column, label_colour,
                 short_port_label(port) + format_template(user_template, {c.user_name, c.user_class}));
      break;
    case page_directories:
      write_line(s, row, line_column, label_colour, short_port_label(port));
      write_line(s, row, s.screen.cursor_column, value_colour, directory_line(c));
      break;
    case page_client_types: labelled_line(s, row, client_machine(s).machine_name); break;
    case page_mounts:
      write_line(s, row, line_column, label_colour, short_port_label(port));
      write_line(s, row, s.screen.cursor_column, value_colour, mount_line(c.mount));
      break;
    default: break;  // the performance and semaphore pages have no client lines
  }
}

void show_cache_statistics(Server& s, uint32_t hits, uint32_t misses) {
  if (s.background || s.display_page != page_performance || misses == 0) return;
  CacheStatistics counts;
  counts.cache_hits = hits;
  counts.cache_misses = misses;
  write_line(s, panel_top + 2, line_column, value_colour, cache_statistics_line(counts));
}

void refresh_cache_statistics(Server& s) {
  const CacheStatistics& counts = s.file_info_cache.statistics;
  show_cache_statistics(s, counts.cache_hits, counts.cache_misses);
}

void show_load_speed(Server& s) {
  if (s.background || s.display_page != page_performance) return;
  const double speed = s.transfer.transfer_speed;
  const int64_t shown = std::isfinite(speed) && speed > 0 ? std::llround(speed) : 0;
  write_line(s, panel_top + 3, line_column, value_colour, format_template(speed_template, {speed_text(shown)}));
}

}  // namespace orbix
