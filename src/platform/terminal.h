// The operator's terminal: raw key input on standard input, handed back for a shell and at the end.
#pragma once

namespace orbix {

// Puts standard input into raw mode (no line editing, no echo; signals stay) when
// it is a terminal. The settings found first are restored by terminal_restore, at
// exit and on the terminating signals.
// Nothing is changed while the server runs in the background of its shell (the
// terminal would stop it); terminal_in_foreground tells when it may use it.
bool terminal_enter_raw();
void terminal_restore();
bool terminal_is_raw();
bool terminal_in_foreground();

// Whoever draws on or reads the terminal (keyboard, console) may register a hook;
// terminal_suspend calls every hook with true (latest first) before the terminal
// is handed over, terminal_resume calls them with false afterwards.
using TerminalHook = void (*)(bool suspend);
void add_terminal_hook(TerminalHook hook);
void remove_terminal_hook(TerminalHook hook);
void terminal_suspend();
void terminal_resume();

// Size changes of the terminal: terminal_watch_resize catches them (SIGWINCH);
// terminal_resize_pending tells whether one came since the last
// terminal_take_resize, which clears it.
void terminal_watch_resize();
bool terminal_resize_pending();
bool terminal_take_resize();

// Whoever shows something on the terminal may name one function that a keyboard
// waiting for a key calls whenever it wakes without one (at least every tenth of
// a second), so that the display follows a resize meanwhile.
using TerminalWaitHook = void (*)();
void set_terminal_wait_hook(TerminalWaitHook hook);
void terminal_run_wait_hook();

}  // namespace orbix
