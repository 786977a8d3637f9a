// The shared printer: its lock commands, single bytes and print jobs of the clients.
#include "services/printer_service.h"

#include <chrono>

#include "console/console_lines.h"
#include "core/request_log.h"
#include "core/server.h"
#include "link/link.h"
#include "services/locks.h"

namespace orbix {

namespace {

constexpr int spool_file_number = 76;
constexpr uint8_t refused = 0xFF;
// Single bytes with no more than this pause between them belong to one job.
constexpr std::chrono::seconds job_pause{2};

void reply(Server& s, uint8_t first) {
  link_send_byte(s, first);
  link_send_byte(s, 0);
}

void report_printer_failure(Server& s) {
  if (s.printer_failure_reported) return;
  s.printer_failure_reported = true;
  const std::string where = s.settings.printer_number >= 0
                                ? "LPT" + std::to_string(s.settings.printer_number + 1)
                                : (s.settings.printer_device.empty() ? std::string("(no spool file)")
                                                                     : s.settings.printer_device);
  print_text_line(s, " ! Printer " + where + " cannot be used; the bytes are dropped.");
}

void end_job(Server& s) {
  if (s.settings.printer_number >= 0 && s.platform.printer)
    s.platform.printer->end_job(s.settings.printer_number + 1);
  s.printer_job_open = false;
  s.printer_failure_reported = false;
}

}  // namespace

void print_bytes(Server& s, const std::string& bytes) {
  if (bytes.empty()) return;
  bool ok = true;
  if (s.settings.printer_number >= 0 && s.settings.printer_number <= 3) {
    const int lpt = s.settings.printer_number + 1;
    for (char b : bytes)
      if (!s.platform.printer || !s.platform.printer->print_char(lpt, static_cast<uint8_t>(b))) ok = false;
  } else {
    Dos& dos = *s.platform.dos;
    ok = !s.settings.printer_device.empty() &&
         dos.open_file(spool_file_number, s.settings.printer_device, OpenMode::append) &&
         dos.write(spool_file_number, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    dos.close_file(spool_file_number);
  }
  if (!ok) report_printer_failure(s);
}

void printer_request(Server& s) {
  const uint8_t sub = link_receive_byte(s);
  const int port = s.current_port;
  switch (sub) {
    case 'L':
      if (!lock_free_for(s.printer_lock_owner, port)) return reply(s, refused);
      s.printer_lock_owner = port;
      return reply(s, 0);
    case 'U':
      if (s.printer_lock_owner != port) return reply(s, refused);
      s.printer_lock_owner = 0;
      return reply(s, 0);
    case 'P': {
      if (s.printer_lock_owner != port) return reply(s, refused);
      link_send_byte(s, 0);
      const uint8_t data = link_receive_byte(s);
      link_receive_byte(s);
      print_bytes(s, std::string(1, static_cast<char>(data)));
      s.printer_job_open = true;
      s.printer_last_byte = s.platform.clock->monotonic();
      return;
    }
    default: return reply(s, refused);  // an unknown sub-letter is refused
  }
}

void print_job_request(Server& s) {
  if (s.printer_lock_owner != s.current_port) return reply(s, refused);
  link_send_byte(s, 0);
  show_status(s, "Processing Print job");
  const int low = link_receive_byte(s);
  const int count = low + 256 * link_receive_byte(s);
  std::string bytes;
  bytes.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(link_receive_byte(s)));
  link_receive_byte(s);
  if (s.printer_job_open) end_job(s);
  print_bytes(s, bytes);
  end_job(s);
}

void printer_idle(Server& s) {
  if (s.printer_job_open && s.platform.clock->monotonic() - s.printer_last_byte >= job_pause) end_job(s);
  if (!s.platform.printer) return;
  for (const std::string& report : s.platform.printer->finished_jobs()) {
    log_event(s, "PRINTER " + report);
    print_text_line(s, " ! " + report);
  }
}

}  // namespace orbix
