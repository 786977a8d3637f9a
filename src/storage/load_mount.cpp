// Mounting by LOAD: a disk image, a Zip-Code set or an archive "loaded" by name.
#include "storage/load_mount.h"

#include "config/text_values.h"
#include "link/client_protocol.h"
#include "core/server.h"
#include "drive/status_messages.h"
#include "platform/dos.h"
#include "storage/archivers.h"
#include "storage/disk_image.h"
#include "storage/disk_mount.h"
#include "storage/zip_code.h"

namespace orbix {

namespace {

constexpr const char* no_work_directory_text = "\rMUST SPECIFY 'D64 TEMP' IN ORBIX.INI\r";

// The LOAD compares the name as typed, exactly.
bool ends_with_d64(const std::string& name) { return name.size() >= 4 && name.compare(name.size() - 4, 4, ".D64") == 0; }

// A mount that cannot convert: the client's LOAD fails and the status says so.
void refuse_mount(Server& s) {
  s.request.client_error = 4;
  set_status(s, Status::mount_failed_62_00);
}

// An image or a Zip-Code set: converted into the work directory, which becomes current.
void mount_image_by_load(Server& s, bool zip_set) {
  RequestValues& r = s.request;
  Dos& dos = *s.platform.dos;
  const std::string work = work_directory(s);
  // Checked before anything is written: without it the set would be decompressed
  // into the current directory.
  if (work.empty()) {
    client_print(s, no_work_directory_text);
    return;
  }
  if (!work_directory_ready(s, work)) return refuse_mount(s);
  // The file the search found, not the typed pattern.
  const std::string found = dos.full_path(r.resolved_name);
  std::string image = found;
  if (zip_set) {
    client_print(s, "\rDECOMPRESSING VOLUME");
    image = work + std::string(zip_set::decompressed_image);
    if (decompress_zip_set(s, r.resolved_name.substr(2), image) != 0) {
      client_print(s, "\rZIP CODE FILE ERROR!");
      r.client_error = 0;
      return;
    }
  }
  // A file that is no image of its kind leaves the mounted volume as it was.
  if (!image_file_layout(s, image)) return refuse_mount(s);
  client_print(s, "\rMOUNTING VOLUME\r");
  delete_work_files(s, work, [](const std::string& file) { return !name_ends_with(file, ".D64"); });
  if (!mount_image_volume(s, image, work)) return refuse_mount(s);
  enter_work_directory(s, work);
  delete_work_images(s, work, found);
  attach_sector_image(s, found, false, zip_set);
  client_print(s, "VOLUME MOUNTED\r");
}

// True when an archiver serves the found file's extension (and the archive was mounted).
bool mount_archive_by_load(Server& s) {
  RequestValues& r = s.request;
  if (find_archiver(s, archive_extension(r.resolved_name)) == nullptr) return false;
  const std::string work = work_directory(s);
  if (work.empty()) {
    client_print(s, no_work_directory_text);
    return true;
  }
  if (!work_directory_ready(s, work)) {
    refuse_mount(s);
    return true;
  }
  client_print(s, "\rMOUNTING ARCHIVE\r");
  bring_in_archive(s, s.platform.dos->full_path(r.resolved_name), work);
  return true;
}

}  // namespace

bool mount_by_load(Server& s) {
  const std::string& name = s.request.request_name;
  const bool zip_set = name.rfind(zip_set::first_file_prefix, 0) == 0;
  if (zip_set || ends_with_d64(name)) {
    mount_image_by_load(s, zip_set);
    return true;
  }
  return mount_archive_by_load(s);
}

}  // namespace orbix
