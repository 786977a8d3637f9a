// The operator console: frame, panel pages, client lines, mount selection, and showing the screen on a terminal.
#pragma once

namespace orbix {

struct Server;

// The whole frame: title, key help and the boxes. Nothing in background mode.
void draw_console_frame(Server& s);
// The lower panel of `display_page`. Nothing in background mode.
void draw_page(Server& s);
// The current client's line of the panel. Nothing in background mode.
void draw_port_line(Server& s);
// The operator picks a mount-list entry for the current client.
void mount_selection_screen(Server& s);

// Shows the screen buffer on the operator's terminal when it changed since it was
// last shown (only when `terminal_console` is set).
void present_console(Server& s);
// The terminal's contents are lost (a shell ran on it): the next presentation
// draws the whole screen.
void console_needs_full_redraw(Server& s);
// Leaves the terminal as a plain text terminal (attributes reset, cleared) and
// stops showing the screen buffer; later plain lines go to standard output.
void release_console(Server& s);

}  // namespace orbix
