// Bringing the console's screen buffer to the operator's terminal, and waiting for the operator's keys.
#include <chrono>

#include "console/console.h"
#include "console/terminal_renderer.h"
#include "core/server.h"

namespace orbix {

namespace {

constexpr auto frame_interval = std::chrono::milliseconds(40);

bool console_changed(const Server& s) {
  return s.screen.changes != s.presented_changes || renderer_wants_paint(*s.terminal);
}

void present_now(Server& s) {
  s.presented_changes = s.screen.changes;
  if (s.platform.clock) s.presented_at = s.platform.clock->monotonic();
  render_screen(*s.terminal, s.screen);
}

}  // namespace

void present_console(Server& s) {
  if (s.terminal && console_changed(s)) present_now(s);
}

void keep_console_current(Server& s) {
  if (!s.terminal || !console_changed(s)) return;
  if (s.platform.clock && s.platform.clock->monotonic() - s.presented_at < frame_interval) return;
  present_now(s);
}

void console_needs_full_redraw(Server& s) {
  if (s.terminal) renderer_redraw_all(*s.terminal);
  s.presented_changes = UINT64_MAX;
}

void leave_console_for_text(Server& s) {
  if (!s.terminal) return;
  renderer_leave(*s.terminal, true);
  s.presented_changes = UINT64_MAX;
}

bool console_on_terminal(const Server& s) { return s.terminal && !renderer_left(*s.terminal); }

void release_console(Server& s) {
  if (!s.terminal) return;
  renderer_leave(*s.terminal, true);
  s.terminal = nullptr;
}

Key wait_operator_key(Server& s) {
  present_console(s);
  if (!s.platform.keyboard) return ascii_key(key_enter);
  // A stop signal ends the wait within a tenth of a second, as ESC would.
  while (!(s.stop_signal && *s.stop_signal))
    if (auto key = s.platform.keyboard->wait_key_for(std::chrono::milliseconds(100))) return *key;
  return ascii_key(key_escape);
}

}  // namespace orbix
