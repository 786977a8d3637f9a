// Real parallel ports through the Linux ppdev driver: each /dev/parportN claimed exclusively.
#include "platform/ppdev_ports.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orbix {

std::vector<std::string> parse_ppdev_devices(const std::string& list, size_t port_count) {
  std::vector<std::string> devices;
  if (list.empty()) {
    for (size_t i = 0; i < port_count; ++i) devices.push_back("/dev/parport" + std::to_string(i));
    return devices;
  }
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    devices.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (devices.size() > port_count)
    throw std::runtime_error("--link ppdev: " + std::to_string(devices.size()) + " devices given for " +
                             std::to_string(port_count) + " ports");
  devices.resize(port_count);
  return devices;
}

namespace {

class PpdevPorts : public ParallelPorts {
 public:
  PpdevPorts(const std::vector<std::string>& devices, const std::vector<uint16_t>& data_registers, bool required,
             std::chrono::nanoseconds settle)
      : data_registers_(data_registers), fds_(data_registers.size(), -1), settle_(settle) {
    std::string first_error;
    size_t opened = 0;
    for (size_t i = 0; i < fds_.size() && i < devices.size(); ++i) {
      if (devices[i].empty()) continue;
      std::string error;
      const int fd = claim(devices[i], error);
      if (fd < 0) {
        const std::string text = "cannot use " + devices[i] + " for port " + std::to_string(i + 1) + ": " + error;
        if (required) {
          close_all();
          throw std::runtime_error(text);
        }
        if (first_error.empty()) first_error = text;
        continue;
      }
      fds_[i] = fd;
      ++opened;
    }
    if (opened == 0) {
      close_all();
      throw std::runtime_error(first_error.empty() ? std::string("--link ppdev: no device given")
                                                   : "no parallel port could be opened (" + first_error + ")");
    }
  }
  ~PpdevPorts() override { close_all(); }

  uint8_t read_status(uint16_t status_register) override {
    const int fd = fd_for(static_cast<uint16_t>(status_register - 1));
    unsigned char status = 0;
    if (fd < 0 || ioctl(fd, PPRSTATUS, &status) != 0) return 0x00;
    return status;
  }

  void write_data(uint16_t data_register, uint8_t value) override {
    const int fd = fd_for(data_register);
    unsigned char v = value;
    if (fd >= 0) ioctl(fd, PPWDATA, &v);
    settle_.written(data_register, value);
  }

  void write_data_after_exchange(uint16_t data_register, uint8_t value) override {
    settle_.wait(data_register, value);
    write_data(data_register, value);
  }

  void io_out(uint16_t address, uint8_t value) override {
    // ppdev reaches only the ports' own registers.
    write_data(address, value);
  }

  ClockWaitResult wait_clock(uint16_t status_register, bool level, uint64_t max_failed_reads,
                             SteadyTime deadline) override {
    return wait_clock_by_reads(*this, status_register, level, max_failed_reads, deadline);
  }

 private:
  static int claim(const std::string& device, std::string& error) {
    const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      error = std::strerror(errno);
      if (errno == EACCES) error += " (is the user in the group that owns the device?)";
      return -1;
    }
    auto fail = [&](const char* what) {
      error = std::string(what) + ": " + std::strerror(errno);
      close(fd);
      return -1;
    };
    if (ioctl(fd, PPEXCL) != 0) return fail("exclusive access refused");
    if (ioctl(fd, PPCLAIM) != 0) return fail("claim refused (is the port in use?)");
    int forward = 0;
    ioctl(fd, PPDATADIR, &forward);  // data lines driven by the PC
    return fd;
  }

  int fd_for(uint16_t data_register) const {
    for (size_t i = 0; i < data_registers_.size(); ++i)
      if (data_registers_[i] == data_register) return fds_[i];
    return -1;
  }

  void close_all() {
    for (int& fd : fds_) {
      if (fd < 0) continue;
      ioctl(fd, PPRELEASE);
      close(fd);
      fd = -1;
    }
  }

  std::vector<uint16_t> data_registers_;
  std::vector<int> fds_;
  DataSettle settle_;
};

}  // namespace

std::unique_ptr<ParallelPorts> open_ppdev_ports(const std::vector<std::string>& devices,
                                                const std::vector<uint16_t>& data_registers, bool required,
                                                std::chrono::nanoseconds settle) {
  return std::make_unique<PpdevPorts>(devices, data_registers, required, settle);
}

}  // namespace orbix
