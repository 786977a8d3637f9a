// Request handlers served with no optional service configured (the channels are in src/drive/channels.cpp).
#include "core/request_handlers.h"

#include "core/server.h"

namespace orbix {

void virtual_memory_read(Server&) {}
void run_monitor(Server&) {}
void run_browser(Server&) {}
void extended_drive_request(Server&, char) {}
void extended_service_request(Server&, char) {}

}  // namespace orbix
