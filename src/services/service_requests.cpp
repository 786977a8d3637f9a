// The entry points of the printer, virtual-memory and record-transfer services for the dispatcher.
#include "core/request_handlers.h"
#include "services/printer_service.h"
#include "services/record_transfer.h"
#include "services/virtual_memory.h"

namespace orbix {

void virtual_memory_read(Server& s) { record_transfer_read(s); }
void virtual_memory_write(Server& s) { record_transfer_write(s); }

void extended_service_request(Server& s, char letter) {
  switch (letter) {
    case 'L': virtual_memory_request(s); break;
    case 'O': printer_request(s); break;
    case 'o': print_job_request(s); break;
    default: break;
  }
}

}  // namespace orbix
