// Formatted-output templates of the console: "#" digit places and "\...\" text fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orbix {

using TemplateValue = std::variant<int64_t, std::string>;

// Fills `pattern` with `values` in order: a run of "#" takes a number, right-aligned
// in as many places (a wider number is shown whole); a field from "\" to "\" (both
// counted) takes a text, left-aligned, padded with blanks or cut to the field's
// width. Every other character stands as it is. A field without a value of its
// kind is left blank.
std::string format_template(std::string_view pattern, const std::vector<TemplateValue>& values);

}  // namespace orbix
