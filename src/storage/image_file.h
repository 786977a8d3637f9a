// A disk image file read into memory whole and put back crash-safely: a complete new file renamed over the old one.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "storage/image_writer.h"

namespace orbix {

class Dos;

// The PC file number the image file is read and written under.
inline constexpr int image_writer_file_number = 78;

// Reads the image at a DOS path; its kind follows from its size. Nothing when
// it cannot be read or has no image's size.
std::optional<DiskImage> load_disk_image(Dos& dos, const std::string& path);

// Puts the image in place of the file at `path`: the bytes go into a work file
// beside it, onto the disk, and then the work file is renamed over the image,
// so that at every moment the path holds either the old image or the new one.
// write_protect for a read-only image file; disk_full or write_error (the
// image file unchanged) when the host cannot take the bytes.
ImageCode store_disk_image(Dos& dos, const std::string& path, const DiskImage& image);

// Reads the image, runs `operation` on it and, when the operation succeeded,
// stores the result. write_protect (without running the operation) for a
// read-only image file, drive_not_ready when the file holds no image; a failed
// store gives its code and leaves the image file as it was. `changed`, when
// given, is read after the operation: false leaves the image file untouched.
ImageResult change_disk_image(Dos& dos, const std::string& path,
                              const std::function<ImageResult(DiskImage&)>& operation,
                              const bool* changed = nullptr);

// Removes work files a server left behind when it stopped in the middle of a store.
void remove_image_leftovers(Dos& dos);

}  // namespace orbix
