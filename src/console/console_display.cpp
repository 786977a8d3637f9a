// Bringing the console's screen buffer to the operator's terminal, and waiting for the operator's keys.
#include "console/console.h"
#include "console/terminal_renderer.h"
#include "core/server.h"

namespace orbix {

void present_console(Server& s) {
  if (!s.terminal) return;
  if (s.screen.changes == s.presented_changes && !renderer_wants_paint(*s.terminal)) return;
  s.presented_changes = s.screen.changes;
  render_screen(*s.terminal, s.screen);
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

void release_console(Server& s) {
  if (!s.terminal) return;
  renderer_leave(*s.terminal, true);
  s.terminal = nullptr;
}

Key wait_operator_key(Server& s) {
  present_console(s);
  return s.platform.keyboard ? s.platform.keyboard->wait_key() : ascii_key(key_enter);
}

}  // namespace orbix
