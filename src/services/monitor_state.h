// What the machine-code monitor keeps from one run to the next: the current address, the continuation flag, the bookmarks.
#pragma once

#include <cstdint>

#include "services/bookmarks.h"

namespace orbix {

struct MonitorState {
  uint16_t monitor_address = 0;  // the address the translators read or write next
  bool continuation = false;     // set after an assembled line: the next prompt offers monitor_address
  BookmarkTable bookmarks;
};

}  // namespace orbix
