// DOS path texts: drive prefix, components, "." and "..", and DOS wildcard names.
#include "platform/dos_path.h"

namespace orbix {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Matches one part (name or extension) against its pattern part.
bool part_matches(std::string_view pattern, std::string_view part) {
  size_t p = 0, n = 0;
  size_t star_p = std::string_view::npos, star_n = 0;
  while (n < part.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(part[n]))) {
      ++p;
      ++n;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  // What is left of the pattern must match nothing: "*" and trailing "?".
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

void split_last_dot(std::string_view text, std::string_view& base, std::string_view& ext) {
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) {
    base = text;
    ext = {};
  } else {
    base = text.substr(0, dot);
    ext = text.substr(dot + 1);
  }
}

}  // namespace

std::optional<DosPathParts> parse_dos_path(std::string_view text, int current_drive) {
  if (text.find('\0') != std::string_view::npos || text.find('/') != std::string_view::npos)
    return std::nullopt;
  DosPathParts parts;
  parts.drive = current_drive;
  if (text.size() >= 2 && text[1] == ':') {
    const char letter = upper(text[0]);
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    parts.drive = letter - 'A';
    text.remove_prefix(2);
  }
  parts.absolute = !text.empty() && text.front() == '\\';
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.components.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> apply_dos_components(std::vector<std::string> base,
                                              const std::vector<std::string>& components) {
  for (const auto& c : components) {
    if (c == ".") continue;
    if (c == "..") {
      if (!base.empty()) base.pop_back();
      continue;
    }
    base.push_back(c);
  }
  return base;
}

std::string join_dos_components(const std::vector<std::string>& components) {
  if (components.empty()) return "\\";
  std::string out;
  for (const auto& c : components) {
    out += '\\';
    out += c;
  }
  return out;
}

bool visible_dos_name(std::string_view name) { return !name.empty() && name.front() != '.'; }

std::string dos_upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = upper(c);
  return out;
}

bool dos_names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool has_dos_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool dos_name_matches(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  std::string_view pattern_base, pattern_ext, name_base, name_ext;
  split_last_dot(pattern, pattern_base, pattern_ext);
  split_last_dot(name, name_base, name_ext);
  return part_matches(pattern_base, name_base) && part_matches(pattern_ext, name_ext);
}

}  // namespace orbix
