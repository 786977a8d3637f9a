// The printers LPT1..LPT4 as host files lptN.out, appended to byte by byte.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/host.h"

namespace orbix {

namespace {

class FilePrinter final : public Printer {
 public:
  explicit FilePrinter(std::filesystem::path directory) : directory_(std::move(directory)) {}
  ~FilePrinter() override {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }

  bool initialise(int lpt) override { return lpt >= 1 && lpt <= 4 && open(lpt); }

  bool print_char(int lpt, uint8_t byte) override {
    if (lpt < 1 || lpt > 4 || !open(lpt)) return false;
    for (;;) {
      const ssize_t n = ::write(fds_[lpt - 1], &byte, 1);
      if (n == 1) return true;
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }

 private:
  bool open(int lpt) {
    int& fd = fds_[lpt - 1];
    if (fd >= 0) return true;
    const auto path = directory_ / ("lpt" + std::to_string(lpt) + ".out");
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    return fd >= 0;
  }

  std::filesystem::path directory_;
  std::array<int, 4> fds_{-1, -1, -1, -1};
};

}  // namespace

std::unique_ptr<Printer> make_file_printer(const std::filesystem::path& directory) {
  return std::make_unique<FilePrinter>(directory);
}

}  // namespace orbix
