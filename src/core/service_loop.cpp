// The service loop: polls the ports in turn, serves requests, keeps the console up to date, reacts to keys.
#include "core/service_loop.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

#include "config/messages.h"
#include "console/console.h"
#include "console/console_lines.h"
#include "core/dispatcher.h"
#include "core/server.h"
#include "core/request_log.h"
#include "link/link.h"
#include "services/printer_service.h"

namespace orbix {

namespace {

constexpr int request_read_byte = 82;   // "R"
constexpr int request_write_byte = 87;  // "W"

// Message numbers of the console texts.
constexpr int msg_searching = 49;  // "- SEARCHING -"
constexpr int msg_waiting = 50;    // "Waiting for network request.."
constexpr int msg_sync = 51;       // "Checking For Sync Signal"

const char* const farewell_lines[] = {
    "Thank You For Using ORBIX Interface Programme.",
    "",
    "  If You Have any queries, comments etc send them to:",
    "",
    "      The orbix project",
    "      Documentation: the docs folder that comes with the program",
    "      Questions and reports: the project's issue tracker",
    "      Settings: ",
    "      Happy computing!",
};
constexpr const char* settings_file = "C:\\ORBIX\\ORBIX.INI";

bool byte_stream_request(int b) { return b == request_read_byte || b == request_write_byte; }

// A plain text screen in colour 7 on 0 for the operator's screens.
void plain_screen(Server& s) {
  screen_set_colour(s.screen, 7, 0);
  screen_clear(s.screen);
}

void screen_line(Server& s, const std::string& text) { screen_print(s.screen, text + "\r\n"); }

std::string hex_text(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%X", v);
  return buffer;
}

void show_waiting_lines(Server& s) {
  show_client_label(s, message(s, msg_searching));
  show_status(s, message(s, msg_waiting));
}

// The status lines after a request (and on entry).
void show_status_lines(Server& s) {
  if (s.last_request_kind == 'X') {
    show_sync_line(s);
  } else if (s.last_request_kind != 'D' && !s.background) {
    show_waiting_lines(s);
    show_sync_line(s);
  }
}

std::string port_text(const Server& s) { return "Port " + std::to_string(s.current_port); }

void report_stall(Server& s) {
  show_status(s, port_text(s) + ": client stopped");
  log_problem(s, port_text(s) + ": client stopped in the middle of a request");
}

void report_failure(Server& s, const std::string& what) {
  show_status(s, port_text(s) + ": request failed");
  log_problem(s, port_text(s) + ": request failed: " + what);
}

struct Loop {
  Server& s;
  RequestServer serve_request;
  RequestServer serve_byte_stream;
  uint64_t max_polls;
  uint64_t polls = 0;
  bool rotation_announced = false;

  bool keep_going() {
    if (stop_requested(s) && s.running) exit_server(s);
    return s.running && (max_polls == 0 || polls < max_polls);
  }

  int poll() {
    ++polls;
    return link_poll_byte(s);
  }

  // A request is served to its end; a client that stalls in the middle of it
  // abandons it, and the rotation moves on to the next port, so that a client
  // that keeps stalling waits until the others had their turn. After any other
  // request the next port with a request waiting has its turn (fair service: a
  // busy client cannot keep the server to itself). A stop signal leaves the
  // request at once.
  void serve(int b) {
    begin_logged_request(s, b);
    std::string problem;
    bool stalled = false;
    s.request_wait_reads = 0;
    try {
      if (byte_stream_request(b)) serve_byte_stream(s, b);
      else serve_request(s, b);
    } catch (const LinkStopped&) {
      log_request(s, b, "server stopping");
      return;
    } catch (const LinkStalled&) {
      ++s.link_stalls;
      report_stall(s);
      problem = "client stopped";
      stalled = true;
    } catch (const std::exception& e) {
      // A request that fails in an unforeseen way is dropped; the server goes on.
      report_failure(s, e.what());
      problem = e.what();
    }
    log_request(s, b, problem);
    if (stalled) move_to_next_port();
    else move_to_waiting_port();
    keep_console_current(s);
  }

  // The ports after the current one, in rotation order, are looked at once
  // (without waiting); the first whose client presents a request becomes
  // current, and the port being left keeps the ready pattern on its lines, so
  // that its client's next request shows there too. With none waiting the
  // current port stays, to be polled first as always. Passing the last port
  // here is no wrap of the rotation: requests wait, there is no background sleep.
  void move_to_waiting_port() {
    if (!s.running) return;
    for (int i = 1; i < s.port_count; ++i) {
      const int p = (s.current_port - 1 + i) % s.port_count + 1;
      if (!link_request_waiting(s, p)) continue;
      link_leave_ready(s);
      select_port(s, p);
      return;
    }
  }

  // The port left shows the ready pattern, whatever ended its turn (a stall, a
  // byte given up), so that its client can present again in its next turn.
  void move_to_next_port() {
    if (!link_ready_shown(s)) link_leave_ready(s);
    int next = s.current_port + 1;
    if (next > s.port_count) {
      next = 1;
      announce_first_rotation();
      if (s.background) background_sleep(s);
    }
    select_port(s, next);
  }

  // Without a console, one line tells that every port has been polled.
  void announce_first_rotation() {
    if (rotation_announced || !s.headless) return;
    rotation_announced = true;
    print_text_line(s, " \xfe Polled all " + std::to_string(s.port_count) + " ports; " + message(s, msg_waiting));
  }

  void read_operator_key() {
    if (s.background || !s.platform.keyboard) return;
    if (auto key = s.platform.keyboard->read_key()) act_on_key(s, *key);
  }

  // Steps 3 to 6: idle polls on the current port and the ports after it until a
  // byte arrives. Returns the byte still to be served, or -1 when a byte-stream
  // request was served here or the loop must end.
  int idle_polls() {
    for (;;) {
      if (!keep_going()) return -1;
      const int b = poll();
      if (byte_stream_request(b)) {
        serve(b);
        return -1;
      }
      if (!s.background) {
        draw_port_line(s);
        show_sync_line(s);
      }
      if (b < 0) {
        printer_idle(s);
        move_to_next_port();
      }
      read_operator_key();
      keep_console_current(s);
      if (!s.running) return -1;
      if (b >= 0) return b;
    }
  }

  void run() {
    draw_page(s);
    present_console(s);
    link_show_ready_everywhere(s);
    while (keep_going()) {
      show_status_lines(s);
      int b = poll();
      if (b < 0) b = idle_polls();
      if (b >= 0 && s.running) serve(b);
    }
  }
};

struct WakeContext {
  Server* s;
  bool hot_key = false;
};

// The one key read in background mode: Alt+A brings the console back.
bool wake_on_hot_key(void* context) {
  auto& w = *static_cast<WakeContext*>(context);
  if (stop_requested(*w.s)) return true;
  Keyboard* k = w.s->platform.keyboard;
  if (!k) return false;
  while (auto key = k->read_key()) {
    if (key->extended() && key->scan == scan_alt_a) {
      w.hot_key = true;
      return true;
    }
  }
  return false;
}

// The frame and the panel drawn anew after an operator screen, with the status
// lines of a server waiting for requests (the frame blanks them).
void redraw_console(Server& s) {
  draw_console_frame(s);
  draw_page(s);
  show_waiting_lines(s);
  show_sync_line(s);
}

void come_to_foreground(Server& s) {
  s.background = false;
  s.saved_cursor_row = s.screen.cursor_row;
  s.saved_cursor_column = s.screen.cursor_column;
  s.saved_screen = screen_save(s.screen);
  s.screen_saved = true;
  redraw_console(s);
}

void go_to_background(Server& s) {
  s.background = true;
  if (s.screen_saved) {
    screen_restore(s.screen, s.saved_screen);
    const bool row_ok = s.saved_cursor_row > 0 && s.saved_cursor_row <= screen_rows;
    s.screen.cursor_row = row_ok ? s.saved_cursor_row : 1;
    s.screen.cursor_column = row_ok ? s.saved_cursor_column : 1;
    s.background_notice_pending = false;
  } else {
    s.background_notice_pending = true;
  }
}

void mount_selection_for(Server& s, int port) {
  const int saved = s.current_port;
  s.current_port = port;
  mount_selection_screen(s);
  s.current_port = saved;
  show_waiting_lines(s);
  draw_page(s);
}

// The host directory of the served drive's current directory: where the
// operator's shell starts.
std::filesystem::path shell_directory(Server& s) {
  Dos* dos = s.platform.dos;
  if (!dos) return {};
  return dos->host_path(dos->current_directory()).value_or(std::filesystem::path());
}

void operator_shell(Server& s) {
  const std::string notice = "Type exit to return to ORBIX";
  plain_screen(s);
  screen_line(s, notice);
  // The shell runs on the terminal as plain text, the notice above it.
  if (s.terminal) {
    leave_console_for_text(s);
    print_text_line(s, notice);
  }
  if (s.platform.shell) s.platform.shell->run_shell(shell_directory(s));
  console_needs_full_redraw(s);
  redraw_console(s);
}

// What the entries of the dump count, in the order the drive's extended requests
// count them (entries 1..8); the others stay unused.
const char* const dump_labels[] = {
    "X D  command channel", "X S  sector buffer", "X B  buffer transfer", "X A  port number",
    "X V  version",         "X P  position",      "X R  stream read",     "X W  stream write",
};

void diagnostic_dump(Server& s) {
  plain_screen(s);
  for (int i = 1; i <= 20; ++i) {
    std::string line = "[" + hex_text(s.diagnostic_table_a[i]) + "][" + hex_text(s.diagnostic_table_b[i]) + "]";
    if (i <= static_cast<int>(std::size(dump_labels))) {
      line.resize(std::max<size_t>(line.size() + 1, 22), ' ');
      line += dump_labels[i - 1];
    }
    screen_line(s, line);
  }
  screen_line(s, "");
  screen_line(s, "[requests][ending in an error], in hexadecimal, of each extended drive");
  screen_line(s, "request (\"X\" and its letter) since the start. Any key returns.");
  wait_operator_key(s);
  redraw_console(s);
}

}  // namespace

void show_sync_line(Server& s) {
  show_operation(s, message(s, msg_sync) + " #" + std::to_string(s.current_port));
}

void select_port(Server& s, int p) {
  if (p < 1 || p > max_ports) return;
  ClientState& leaving = s.clients[s.current_port];
  ClientState& c = s.clients[p];
  s.current_data_register = c.data_register;
  s.current_status_register = c.status_register;
  s.current_port = p;
  // The drive first, so that the directory is made current on the client's own drive.
  if (Dos* dos = s.platform.dos) {
    dos->set_current_drive(c.current_drive);
    dos->change_directory(c.current_directory);
  }
  auto& st = s.settings;
  leaving.preferences = preference_flags(st);
  st.address_display = c.preferences[0] != 0;
  st.directory_load = c.preferences[1] != 0;
  st.percentage_display = c.preferences[2] != 0;
}

void act_on_key(Server& s, const Key& key) {
  if (key.extended()) {
    if (key.scan >= scan_f1 && key.scan <= scan_f7) {
      s.display_page = key.scan - scan_f1 + 1;
      draw_page(s);
    }
    return;
  }
  switch (key.ascii) {
    case 'B':
    case 'b': go_to_background(s); break;
    case key_escape: exit_server(s); break;
    case '1':
    case '2':
    case '3':
    case '4': mount_selection_for(s, key.ascii - '0'); break;
    case '!': operator_shell(s); break;
    case '|': diagnostic_dump(s); break;
    default: break;  // every other key is read and ignored
  }
}

void background_sleep(Server& s) {
  Dos& dos = *s.platform.dos;
  if (s.background_notice_pending) {
    plain_screen(s);
    screen_line(s, "Press ALT-A to bring ORBIX to foreground");
    s.background_notice_pending = false;
  }
  present_console(s);
  dos.close_all();
  if (!s.saved_directory.empty()) {
    dos.set_current_drive(s.saved_drive);
    dos.change_directory(s.saved_directory);
  }
  WakeContext wake{&s};
  s.platform.clock->sleep_ticks(s.settings.tsr_delay_ticks, wake_on_hot_key, &wake);
  s.saved_directory = dos.current_directory();
  s.saved_drive = dos.current_drive();
  if (wake.hot_key) come_to_foreground(s);
  dos.reopen_all();
}

void exit_server(Server& s) {
  release_console(s);
  plain_screen(s);
  for (std::string line : farewell_lines) {
    if (line.ends_with("Settings: ")) line += with_host_path(s, settings_file);
    screen_line(s, line);
    print_text_line(s, line);
  }
  if (ParallelPorts* ports = s.platform.ports)
    for (int p = 1; p <= s.port_count && p <= max_ports; ++p) ports->write_data(s.clients[p].data_register, 0);
  s.running = false;
}

void service_loop(Server& s, const ServiceLoopOptions& options) {
  Loop loop{s, options.serve_request ? options.serve_request : orbix::serve_request,
            options.serve_byte_stream ? options.serve_byte_stream : orbix::serve_byte_stream,
            options.max_polls};
  loop.run();
}

}  // namespace orbix
