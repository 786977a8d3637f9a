// Choosing a port backend from the --link value; what can be checked of ppdev and ioport without hardware.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/cable.h"
#include "platform/ppdev_ports.h"

namespace orbix {
namespace {

const std::vector<uint16_t> two_ports = {0x378, 0x278};

std::string error_of(const std::string& spec, const std::vector<uint16_t>& registers = two_ports) {
  try {
    open_ports(spec, registers);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(PortsOpen, PpdevDeviceLists) {
  struct Case {
    std::string list;
    size_t ports;
    std::vector<std::string> devices;
  };
  const Case cases[] = {
      {"", 2, {"/dev/parport0", "/dev/parport1"}},
      {"", 4, {"/dev/parport0", "/dev/parport1", "/dev/parport2", "/dev/parport3"}},
      {"/dev/parport3", 2, {"/dev/parport3", ""}},
      {"/dev/a,/dev/b", 2, {"/dev/a", "/dev/b"}},
      {",/dev/b", 3, {"", "/dev/b", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ppdev_devices(c.list, c.ports), c.devices) << c.list;
  EXPECT_THROW(parse_ppdev_devices("/dev/a,/dev/b,/dev/c", 2), std::runtime_error);
}

TEST(PortsOpen, MissingPpdevDeviceIsAClearError) {
  const std::string missing = ::testing::TempDir() + "no-such-parport-" + std::to_string(getpid());
  const std::string text = error_of("ppdev:" + missing);
  EXPECT_NE(text.find("cannot use " + missing + " for port 1"), std::string::npos) << text;
  EXPECT_NE(text.find("No such file"), std::string::npos) << text;

  // A second listed device that is missing is as much an error as the first.
  EXPECT_NE(error_of("ppdev:/dev/null," + missing).find("for port"), std::string::npos);
  EXPECT_NE(error_of("ppdev:a,b,c").find("3 devices given for 2 ports"), std::string::npos);
}

TEST(PortsOpen, IoportWithoutPrivilegeIsAClearError) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: port access may be granted";
  const std::string text = error_of("ioport");
  EXPECT_NE(text.find("--link ioport"), std::string::npos) << text;
  EXPECT_NE(text.find("0x378"), std::string::npos) << text;
}

TEST(PortsOpen, CableBackend) {
  const std::string path = ::testing::TempDir() + "orbix-cable-open-" + std::to_string(getpid());
  std::remove(path.c_str());
  {
    auto ports = open_ports("cable:" + path, two_ports);
    ports->write_data(0x278, 0x33);
    EXPECT_EQ(cable_peek_data(path, 2), 0x33);
    EXPECT_EQ(ports->read_status(0x279), 0x80);  // no client: lines low
  }
  std::remove(path.c_str());

  EXPECT_NE(default_cable_path().find("orbix-cable-" + std::to_string(geteuid())), std::string::npos);
}

TEST(PortsOpen, UnknownBackendIsNamed) {
  // The scripted ports are a test double, not a backend a user can choose.
  for (const char* spec : {"parallel", "ioport:0x378", "Cable", "script"}) {
    const std::string text = error_of(spec);
    EXPECT_NE(text.find(std::string("unknown --link value \"") + spec + "\""), std::string::npos) << text;
  }
}

// Real registers: the value that ends an exchange stands for the settle time
// before a write without a clock edge replaces it; other writes never wait.
TEST(PortsOpen, TheLastValueOfAnExchangeStandsForTheSettleTime) {
  constexpr auto settle = std::chrono::milliseconds(20);
  DataSettle s(settle);
  s.written(0x378, 0x10);
  const auto written = std::chrono::steady_clock::now();
  s.wait(0x378, 0x80);
  EXPECT_GE(std::chrono::steady_clock::now() - written, settle);
  // The same value again, or a register never written: nothing to wait for.
  s.written(0x278, 0x80);
  const auto start = std::chrono::steady_clock::now();
  s.wait(0x278, 0x80);
  s.wait(0x3BC, 0x80);
  EXPECT_LT(std::chrono::steady_clock::now() - start, settle);
}

}  // namespace
}  // namespace orbix
