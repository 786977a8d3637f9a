// The MOUNT command of the command channel: "M0".."M8" + image name and "ML" + mount-list entry.
#pragma once

#include <string>

namespace orbix {

struct Server;

void mount_command(Server& s, const std::string& command);

// Builds the quick mount table and its header block from the settings' mount list.
void bind_quick_mount_list(Server& s);

}  // namespace orbix
