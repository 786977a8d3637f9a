// The one gate between a client-supplied name and a host file: confinement, class, lock and server-file rules.
#pragma once

#include <string>

#include "drive/status_messages.h"

namespace orbix {

struct Server;

// What a request wants to do with the host file a name leads to.
enum class GateUse {
  read,              // LOAD, OPEN for reading, copy source, mount of an image for reading
  write,             // SAVE, "@" replace, OPEN for writing, copy target, rename, lock, scratch
  make_directory,    // MD
  remove_directory,  // RD
  attach_image,      // an image joined to the mount list through virtual memory
};

struct GateAnswer {
  bool allowed = false;
  Status status = Status::ok;  // the client's status when refused
  std::string pc_path;         // the full DOS path reached ("C:\DIR\NAME")
};

// The gate. The name is resolved as the DOS layer opens it (inside the drive
// roots, links followed only while they stay inside); then, for a user below
// MASTER: the server's own files (by the name given and by the name of the host
// file finally reached, whatever link led there) are neither read nor changed,
// nothing in the server's own directory is changed, VISITOR and NONE change
// nothing, a locked or read-only file is not changed and a file of a higher
// class is neither read nor changed.
GateAnswer pass_gate(Server& s, const std::string& pc_name, GateUse use);

// The server-file parts of the gate, for the command paths that make the other
// checks themselves. True when the current user (below MASTER) may not read,
// resp. change, the host file the name leads to.
bool is_server_file_for_reading(Server& s, const std::string& pc_name);
bool is_server_file_for_writing(Server& s, const std::string& pc_name);

// Whether the host file a name leads to is one of the server's own files (any
// name beginning "ORBIX", given or finally reached, or a second name of one),
// for a user below MASTER. For paths the server itself keeps (a mount list
// entry), where the server-directory rule does not apply.
bool reaches_server_file(Server& s, const std::string& pc_name);

// Whether the host file a name leads to lies in the server's own directory
// (where its user file, configuration and default images live).
bool inside_server_directory(Server& s, const std::string& pc_name);

// Whether a text from a client may be stored as a value of a configuration or
// user file: it holds no CR, LF or 0x00 (each would end or cut the line).
bool is_storable_value(const std::string& text);

}  // namespace orbix
