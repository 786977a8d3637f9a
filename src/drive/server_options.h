// The option command "O" (display, loading and logon options, "WR") and the time command "TD".
#pragma once

#include <string>

namespace orbix {

struct Server;

// "O" + two-character codes, processed left to right.
void options_command(Server& s, const std::string& codes);
// "TD": "00," + HH:MM:SS + " " + MM-DD-YYYY + ",00,00" from the PC clock.
void time_and_date(Server& s);

}  // namespace orbix
