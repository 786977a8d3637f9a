// Each program's --help and its manual page name the same long options.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace orbix {
namespace {

// The long options ("--name") in a text; `dash` is how the text writes "-"
// ("\\-" in a manual page).
std::set<std::string> long_options(const std::string& text, const std::string& dash) {
  std::set<std::string> names;
  const std::string marker = dash + dash;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    size_t end = at + marker.size();
    std::string name;
    for (;;) {
      if (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= '0' && text[end] <= '9'))) {
        name += text[end++];
      } else if (text.compare(end, dash.size(), dash) == 0 && !name.empty()) {
        name += '-';
        end += dash.size();
      } else {
        break;
      }
    }
    if (!name.empty() && name.back() != '-') names.insert("--" + name);
  }
  return names;
}

std::string program_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// The exit codes a --help text lists ("Exit status: 0 ..., 1 ..., 2 ...": each
// number at the start of the paragraph's items).
std::set<int> help_exit_codes(const std::string& help) {
  std::set<int> codes;
  size_t at = help.find("xit status:");
  if (at == std::string::npos) return codes;
  const size_t end = help.find(".\n", at);
  for (at += 11; at < end && at + 1 < help.size(); ++at)
    if ((help[at - 1] == ' ' || help[at - 1] == '\n') && (help[at - 2] == ':' || help[at - 2] == ',') &&
        help[at] >= '0' && help[at] <= '9' && help[at + 1] == ' ')
      codes.insert(help[at] - '0');
  return codes;
}

// The exit codes of a manual page's EXIT STATUS section (".TP" then ".B N").
std::set<int> manual_exit_codes(const std::string& manual) {
  std::set<int> codes;
  size_t at = manual.find(".SH EXIT STATUS");
  const size_t end = manual.find(".SH ", at + 1);
  for (; (at = manual.find(".TP\n.B ", at + 1)) < end;) codes.insert(manual[at + 7] - '0');
  return codes;
}

TEST(ManualPages, HelpAndManualPageNameTheSameOptions) {
  for (const char* program : {"orbix", "orbix-vc", "petconv"}) {
    SCOPED_TRACE(program);
    std::ifstream page(std::string(ORBIX_SOURCE_DIR) + "/docs/" + program + ".1");
    ASSERT_TRUE(page) << "no manual page";
    const std::string manual((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    const std::string help = program_output(std::string(ORBIX_BINARY_DIR) + "/" + program + " --help");
    const auto in_help = long_options(help, "-");
    EXPECT_GE(in_help.size(), 2u) << help;
    EXPECT_EQ(long_options(manual, "\\-"), in_help);
    EXPECT_GE(help_exit_codes(help).size(), 3u) << help;
    EXPECT_EQ(manual_exit_codes(manual), help_exit_codes(help)) << "the exit codes of --help and the page";
  }
}

}  // namespace
}  // namespace orbix
