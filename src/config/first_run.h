// First run: C:\ORBIX created from the shipped defaults, and the blank disk image the server writes itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbix {

struct Server;

inline constexpr const char* start_directory = "C:\\ORBIX";

// Makes C:\ORBIX the current directory. When drive C: has no \ORBIX, creates it
// with the shipped defaults (ORBIX.MDF, ORBIX.INI, ORBIX.USR and the other files
// of the data directory), its TEMP and D64 work folders and DEFAULT.D64; a missing
// DEFAULT.D64 is written at every start. False when C:\ORBIX cannot be made current.
bool prepare_start_directory(Server& s);

// The directory the shipped defaults are read from: the installed data directory
// beside the running program (bin/../share/orbix), else the source tree's data
// directory; nothing when neither holds ORBIX.MDF.
std::optional<std::filesystem::path> shipped_data_directory();

// The small text defaults built into the program (name, text with LF line ends),
// the same as the data directory's files of that name.
struct EmbeddedFile {
  const char* name;
  std::string_view text;
};
const std::vector<EmbeddedFile>& embedded_default_files();

// A blank formatted 1541 image (35 tracks, 174848 bytes): the BAM with every
// sector free except the directory track's first two, the disk name and id, and
// an empty directory sector.
std::vector<uint8_t> blank_d64_image(std::string_view disk_name, std::string_view disk_id);

}  // namespace orbix
