// Users and security classes: the class scale, the user file reader and the password check.
#include "config/users.h"

#include <crypt.h>
#include <string.h>

#include <array>
#include <memory>

#include "config/text_values.h"
#include "console/console_lines.h"
#include "core/server.h"

namespace orbix {

namespace {

constexpr int user_file_number = 1;
const char* const user_file = "\\ORBIX\\ORBIX.USR";

struct ClassLevel {
  const char* name;
  int level;
};
constexpr ClassLevel class_levels[] = {{"NONE", 0}, {"VISITOR", 1}, {"LOW", 2}, {"HIGH", 4}, {"MASTER", 8}};

// "$id$salt$hash" (the id and salt of the method; hashes of some methods hold more "$").
bool is_crypt_form(const std::string& stored) {
  if (stored.size() < 4 || stored[0] != '$') return false;
  const size_t id_end = stored.find('$', 1);
  return id_end != std::string::npos && id_end > 1 && stored.find('$', id_end + 1) != std::string::npos;
}

// Compares without stopping at the first difference.
bool same_text(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool crypt_matches(const std::string& stored, const std::string& typed) {
  auto data = std::make_unique<crypt_data>();
  const char* hashed = crypt_rn(typed.c_str(), stored.c_str(), data.get(), static_cast<int>(sizeof(crypt_data)));
  const bool match = hashed != nullptr && hashed[0] != '*' && same_text(stored, hashed);
  explicit_bzero(data.get(), sizeof(crypt_data));
  return match;
}

// A line cut at its first and second ":" (no trimming, no change of case).
bool parse_user_line(const std::string& line, UserRecord& record) {
  const size_t first = line.find(':');
  if (first == std::string::npos) return false;
  record = UserRecord{};
  record.name = line.substr(0, first);
  const std::string rest = line.substr(first + 1);
  const size_t second = rest.find(':');
  if (second != std::string::npos) {
    record.password = rest.substr(0, second);
    record.class_name = rest.substr(second + 1);
  }
  return true;
}

}  // namespace

int user_class_level(std::string_view class_text) {
  const std::string upper = upper_case(class_text);
  for (const auto& c : class_levels)
    if (upper == c.name) return c.level;
  return 0;
}

void load_user_file(Server& s) {
  s.user_table.clear();
  Dos* dos = s.platform.dos;
  if (!dos || !dos->exists(user_file) || dos->is_directory(user_file)) return;
  dos->change_directory("\\ORBIX");
  if (!dos->open_file(user_file_number, user_file, OpenMode::input)) return;
  std::string line;
  bool warned = false;
  while (dos->read_line(user_file_number, line)) {
    if (!line.empty() && line[0] == '#') continue;
    UserRecord record;
    if (!parse_user_line(line, record)) continue;
    if (static_cast<int>(s.user_table.size()) >= max_users) {
      if (!warned) print_text_line(s, " ! Only 100 users can be defined, ignoring some.");
      warned = true;
      continue;
    }
    s.user_table.push_back(std::move(record));
  }
  dos->close_file(user_file_number);
}

bool password_matches(const std::string& stored, const std::string& typed) {
  if (stored.empty()) return false;
  if (is_crypt_form(stored)) return crypt_matches(stored, typed);
  return same_text(stored, typed);
}

int find_user(const Server& s, const std::string* name, const std::string& typed) {
  const std::string wanted = name ? upper_case(*name) : std::string{};
  for (size_t i = 0; i < s.user_table.size(); ++i) {
    const UserRecord& u = s.user_table[i];
    if (name && upper_case(u.name) != wanted) continue;
    if (password_matches(u.password, typed)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace orbix
