// Formatted-output templates of the console: "#" digit places and "\...\" text fields.
#include "console/output_template.h"

namespace orbix {

namespace {

std::string number_field(const TemplateValue* value, size_t width) {
  const std::string digits = value && std::holds_alternative<int64_t>(*value)
                                 ? std::to_string(std::get<int64_t>(*value))
                                 : std::string();
  if (digits.size() >= width) return digits;
  return std::string(width - digits.size(), ' ') + digits;
}

std::string text_field(const TemplateValue* value, size_t width) {
  std::string text = value && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : "";
  text.resize(width, ' ');
  return text;
}

}  // namespace

std::string format_template(std::string_view pattern, const std::vector<TemplateValue>& values) {
  std::string out;
  size_t next = 0;
  auto take = [&]() -> const TemplateValue* { return next < values.size() ? &values[next++] : nullptr; };
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '#') {
      size_t end = i;
      while (end < pattern.size() && pattern[end] == '#') ++end;
      out += number_field(take(), end - i);
      i = end;
    } else if (pattern[i] == '\\' && pattern.find('\\', i + 1) != std::string_view::npos) {
      const size_t end = pattern.find('\\', i + 1) + 1;
      out += text_field(take(), end - i);
      i = end;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

}  // namespace orbix
