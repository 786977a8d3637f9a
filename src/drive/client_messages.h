// Messages between clients: the message pipeline ("IPPS", "IPPR", "IPPF", "IPPC") and "TALK".
#pragma once

#include <string>

namespace orbix {

struct Server;

// "IPPS" + target ("B" for every client, or a client digit) + text: "@" +
// sender digit + target character + text goes into each target's pipeline.
void pipeline_send(Server& s, const std::string& command);
// "IPPR": the most recent message of the client's own pipeline becomes its status.
void pipeline_read(Server& s);
// "IPPF" / "IPPC": the client's pipeline is emptied.
void pipeline_flush(Server& s);
// "TALK" + client digit + text: the text becomes that client's status.
void talk_to_client(Server& s, const std::string& command);

}  // namespace orbix
