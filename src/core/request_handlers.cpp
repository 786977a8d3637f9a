// Request handlers served with no optional service configured (the channels are in src/drive/channels.cpp).
#include "core/request_handlers.h"

#include "core/server.h"
#include "drive/extended_drive.h"

namespace orbix {

void virtual_memory_read(Server& s) { answer_not_built(s); }
void virtual_memory_write(Server& s) { answer_not_built(s); }
void extended_drive_request(Server& s, char letter) { serve_extended_drive(s, letter); }
void extended_service_request(Server& s, char) { answer_unknown_extended(s); }

}  // namespace orbix
