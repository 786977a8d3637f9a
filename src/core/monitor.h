// The machine-code monitor and the file browser that a client runs by LOAD of "MON" and "BROWSER".
#pragma once

#include <cstdint>
#include <string>

#include "link/client_protocol.h"

namespace orbix {

struct Server;

// A byte of client memory as the monitor's text columns show it: bytes above 127
// as ".", printable ones as they are (a double quote doubled and followed by the
// delete key, so the client leaves quote mode), control codes as a reverse letter.
std::string display_char(uint8_t c);

// The browser's drawing on the client's 40 x 25 screen (rows and columns from 1).
void client_cursor_to(Server& s, int row, int column);
void client_draw_box(Server& s, int left, int top, int right, int bottom, char fill, bool reverse);
// "INIT" or "REDRAW" (compared after upper-casing); any other text does nothing.
void browser_screen(Server& s, const std::string& mode);
// The key the client holds as a one-character text ("\0" for none), or "\KICK"
// when the operator pressed K; the prompt bounds the wait by the input idle limit.
std::string browser_read_key(Server& s, const KeyPrompt& prompt);

}  // namespace orbix
