// The platform services one server runs on, handed to it as one bundle.
#pragma once

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/screen.h"

namespace orbix {

// Non-owning: whoever creates the server owns the services (main, or a test).
struct Platform {
  Dos* dos = nullptr;
  ParallelPorts* ports = nullptr;
  Clock* clock = nullptr;
  Keyboard* keyboard = nullptr;
  TextOut* text = nullptr;
  Shell* shell = nullptr;
  Printer* printer = nullptr;
};

}  // namespace orbix
