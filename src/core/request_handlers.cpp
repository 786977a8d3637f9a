// Request handlers served with no optional service configured (the channels are in src/drive/channels.cpp).
#include "core/request_handlers.h"

#include "core/server.h"
#include "drive/extended_drive.h"

namespace orbix {

void virtual_memory_read(Server&) {}
void extended_drive_request(Server& s, char letter) { serve_extended_drive(s, letter); }
void extended_service_request(Server&, char) {}

}  // namespace orbix
