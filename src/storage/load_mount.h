// Mounting by LOAD: a disk image, a Zip-Code set or an archive "loaded" by name.
#pragma once

namespace orbix {

struct Server;

// Mounts what the LOAD names when it names an image ("….D64"), a Zip-Code set
// ("1!…") or an archive with a configured archiver, telling the client on its
// screen; true when the request was such a mount (it then ends).
bool mount_by_load(Server& s);

}  // namespace orbix
