// Zip-Code disk sets: four PC files of compressed 1541 sectors decompressed into a ".D64" image.
#include "storage/zip_code.h"

#include <algorithm>

#include "console/console_lines.h"
#include "core/server.h"
#include "platform/dos.h"
#include "storage/disk_image.h"

namespace orbix {

namespace {

constexpr int set_file_number = 1;
constexpr int target_file_number = 2;
constexpr int last_track = 35;

bool read_byte(ZipReader& r, uint8_t& byte) {
  if (r.dos.read_at(r.file_number, r.position, &byte, 1) != 1) return false;
  ++r.position;
  return true;
}

// The coded bytes of a run-length record, expanded into the buffer; output
// beyond 256 bytes is dropped, and a record that gives fewer leaves zero bytes.
bool expand_run_length(ZipReader& r) {
  uint8_t length = 0, marker = 0;
  if (!read_byte(r, length) || !read_byte(r, marker)) return false;
  r.buffer.fill(0);
  size_t out = 0;
  int left = length;
  while (left > 0) {
    uint8_t b = 0;
    if (!read_byte(r, b)) return false;
    --left;
    if (b != marker) {
      if (out < r.buffer.size()) r.buffer[out] = b;
      ++out;
      continue;
    }
    uint8_t count = 0, value = 0;
    if (left < 2 || !read_byte(r, count) || !read_byte(r, value)) return false;
    left -= 2;
    for (int i = 0; i < count; ++i, ++out)
      if (out < r.buffer.size()) r.buffer[out] = value;
  }
  return true;
}

}  // namespace

int read_zip_sector(ZipReader& r) {
  uint8_t track_byte = 0, sector = 0;
  if (!read_byte(r, track_byte) || !read_byte(r, sector)) return 1;
  // A sector number equal to the count would land in the next track's first sector.
  if ((track_byte & zip_set::track_mask) != r.track || sector >= sectors_per_track(r.track)) return 1;
  r.sector = sector;
  if (track_byte & zip_set::run_length_flag) return expand_run_length(r) ? 0 : 1;
  if (track_byte & zip_set::fill_flag) {
    uint8_t value = 0;
    if (!read_byte(r, value)) return 1;
    r.buffer.fill(value);
    return 0;
  }
  if (r.dos.read_at(r.file_number, r.position, r.buffer.data(), r.buffer.size()) != r.buffer.size()) return 1;
  r.position += r.buffer.size();
  return 0;
}

int decompress_zip_set(Server& s, const std::string& base, const std::string& target) {
  Dos& dos = *s.platform.dos;
  dos.close_file(target_file_number);
  dos.close_file(set_file_number);
  // A set that cannot be decompressed leaves no image behind: a part of one
  // would later list and mount as a volume.
  const auto fail = [&] {
    dos.close_file(set_file_number);
    dos.close_file(target_file_number);
    dos.remove_file(target);
    return 1;
  };
  if (!dos.open_file(target_file_number, target, OpenMode::output)) return fail();
  show_status(s, "Decompressing Volume");
  ZipReader reader{dos, set_file_number};
  uint64_t track_base = 1;
  int set_file = 0;
  for (int t = 1; t <= last_track; ++t) {
    show_operation(s, "Track #" + std::to_string(t));
    const int sectors = sectors_per_track(t);
    if (t == zip_set::first_track[static_cast<size_t>(set_file)]) {
      ++set_file;
      const std::string name = std::to_string(set_file) + "!" + base;
      if (!dos.open_file(set_file_number, name, OpenMode::input)) return fail();
      reader.position = zip_set::first_record_position(set_file);
    }
    show_debug_line(s, "Track" + std::to_string(t));
    reader.track = t;
    for (int i = 0; i < sectors; ++i) {
      if (read_zip_sector(reader) != 0) return fail();
      if (!dos.write_at(target_file_number, track_base + 256 * static_cast<uint64_t>(reader.sector),
                        reader.buffer.data(), reader.buffer.size()))
        return fail();
    }
    track_base += 256 * static_cast<uint64_t>(sectors);
  }
  dos.close_file(set_file_number);
  dos.close_file(target_file_number);
  return 0;
}

}  // namespace orbix
