// File search: Commodore names to PC files, the "@" replace target, PC sizes, parent steps.
#include "storage/file_search.h"

#include "core/server.h"
#include "storage/directory_index.h"
#include "storage/file_info_cache.h"
#include "storage/file_kinds.h"
#include "storage/orb_container.h"
#include "storage/pc_names.h"
#include "storage/wildcards.h"

namespace orbix {

namespace {

// The type code of a found file: the read-only attribute marks it locked.
int with_read_only(int type_code, uint8_t attributes) {
  return (attributes & attr_read_only) ? (type_code | type_locked_flag) : type_code;
}

void take_file(Server& s, const std::string& pc_name, int type_code) {
  s.request.resolved_name = pc_name;
  s.request.resolved_type_code = type_code;
  s.request.request_type = std::string(type_text(type_code));
}

// The facts `find_replace_target` reads from a file's own head.
struct HeadFacts {
  std::string name;
  int type_code;
};

HeadFacts read_head_facts(Dos& dos, const std::string& pc_name) {
  HeadFacts facts{pc_name, type_closed_flag | type_ibm};
  if (!dos.open_file(search_file_number, pc_name, OpenMode::binary)) return facts;
  auto header = read_orb_header(dos, search_file_number);
  dos.close_file(search_file_number);
  if (header) {
    facts.name = header->name;
    facts.type_code = header->type_code;
  }
  return facts;
}

bool is_parent_step(std::string_view text, size_t i, size_t& step_length) {
  if (text[i] != '\\') return false;
  std::string_view rest = text.substr(i + 1);
  if (rest.substr(0, 2) == "..") {
    step_length = 3;
  } else if (!rest.empty() && (rest[0] == '_' || rest[0] == 31)) {
    step_length = 2;
  } else {
    return false;
  }
  // Only a whole component is a step: "\_OLD" is a directory name.
  return i + step_length == text.size() || text[i + step_length] == '\\';
}

bool has_separator(const std::string& name) { return name.find_first_of("\\/") != std::string::npos; }

}  // namespace

std::vector<DosDirEntry> scan_directory(Server& s) {
  std::vector<DosDirEntry> files;
  Dos& dos = *s.platform.dos;
  DosSearch search;
  DosDirEntry entry;
  for (bool found = dos.find_first("*.*", search_files, search, entry); found;
       found = dos.find_next(search, entry)) {
    if (entry.attributes & attr_directory) continue;
    files.push_back(entry);
  }
  return files;
}

namespace {

// A name without wildcards and alternatives matches only itself.
bool is_exact_name(const std::string& name) { return name.find_first_of("*?,") == std::string::npos; }

// Whether a file whose name matched is taken for the requested type.
bool type_taken(const RequestValues& r, int type_code) {
  return type_code == (type_closed_flag | type_rel) || type_text(type_code) == r.request_type || r.request_type == "*";
}

// An exact Commodore name through the directory's index: the first file of that
// name in DOS order whose type is taken. False when the directory has no index.
bool resolve_through_index(Server& s, bool& taken) {
  RequestValues& r = s.request;
  Dos& dos = *s.platform.dos;
  taken = false;
  DirectoryIndex* index = current_directory_index(s, true);
  if (index == nullptr) return false;
  for (IndexedFile* file : files_named(s, *index, r.request_name)) {
    const std::string pc_name(indexed_name(*index, *file));
    const auto attributes = dos.get_attributes(pc_name);
    if (!attributes || (*attributes & attr_directory)) continue;
    const int type_code = with_read_only(file->type_code, *attributes);
    if (type_taken(r, type_code)) {
      take_file(s, pc_name, type_code);
      taken = true;
      return true;
    }
  }
  return true;
}

}  // namespace

void resolve_name(Server& s) {
  RequestValues& r = s.request;
  r.resolved_name.clear();
  r.resolved_type_code = 0;
  if (r.request_name.empty()) return;
  bool taken = false;
  if (!(is_exact_name(r.request_name) && resolve_through_index(s, taken))) {
    // The files in DOS order, up to the first that is taken.
    Dos& dos = *s.platform.dos;
    DosSearch search;
    DosDirEntry file;
    for (bool found = dos.find_first("*.*", search_files, search, file); found && !taken;
         found = dos.find_next(search, file)) {
      if (file.attributes & attr_directory) continue;
      get_file_info(s, file.name);
      const CacheEntry& facts = current_file_info(s);
      const int type_code = with_read_only(facts.info.type_code, file.attributes);
      if (match_patterns(r.request_name, facts.commodore_name) == 0) continue;
      if (type_taken(r, type_code)) {
        take_file(s, file.name, type_code);
        taken = true;
      }
    }
  }
  if (taken) return;
  // A file whose PC name is exactly the request reports its own facts. A name
  // that still holds a separator named a directory that does not exist.
  if (!has_separator(r.request_name) && pc_file_size(s, r.request_name) != 0) {
    Dos& dos = *s.platform.dos;
    int type_code = file_type_code(s, r.request_name);
    type_code = with_read_only(type_code, dos.get_attributes(r.request_name).value_or(0));
    take_file(s, r.request_name, type_code);
  }
}

void find_replace_target(Server& s) {
  RequestValues& r = s.request;
  Dos& dos = *s.platform.dos;
  r.resolved_name.clear();
  r.resolved_type_code = 0;
  for (const DosDirEntry& file : scan_directory(s)) {
    HeadFacts facts = read_head_facts(dos, file.name);
    if (match_patterns(r.request_name, facts.name) == 0) continue;
    bool plain_or_program = facts.type_code == (type_closed_flag | type_prg) ||
                            facts.type_code == (type_closed_flag | type_ibm);
    if ((plain_or_program && r.request_type == "*") || type_text(facts.type_code) == r.request_type) {
      take_file(s, file.name, facts.type_code);
      return;
    }
  }
  if (!has_separator(r.request_name) && pc_file_size(s, r.request_name) != 0) {
    take_file(s, r.request_name, type_closed_flag | type_ibm);
    return;
  }
  r.resolved_name = make_pc_name(s, r.request_name);
  if (r.request_type == "*") {
    r.request_type = "PRG";
    r.resolved_type_code = type_closed_flag | type_prg;
  } else {
    for (int code = 0; code < 8; ++code) {
      if (type_text(code) == r.request_type) r.resolved_type_code = type_closed_flag | code;
    }
  }
}

int64_t pc_file_size(Server& s, std::string_view name) {
  if (name.empty() || name.find_first_of("*?") != std::string_view::npos) return 0;
  Dos& dos = *s.platform.dos;
  std::string path;
  if (name.front() == '\\') {
    path = "\\";
    name.remove_prefix(1);
  } else {
    path = dos.current_directory();
    if (path.empty() || (path.back() != '\\' && path.back() != ':')) path += '\\';
  }
  path += name;
  DosSearch search;
  DosDirEntry entry;
  if (!dos.find_first(path, search_files, search, entry)) return 0;
  return static_cast<int64_t>(entry.size);
}

std::string normalize_directory(std::string_view directory) {
  std::string text(directory);
  for (;;) {
    size_t step_length = 0;
    size_t i = 0;
    while (i < text.size() && !is_parent_step(text, i, step_length)) ++i;
    if (i >= text.size()) break;
    size_t j = i == 0 ? std::string::npos : text.rfind('\\', i - 1);
    if (j == std::string::npos) {
      text.erase(0, i + step_length);
    } else {
      text = text.substr(0, j) + text.substr(i + step_length);
    }
  }
  if (text.empty()) text = "\\";
  return text;
}

void normalize_directory(Server& s) {
  Dos& dos = *s.platform.dos;
  std::string current = dos.current_directory();
  std::string normal = normalize_directory(current);
  if (normal != current) dos.change_directory(normal);
}

}  // namespace orbix
