// Logon: each port's user and class, the logon dialogue on the client's screen, password logon and log-off.
#pragma once

#include <string>

namespace orbix {

struct Server;

// Every port 1..port_count: user "ANONYMOUS" (message 26), the default class.
void init_logon_state(Server& s);

// The password typed on the client: each key echoed as "-", the delete key
// (0x14) removes the last character, control characters are dropped; RETURN ends
// it. The operator's K ends it at once with the text so far (not trimmed).
// Otherwise, after a tenth of a second, the text trimmed of blanks.
std::string read_password(Server& s);

// "NET:LOGON:" + text: the first user whose password matches takes the port;
// otherwise the port gets the default class and "ANONYMOUS". Sets the status.
void password_logon(Server& s, const std::string& text);
// "NET:LOGOFF": "ANONYMOUS" with the default class; status "00, GOODBYE,00,00".
void logoff(Server& s);

// logon_dialogue (the greeting, the lock release and the prompts) is declared
// with the other request handlers in core/request_handlers.h.

}  // namespace orbix
