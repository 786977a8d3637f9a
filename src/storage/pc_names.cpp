// PC names for new ORB files, generated from Commodore names.
#include "storage/pc_names.h"

#include <cstdio>

#include "core/server.h"

namespace orbix {

namespace {

constexpr int shortening_attempts = 4;
constexpr int last_numbered_name = 32767;

// A name counts as taken when anything of that name is in the directory: a
// file of any size or a subdirectory (a new file must never land on either).
bool name_taken(Server& s, const std::string& pc_name) { return s.platform.dos->exists(pc_name); }

}  // namespace

std::string pc_name_stem(const std::string& commodore_name) {
  size_t first = commodore_name.find_first_not_of(' ');
  size_t last = commodore_name.find_last_not_of(' ');
  std::string stem;
  if (first == std::string::npos) return stem;
  for (size_t i = first; i <= last; ++i) {
    char c = commodore_name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) stem += c;
  }
  if (stem.size() > 8) stem.resize(8);
  return stem;
}

std::string make_pc_name(Server& s, const std::string& commodore_name) {
  std::string stem = pc_name_stem(commodore_name);
  for (int attempt = 0; attempt < shortening_attempts; ++attempt) {
    if (!stem.empty() && !name_taken(s, stem + ".ORB")) return stem + ".ORB";
    if (stem < "AAA") break;
    stem.pop_back();
  }
  for (int n = 0; n <= last_numbered_name; ++n) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", n);
    std::string candidate = std::string(hex) + ".ORB";
    if (!name_taken(s, candidate)) return candidate;
  }
  return "";
}

}  // namespace orbix
