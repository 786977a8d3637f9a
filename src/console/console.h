// The operator console: frame, panel pages, client lines, mount selection, and showing the screen on a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orbix {

struct Server;
struct Key;

// A framed box over columns left .. right - 1 and rows top .. bottom, the title in
// its top edge; with a shadow two columns to the right and one row below.
void draw_box(Server& s, int left, int top, int right, int bottom, const std::string& title, bool shadow);
// The whole frame: title, key help and the four boxes. Nothing in background mode.
void draw_console_frame(Server& s);
// The lower panel of `display_page`. Nothing in background mode.
void draw_page(Server& s);
// The current client's line of the panel. Nothing in background mode.
void draw_port_line(Server& s);
// The cache counts on the performance page (only when there has been a miss).
void show_cache_statistics(Server& s, uint32_t hits, uint32_t misses);
// The file-information cache's hook: its counts as they stand.
void refresh_cache_statistics(Server& s);
// The speed of the last load on the performance page.
void show_load_speed(Server& s);

// The operator picks a mount-list entry for the current client and the mount
// command runs with it.
void mount_selection_screen(Server& s);
// The selection itself: the mount command text ("M" + the entry's mount spec),
// nothing when the operator left with ESC. The frame and panel are drawn again.
std::optional<std::string> choose_mount(Server& s);

// Waits for one key on an operator screen, showing the screen meanwhile. A server
// without a keyboard gets Enter.
Key wait_operator_key(Server& s);

// Shows the screen buffer on the operator's terminal when it changed since it was
// last shown (only when a terminal renderer is attached).
void present_console(Server& s);
// The same for the idle loop and for progress texts: at most once a frame
// (1/25 s), so that a line that changes all the time costs little output.
void keep_console_current(Server& s);
// The terminal's contents are lost: the next presentation draws the whole screen.
void console_needs_full_redraw(Server& s);
// The terminal shows plain text for a while (a shell runs on it): the display is
// left and the terminal cleared; the next presentation draws the whole screen.
void leave_console_for_text(Server& s);
// Whether the console is on the terminal now (plain lines would break into it).
bool console_on_terminal(const Server& s);
// Ends the terminal display (the terminal is a plain text terminal again); later
// plain lines go to standard output.
void release_console(Server& s);

}  // namespace orbix
