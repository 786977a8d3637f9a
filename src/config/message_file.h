// The language file behind the message table: its name by country and the country names shown.
#pragma once

#include <string>

namespace orbix {

struct Server;

// "United States", ... for a country code; "Country #" + code for others.
std::string country_name(int code);
// "ORBIXMSG." + the country code (at most its first three digits). Prints
// " \xfe Attempting to read messages for " + country the first time only.
std::string message_file_name(Server& s);
// Copies the built-in English texts into the table.
void load_builtin_messages(Server& s);

}  // namespace orbix
