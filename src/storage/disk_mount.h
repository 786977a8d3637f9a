// The MOUNT command of the command channel: "M0".."M8" + image name and "ML" + mount-list entry.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orbix {

struct Server;

void mount_command(Server& s, const std::string& command);

// Builds the quick mount table and its header block from the settings' mount list.
void bind_quick_mount_list(Server& s);

// --- shared with the mount by LOAD ---

// The image work directory ("D64 PATH") as a full DOS path ending in "\"; "" when
// none is configured.
std::string work_directory(Server& s);
// Deletes, one at a time, every file of the work directory whose name `doomed`
// accepts (the name is shown on row 2 in DEBUG MODE). A delete that fails is
// not tried again.
void delete_work_files(Server& s, const std::string& work, const std::function<bool(const std::string&)>& doomed);
// The names of the work directory's files.
std::vector<std::string> work_file_names(Server& s, const std::string& work);
// Drops a work directory file from the file-information cache.
void forget_work_file(Server& s, const std::string& work, const std::string& name);
// Whether the configured work directory exists (a mount that cannot write its
// files there fails).
bool work_directory_ready(Server& s, const std::string& work);
// Mounts an archive: empties the work directory (but for the archive itself),
// unpacks the archive there, tells the cache of every file it brought, and makes
// the work directory current.
void bring_in_archive(Server& s, const std::string& archive, const std::string& work);
// Whether a name ends with `tail`, case-blind.
bool name_ends_with(const std::string& name, std::string_view tail);
// Deletes the images left in the work directory (a decompressed Zip-Code set),
// but never `mounted`, the image just mounted (full DOS path) when it lies there.
void delete_work_images(Server& s, const std::string& work, const std::string& mounted);
// Makes the work directory the client's current directory and drive; the
// partition name is cleared.
void enter_work_directory(Server& s, const std::string& work);
// The mounted image becomes the client's sector image, opened (never created) as
// its sector file. A Zip-Code set gives no sector access (its image is gone).
void attach_sector_image(Server& s, const std::string& image_path, bool force_write_protect, bool zip_set);
// A failed mount: the record names DEFAULT.D64 again, write-protected with no
// drive model, and the sector file is DEFAULT.D64 again.
void reset_mount_record(Server& s);

}  // namespace orbix
