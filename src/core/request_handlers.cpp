// Request handlers served with no optional service configured (the channels are in src/drive/channels.cpp).
#include "core/request_handlers.h"

#include "core/server.h"
#include "drive/extended_drive.h"

namespace orbix {

void extended_drive_request(Server& s, char letter) { serve_extended_drive(s, letter); }

}  // namespace orbix
