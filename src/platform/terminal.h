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

}  // namespace orbix
