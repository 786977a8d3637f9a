// Commodore file names: the suffix passes, "@" and "$", drive and partition prefixes, the path walk.
#include "drive/file_names.h"

#include <cctype>
#include <string_view>

#include "core/server.h"
#include "drive/status_messages.h"
#include "storage/file_search.h"

namespace orbix {

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool ends_with_ci(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  size_t start = name.size() - suffix.size();
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (upper(name[start + i]) != suffix[i]) return false;
  }
  return true;
}

// One type suffix of the name and what it selects.
struct TypeSuffix {
  std::string_view suffix;
  std::string_view type_text;  // "" for ",R", ",W" and ",A"
  int type_flags;
  int filter;                  // type code switched on; -1 = all; -2 = none
  int secondary_address;       // forced value; -1 = unchanged
};

// The checks of one pass, in the order they are applied (",L," + c is handled
// beside them, after ",U").
constexpr TypeSuffix suffixes_before_rel[] = {
    {",P", "PRG", 0x82, 2, -1},
    {",S", "SEQ", 0x81, 1, -1},
    {",U", "USR", 0x83, 3, -1},
};
constexpr TypeSuffix suffixes_after_rel[] = {
    {",D", "DIR", 0x86, 6, -1}, {",V", "VOL", 0x87, 7, -1}, {",*", "PRG", 0x82, -1, -1},
    {",PC", "IBM", 0x85, 5, -1}, {",R", "", 0, -2, 0},     {",W", "", 0, -2, 1},
    {",A", "", 0, -2, 1},
};

void apply_suffix(RequestValues& r, const TypeSuffix& t) {
  r.request_name.erase(r.request_name.size() - t.suffix.size());
  if (!t.type_text.empty()) {
    r.request_type = std::string(t.type_text);
    r.type_flags = t.type_flags;
  }
  if (t.filter == -1) r.type_filter.fill(true);
  if (t.filter >= 0) r.type_filter[static_cast<size_t>(t.filter)] = true;
  if (t.secondary_address >= 0) r.secondary_address = t.secondary_address;
  r.append_flag = r.append_flag || t.suffix == ",A";
}

void suffix_pass(RequestValues& r) {
  for (const TypeSuffix& t : suffixes_before_rel) {
    if (ends_with_ci(r.request_name, t.suffix)) apply_suffix(r, t);
  }
  std::string& name = r.request_name;
  if (name.size() >= 4 && ends_with_ci(name.substr(0, name.size() - 1), ",L,")) {
    r.record_length = static_cast<uint8_t>(name.back());
    name.erase(name.size() - 4);
    r.request_type = "REL";
    r.type_flags = 0x84;
    r.type_filter[4] = true;
  }
  for (const TypeSuffix& t : suffixes_after_rel) {
    if (ends_with_ci(r.request_name, t.suffix)) apply_suffix(r, t);
  }
}

// A type suffix at the very end switches the whole filter off first.
bool ends_with_type_suffix(const std::string& name) {
  for (std::string_view suffix : {",P", ",S", ",U", ",L", ",D", ",V", ",PC"}) {
    if (ends_with_ci(name, suffix)) return true;
  }
  return false;
}

// The numeric value of a text's leading digits (blanks and a sign first); 0 without digits.
int leading_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 1000000) value = 1000000;
  }
  return static_cast<int>(negative ? -value : value);
}

const PartitionLink* find_partition_link(const Server& s, const std::string& name) {
  for (int i = 1; i <= max_partition_links; ++i) {
    const PartitionLink& link = s.partition_links.links[static_cast<size_t>(i)];
    if (!link.link_name.empty() && link.link_name == name) return &link;
  }
  return nullptr;
}

std::string parent_directory(const std::string& w) {
  size_t last = w.rfind('\\');
  if (last == std::string::npos || last == 0) return "\\";
  return w.substr(0, last);
}

bool is_parent_part(std::string_view part) { return part == "_" || part == ".."; }

void fail_drive(Server& s, const std::string& saved_directory) {
  s.request.client_error = 9;
  set_status(s, Status::drive_not_ready);
  s.platform.dos->change_directory(saved_directory);
}

}  // namespace

bool is_record_transfer_name(const std::string& name) { return name.rfind("VMR;", 0) == 0; }

void parse_file_name(Server& s) {
  RequestValues& r = s.request;
  std::string& name = r.request_name;
  r.directory_flag = false;
  r.replace_flag = false;
  r.append_flag = false;
  r.path_flag = false;
  r.path_only = false;
  r.prefix_drive_not_ready = false;
  r.type_flags = 0;
  r.record_length = 0;
  r.type_filter.fill(false);
  for (int code : {1, 2, 3, 4, 6, 7}) r.type_filter[static_cast<size_t>(code)] = true;
  r.request_type = "*";
  if (is_record_transfer_name(name)) return;

  if (ends_with_ci(name, ",PATH")) {
    r.path_flag = true;
    name = "DIR";
    return;
  }
  if (ends_with_type_suffix(name)) r.type_filter.fill(false);
  for (int pass = 0; pass < 8; ++pass) suffix_pass(r);

  if (!name.empty() && name[0] == '@') {
    r.replace_flag = true;
    name.erase(0, 1);
    resolve_prefix(s, name);
  }
  if (!name.empty() && name[0] == '$') {
    name.erase(0, 1);
    resolve_prefix(s, name);
    r.directory_flag = true;
  }
  resolve_prefix(s, name);
  const bool had_name = !name.empty();
  walk_path(s, name);
  r.path_only = had_name && name.empty();
}

void resolve_prefix(Server& s, std::string& name) {
  if (is_record_transfer_name(name)) return;
  Dos& dos = *s.platform.dos;
  ClientState& client = current_client(s);
  const std::string saved_directory = dos.current_directory();
  int start_drive = dos.current_drive();
  if (start_drive >= 0 && start_drive < 26) {
    client.drive_directories[static_cast<size_t>(start_drive)] = saved_directory;
  }

  size_t colon = name.find(':');
  if (colon == std::string::npos) return;
  if (colon == 0) {
    name.erase(0, 1);
    return;
  }
  std::string prefix = name.substr(0, colon);
  name.erase(0, colon + 1);
  client.partition_name.clear();

  std::string link_part = prefix;
  std::string sub_path;
  bool has_sub_path = false;
  if (size_t slash = prefix.find('/'); slash != std::string::npos) {
    link_part = prefix.substr(0, slash);
    sub_path = prefix.substr(slash + 1);
    has_sub_path = true;
  }

  const PartitionLink* link = link_part.empty() ? nullptr : find_partition_link(s, link_part);
  int drive_number = 0;
  std::string link_directory;
  if (link != nullptr) {
    const std::string& target = link->link_target;
    if (target.size() > 3 && !dos.is_directory(target)) {
      fail_drive(s, saved_directory);
      return;
    }
    drive_number = target.empty() ? 0 : upper(target[0]) - 64;
    client.partition_name = link_part;
    link_directory = target.size() > 2 ? target.substr(2) : "";
    if (link_directory.empty()) link_directory = "\\";
  } else {
    drive_number = leading_number(prefix);
  }

  // "0:" (drive 0 of the unit, the everyday Commodore form) is the current drive,
  // unless a partition link has that name.
  const bool current_drive = link == nullptr && link_part == "0";
  if (current_drive) {
    // no drive change and no test
  } else if (drive_ready(s, drive_number - 1)) {
    dos.set_current_drive(drive_number - 1);
  } else {
    s.request.prefix_drive_not_ready = true;
  }

  if (link == nullptr) {
    int drive = dos.current_drive();
    std::string remembered = drive >= 0 && drive < 26 ? client.drive_directories[static_cast<size_t>(drive)] : "";
    if (remembered.empty() || !dos.change_directory(remembered)) dos.change_directory("\\");
    if (!has_sub_path) return;
  } else {
    if (dos.current_drive() != drive_number - 1) {
      fail_drive(s, saved_directory);
      return;
    }
    if (!dos.change_directory(link_directory)) dos.change_directory("\\");
  }
  if (has_sub_path) {
    std::string path = sub_path + "/";
    walk_path(s, path);
  }
}

void walk_path(Server& s, std::string& name) {
  if (is_record_transfer_name(name)) return;
  Dos& dos = *s.platform.dos;
  std::string w = dos.current_directory();
  if (name == "_") name = "_/";
  for (;;) {
    size_t i = name.find_first_of("/\\");
    if (i == std::string::npos) break;
    if (i == 0) {
      w.clear();
      name.erase(0, 1);
      continue;
    }
    std::string part = name.substr(0, i);
    if (is_parent_part(part)) {
      w = parent_directory(w);
    } else if (part != ".") {
      std::string candidate = (w.empty() || w.back() != '\\') ? w + "\\" + part : w + part;
      if (!dos.is_directory(candidate)) break;
      w = candidate;
    }
    name.erase(0, i + 1);
  }
  while (w.size() > 1 && w.back() == '\\') w.pop_back();
  if (w.empty()) w = "\\";
  dos.change_directory(normalize_directory(w));
}

bool is_directory_name(Server& s, const std::string& name) {
  std::string path;
  std::string part;
  auto flush = [&](bool separator) {
    if (part == "_" || part == "\x1f") part = "..";
    path += part;
    if (separator) path += '\\';
    part.clear();
  };
  for (char c : name) {
    if (c == '/' || c == '\\') {
      flush(true);
    } else {
      part += c;
    }
  }
  flush(false);
  if (path == "\\" || path == "..") return true;
  if (path == "." || path.empty()) return false;
  return s.platform.dos->is_directory(path);
}

bool drive_ready(Server& s, int drive) {
  if (drive >= 0 && drive < 26 && s.platform.dos->drive_ready(drive)) return true;
  set_status(s, Status::drive_not_ready);
  return false;
}

}  // namespace orbix
