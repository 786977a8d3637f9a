// Who may read and write which PC files: class levels, the server's own files, locked and classed files.
#include "storage/access_rules.h"

#include "config/text_values.h"
#include "config/users.h"
#include "core/server.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr int replace_check_file = 1;

}  // namespace

bool is_server_file_for_reading(const std::string& pc_name) {
  return final_name(pc_name).rfind("ORBIX.", 0) == 0;
}

bool is_server_file_for_writing(const std::string& pc_name) {
  return final_name(pc_name).rfind("ORBIX", 0) == 0;
}

// Only the file name itself counts: what follows the last "\\", "/" or drive ":".
std::string final_name(const std::string& pc_name) {
  const size_t cut = pc_name.find_last_of("\\/:");
  return upper_case(cut == std::string::npos ? pc_name : pc_name.substr(cut + 1));
}

bool is_plain_pc_name(const std::string& pc_name) {
  if (pc_name.empty() || pc_name == "." || pc_name == "..") return false;
  return pc_name.find_first_of(":\\/") == std::string::npos;
}

ReplaceProtection replace_protection(Server& s, const std::string& pc_name) {
  Dos& dos = *s.platform.dos;
  auto attributes = dos.get_attributes(pc_name);
  if (!attributes) return ReplaceProtection::none;
  if (*attributes & attr_read_only) return ReplaceProtection::locked;
  dos.close_file(replace_check_file);
  if (!dos.open_file(replace_check_file, pc_name, OpenMode::input)) return ReplaceProtection::none;
  auto header = read_orb_header(dos, replace_check_file);
  dos.close_file(replace_check_file);
  if (!header) return ReplaceProtection::none;
  if (header->type_code & type_locked_flag) return ReplaceProtection::locked;
  if (header->security_class > user_class_level(current_client(s).user_class))
    return ReplaceProtection::class_too_high;
  return ReplaceProtection::none;
}

}  // namespace orbix
