// The status pages a client loads by name (system options, network status, user list) and the console's user rows.
#pragma once

#include <string>

namespace orbix {

struct Server;

// The pages themselves (system_options_page, send_network_status_page,
// send_user_list_page) are declared with the request handlers in
// core/request_handlers.h.

// One row of the user list page for a port: its user name (31 characters, upper
// case), the vertical line 0xC2, its class (8 characters). PETSCII.
std::string user_list_row(const Server& s, int port);

// The console's user status line of a port (page 3): "User name: " + the name in
// 34 characters + "    Class: " + the class in 7 characters. Code page 437.
std::string user_status_row(const Server& s, int port);

}  // namespace orbix
