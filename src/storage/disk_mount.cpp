// The MOUNT command of the command channel: "M0".."M8" + image name and "ML" + mount-list entry.
#include "storage/disk_mount.h"

#include "core/server.h"
#include "drive/status_messages.h"

namespace orbix {

// Not built yet: answers as an unknown command does.
void mount_command(Server& s, const std::string& command) {
  (void)command;
  set_status_syntax(s);
}

// Not built yet: the table stays empty.
void bind_quick_mount_list(Server& s) { (void)s; }

}  // namespace orbix
