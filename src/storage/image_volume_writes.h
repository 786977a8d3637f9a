// Writing into the mounted disk image: what a client changes among the work directory's converted files goes into the image, and the files are converted again.
#pragma once

#include <string>

namespace orbix {

struct Server;

// What a change at `path` (a file's full DOS path, or a directory's ending in
// "\") is for the current client: outside its mounted volume; a change of its
// mounted D64/D71/D81 image; or refused, because the image is write-protected
// (a read-only file, mount option 4), the client is a visitor, or the volume is
// a Zip-Code set or an archive (or no longer the one converted there).
enum class VolumeWrite { elsewhere, into_image, refused };
VolumeWrite volume_write(Server& s, const std::string& path);

// Remembers that the work directory's files were just converted from the image
// at `image_path`, and what the image held then.
void note_volume_image(Server& s, const std::string& image_path);

// The client's current directory as a full DOS path ending in "\".
std::string client_directory_path(Server& s);

// True (status "26, WRITE PROTECT ON,00,00") when a change at `path` is refused.
bool refuse_volume_write(Server& s, const std::string& path);

// After a SAVE, a CLOSE or a command changed files at `path`: when that is the
// mounted image's work directory, every difference between its converted files
// and the image is written into the image (scratched, renamed, locked, new and
// rewritten files), the image is stored crash-safely, and the work directory is
// converted again from the image, for every client that has it mounted. False
// with the status set when the image cannot take the change ("72, DISK FULL"
// and the like); the image is then unchanged and so are the converted files.
bool write_volume_changes(Server& s, const std::string& path);

// After a block write into the client's mounted image: when the work directory
// holds that image's files, they are converted again, so that a later
// write-back does not put the old bytes back.
void volume_image_written(Server& s);

// "N" and "V" on a mounted image: true when the command was for the image (the
// status tells how it went), false when it is not the client's to answer here.
bool volume_image_command(Server& s, const std::string& command);

}  // namespace orbix
