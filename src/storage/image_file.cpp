// A disk image file read into memory whole and put back through a work file renamed over it.
#include "storage/image_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/dos_path.h"

namespace orbix {

namespace {

constexpr const char* work_prefix = ".orbix-image-";

std::string work_name() { return work_prefix + std::to_string(::getpid()) + ".tmp"; }

// Makes a directory current for the work file and puts the current drive and
// that drive's directory back afterwards.
struct DirectoryVisit {
  Dos& dos;
  int old_drive;
  int drive;
  std::string old_directory;
  DirectoryVisit(Dos& d, int target_drive)
      : dos(d), old_drive(d.current_drive()), drive(target_drive), old_directory(d.current_directory(target_drive)) {}
  ~DirectoryVisit() {
    dos.change_directory(std::string(1, static_cast<char>('A' + drive)) + ":" + old_directory);
    dos.set_current_drive(old_drive);
  }
};

ImageCode host_failure(Dos& dos) {
  const int e = dos.last_error();
  return e == ENOSPC || e == EDQUOT || e == EFBIG ? ImageCode::disk_full : ImageCode::write_error;
}

}  // namespace

std::optional<DiskImage> load_disk_image(Dos& dos, const std::string& path) {
  dos.close_file(image_writer_file_number);
  if (!dos.open_file(image_writer_file_number, path, OpenMode::existing)) return std::nullopt;
  const int64_t size = dos.file_size(image_writer_file_number);
  std::optional<DiskImage> image;
  if (const auto kind = size > 0 ? image_kind_of_size(static_cast<size_t>(size)) : std::nullopt) {
    DiskImage read;
    read.kind = *kind;
    read.bytes.resize(static_cast<size_t>(size));
    if (dos.read_at(image_writer_file_number, 1, read.bytes.data(), read.bytes.size()) == read.bytes.size())
      image = std::move(read);
  }
  dos.close_file(image_writer_file_number);
  return image;
}

ImageCode store_disk_image(Dos& dos, const std::string& path, const DiskImage& image) {
  const auto attributes = dos.get_attributes(path);
  if (!attributes) return ImageCode::write_error;
  if (*attributes & attr_read_only) return ImageCode::write_protect;
  const auto parts = parse_dos_path(dos.full_path(path), dos.current_drive());
  if (!parts || parts->components.empty()) return ImageCode::write_error;
  std::vector<std::string> directory = parts->components;
  const std::string name = directory.back();
  directory.pop_back();

  DirectoryVisit visit(dos, parts->drive);
  const std::string drive_letter = std::string(1, static_cast<char>('A' + parts->drive)) + ":";
  if (!dos.set_current_drive(parts->drive) || !dos.change_directory(drive_letter + join_dos_components(directory)))
    return ImageCode::write_error;
  const std::string work = work_name();
  if (!dos.open_work_file(image_writer_file_number, work)) return host_failure(dos);
  bool written = dos.write_at(image_writer_file_number, 1, image.bytes.data(), image.bytes.size()) &&
                 dos.flush_file(image_writer_file_number);
  const ImageCode failure = written ? ImageCode::ok : host_failure(dos);
  dos.close_file(image_writer_file_number);
  if (written && !dos.place_work_file(work, name)) {
    dos.remove_work_file(work);
    return host_failure(dos);
  }
  if (!written) dos.remove_work_file(work);
  return failure;
}

ImageResult change_disk_image(Dos& dos, const std::string& path,
                              const std::function<ImageResult(DiskImage&)>& operation, const bool* changed) {
  ImageResult result;
  const auto attributes = dos.get_attributes(path);
  if (attributes && (*attributes & attr_read_only)) {
    result.code = ImageCode::write_protect;
    return result;
  }
  std::optional<DiskImage> image = load_disk_image(dos, path);
  if (!image) {
    result.code = ImageCode::drive_not_ready;
    return result;
  }
  result = operation(*image);
  if (!result.ok() || (changed && !*changed)) return result;
  if (const ImageCode stored = store_disk_image(dos, path, *image); stored != ImageCode::ok) {
    result = ImageResult{};
    result.code = stored;
  }
  return result;
}

void remove_image_leftovers(Dos& dos) { dos.remove_stale_work_files(work_prefix); }

}  // namespace orbix
