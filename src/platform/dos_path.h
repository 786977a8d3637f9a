// DOS path texts: drive prefix, components, "." and "..", and DOS wildcard names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbix {

// A DOS path split into its parts: the drive (0 = A:), whether it starts at the
// root, and its components as written (empty components dropped).
struct DosPathParts {
  int drive = 0;
  bool absolute = false;
  std::vector<std::string> components;
};

// Splits a DOS path; `current_drive` is used when it has no "X:" prefix. Nothing
// for a text no DOS path can hold: a NUL byte or a "/" anywhere.
std::optional<DosPathParts> parse_dos_path(std::string_view text, int current_drive);

// Applies components to a base directory: "." stays, ".." goes up and stays at
// the root. The result has no "." or ".." left.
std::vector<std::string> apply_dos_components(std::vector<std::string> base,
                                              const std::vector<std::string>& components);

// "\" or "\A\B" for a list of components.
std::string join_dos_components(const std::vector<std::string>& components);

// A component that may name a host entry: not empty, not beginning with "." (host
// names beginning with "." are invisible).
bool visible_dos_name(std::string_view name);

std::string dos_upper(std::string_view text);
bool dos_names_equal(std::string_view a, std::string_view b);  // ignoring ASCII case
bool has_dos_wildcards(std::string_view text);

// Whether a name matches a DOS pattern ("*.*", "*.ORB", "NAME?.EXT"), ignoring
// case. The name and the pattern are split at their last "."; "*" matches the
// rest of its part, "?" one character or none at the end of its part. "*" and
// "*.*" match every name.
bool dos_name_matches(std::string_view pattern, std::string_view name);

}  // namespace orbix
