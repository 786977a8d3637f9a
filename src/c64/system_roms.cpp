// Finding and checking the ROM files in the user's ROM directory.
#include "c64/system_roms.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace orbix::c64 {

namespace {

namespace fs = std::filesystem;

bool names_role(const std::string& file, const std::string& role) {
  if (file.size() < role.size()) return false;
  for (size_t i = 0; i < role.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(file[i])) != role[i]) return false;
  if (file.size() == role.size()) return true;
  const char next = file[role.size()];
  return next == '.' || next == '_' || next == '-';
}

std::vector<uint8_t> load_rom(const std::string& dir, const std::string& role, size_t size) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw std::runtime_error("cannot read the ROM directory " + dir + ": " + ec.message());
  std::vector<fs::path> found;
  for (const fs::directory_entry& e : it)
    if (names_role(e.path().filename().string(), role)) found.push_back(e.path());
  if (found.empty())
    throw std::runtime_error("no " + role + " ROM in " + dir + " (looked for a file named " + role + ", or " + role +
                             " followed by '.', '_' or '-', such as " + role + ".rom)");
  if (found.size() > 1) {
    std::sort(found.begin(), found.end());
    throw std::runtime_error("two files in " + dir + " could be the " + role + " ROM: " +
                             found[0].filename().string() + " and " + found[1].filename().string());
  }
  const fs::path& path = found.front();
  if (!fs::is_regular_file(path, ec)) throw std::runtime_error("the " + role + " ROM " + path.string() + " is not a file");
  const uintmax_t actual = fs::file_size(path, ec);
  if (ec || actual != size)
    throw std::runtime_error("the " + role + " ROM " + path.string() + " has " + std::to_string(ec ? 0 : actual) +
                             " bytes; it must have " + std::to_string(size));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() != size) throw std::runtime_error("cannot read the " + role + " ROM " + path.string());
  return data;
}

}  // namespace

SystemRoms load_system_roms(const std::string& dir) {
  SystemRoms r;
  r.kernal = load_rom(dir, "kernal", kernal_rom_size);
  r.basic = load_rom(dir, "basic", basic_rom_size);
  r.chargen = load_rom(dir, "chargen", chargen_rom_size);
  return r;
}

}  // namespace orbix::c64
