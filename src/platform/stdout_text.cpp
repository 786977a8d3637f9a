// Plain text lines on standard output, converted from code page 437 to UTF-8.
#include <cstdio>

#include "platform/host.h"
#include "platform/screen.h"

namespace orbix {

namespace {

class StdoutText final : public TextOut {
 public:
  void print_line(const std::string& cp437_text) override {
    const std::string line = cp437_to_utf8(cp437_text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
};

}  // namespace

std::unique_ptr<TextOut> make_stdout_text() { return std::make_unique<StdoutText>(); }

}  // namespace orbix
