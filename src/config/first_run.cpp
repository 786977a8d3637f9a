// First run: C:\ORBIX created from the shipped defaults, and the blank disk image the server writes itself.
#include "config/first_run.h"

#include <bit>
#include <fstream>
#include <iterator>

#include "config/text_values.h"
#include "console/console_lines.h"
#include "core/server.h"

namespace orbix {

namespace {

// --- The 1541 image layout: 35 tracks of 21, 19, 18 or 17 sectors of 256 bytes,
// stored track after track. Track 18 holds the BAM (sector 0) and the directory
// (from sector 1).
constexpr int d64_tracks = 35;
constexpr int sector_bytes = 256;
constexpr int directory_track = 18;

constexpr int sectors_on_track(int track) {
  return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

constexpr size_t sector_offset(int track, int sector) {
  size_t blocks = 0;
  for (int t = 1; t < track; ++t) blocks += static_cast<size_t>(sectors_on_track(t));
  return (blocks + static_cast<size_t>(sector)) * sector_bytes;
}

constexpr size_t d64_image_bytes = sector_offset(d64_tracks + 1, 0);
static_assert(d64_image_bytes == 174848);

// The BAM sector.
namespace bam {
constexpr size_t first_directory_track = 0x00;  // link to the first directory sector
constexpr size_t first_directory_sector = 0x01;
constexpr size_t dos_version = 0x02;            // 'A'
constexpr size_t track_entries = 0x04;          // 4 bytes a track: free count, 3 bitmap bytes
constexpr size_t disk_name = 0x90;              // 16 characters, padded with 0xA0
constexpr size_t disk_name_length = 16;
constexpr size_t disk_id = 0xA2;                // 2 characters
constexpr size_t dos_type = 0xA5;               // "2A"
constexpr uint8_t padding = 0xA0;
}  // namespace bam

// A directory sector: link (0 = last sector, 0xFF = all of it used), 8 entries.
constexpr size_t directory_link_track = 0x00;
constexpr size_t directory_link_sector = 0x01;
// --- end of the layout.

constexpr int text_file_number = 1;

bool write_dos_file(Dos& dos, const std::string& path, const std::string& bytes) {
  if (!dos.open_file(text_file_number, path, OpenMode::output)) return false;
  const bool ok = dos.write(text_file_number, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  dos.close_file(text_file_number);
  return ok;
}

// The DOS path of a file in C:\ORBIX.
std::string start_directory_file(std::string_view name) {
  return std::string(start_directory) + "\\" + std::string(name);
}

std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Copies the top-level files of the data directory; false when nothing was copied.
bool copy_shipped_files(Server& s, const std::filesystem::path& from) {
  bool copied = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(from, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = upper_case(entry.path().filename().string());
    if (!in.bad() && write_dos_file(*s.platform.dos, start_directory_file(name), bytes)) copied = true;
  }
  return copied;
}

void write_embedded_files(Server& s) {
  for (const auto& f : embedded_default_files())
    write_dos_file(*s.platform.dos, start_directory_file(f.name), with_crlf(f.text));
}

bool write_default_image(Server& s) {
  const auto image = blank_d64_image("ORBIX", "OX");
  return write_dos_file(*s.platform.dos, start_directory_file("DEFAULT.D64"),
                        std::string(image.begin(), image.end()));
}

}  // namespace

std::vector<uint8_t> blank_d64_image(std::string_view disk_name, std::string_view disk_id) {
  std::vector<uint8_t> image(d64_image_bytes, 0);
  uint8_t* b = image.data() + sector_offset(directory_track, 0);
  b[bam::first_directory_track] = directory_track;
  b[bam::first_directory_sector] = 1;
  b[bam::dos_version] = 'A';
  for (int t = 1; t <= d64_tracks; ++t) {
    const int sectors = sectors_on_track(t);
    uint32_t free_map = (1u << sectors) - 1;
    if (t == directory_track) free_map &= ~0x3u;  // BAM and first directory sector
    uint8_t* e = b + bam::track_entries + 4 * static_cast<size_t>(t - 1);
    e[0] = static_cast<uint8_t>(std::popcount(free_map));
    e[1] = static_cast<uint8_t>(free_map);
    e[2] = static_cast<uint8_t>(free_map >> 8);
    e[3] = static_cast<uint8_t>(free_map >> 16);
  }
  for (size_t i = bam::disk_name; i <= 0xAA; ++i) b[i] = bam::padding;
  for (size_t i = 0; i < disk_name.size() && i < bam::disk_name_length; ++i)
    b[bam::disk_name + i] = static_cast<uint8_t>(disk_name[i]);
  for (size_t i = 0; i < 2; ++i)
    b[bam::disk_id + i] = static_cast<uint8_t>(i < disk_id.size() ? disk_id[i] : '0');
  b[bam::dos_type] = '2';
  b[bam::dos_type + 1] = 'A';
  uint8_t* d = image.data() + sector_offset(directory_track, 1);
  d[directory_link_track] = 0;
  d[directory_link_sector] = 0xFF;
  return image;
}

std::optional<std::filesystem::path> shipped_data_directory() {
  // The installed data directory lies at a fixed place beside the program
  // (bin/../share/orbix), wherever the package was installed or unpacked.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::filesystem::path> candidates;
  if (!ec) candidates.push_back(program.parent_path() / ORBIX_DATA_FROM_PROGRAM);
  candidates.push_back(ORBIX_DATA_DIR);
  for (const auto& dir : candidates)
    if (std::filesystem::is_regular_file(dir / "ORBIX.MDF", ec)) return dir.lexically_normal();
  return std::nullopt;
}

bool prepare_start_directory(Server& s) {
  Dos& dos = *s.platform.dos;
  const std::string orbix = start_directory;
  if (!dos.is_directory(orbix)) {
    if (!dos.make_directory(orbix)) return false;
    const auto data = shipped_data_directory();
    if (!data || !copy_shipped_files(s, *data)) write_embedded_files(s);
    dos.make_directory(orbix + "\\TEMP");
    dos.make_directory(orbix + "\\D64");
    print_text_line(s, " \xfe First run: " + orbix + " created with the default settings");
  }
  if (!dos.exists(orbix + "\\DEFAULT.D64")) write_default_image(s);
  return dos.set_current_drive(2) && dos.change_directory(orbix);
}

}  // namespace orbix
