// An emulated C64 running the resident program ORBIX.64 on slot 1 of a real server's cable, typed at like a user.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64_machine.h"
#include "c64/machine_run.h"
#include "c64/screen_text.h"
#include "c64/system_roms.h"
#include "e2e/load_save_harness.h"
#include "platform/cable.h"

namespace orbix::e2e {

inline const fs::path built_resident_program = fs::path(ORBIX_BINARY_DIR) / "client" / "ORBIX.64";
inline constexpr uint16_t resident_address = 0xC000;
inline const std::string c64_rom_dir = ORBIX_SOURCE_DIR "/tests/data/third-party/c64-roms";
inline constexpr uint64_t command_cycles = 200'000'000;

class ResidentClientTest : public ServerTest {
 protected:
  void TearDown() override {
    machine.reset();
    cable_client.reset();
    ServerTest::TearDown();
  }

  // The clients' directory (the drive root, as the shipped configuration says), where a client's requests begin.
  fs::path start_directory() const { return root; }

  // Starts the server, boots the C64 and puts `program` (ORBIX.64 as built) at
  // $C000 without installing it.
  void boot_client() {
    // The emulated C64 runs in this process, which a busy machine may stop for
    // longer than the harness's one second stall limit.
    start_server({"--stall-limit", "10"});
    cable_client = CableClient::attach(cable.string(), 1);
    ASSERT_TRUE(cable_client);
    machine = std::make_unique<c64::C64>(c64::load_system_roms(c64_rom_dir), cable_client.get());
    // The suite runs once more with skewed cable lines (the flag line switching
    // before the data lines), as ctest's *_skewed_lines runs ask.
    if (const char* skew = std::getenv("ORBIX_C64_PORT_SKEW"); skew && std::string(skew) == "1")
      machine->port_skew = true;
    ASSERT_TRUE(c64::boot_to_basic(*machine)) << c64::screen_text(*machine);
    const std::string image = read_file(built_resident_program);
    ASSERT_EQ(image.size(), 2048u);
    std::vector<uint8_t> prg(2 + image.size());
    prg[0] = resident_address & 0xFF;
    prg[1] = resident_address >> 8;
    std::copy(image.begin(), image.end(), prg.begin() + 2);
    c64::load_program(*machine, prg, std::nullopt);
  }

  // Boots and installs the resident program.
  void install_client() {
    boot_client();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_NE(command("SYS 49152").find("ORBIX.64 ON DEVICE 8"), std::string::npos) << screen();
  }

  // Types `line` (PETSCII: capitals are plain letters) on a cleared screen and
  // runs until BASIC is ready again; the screen then.
  // `after` is typed right behind the RETURN, as if pressed at once.
  std::string command(const std::string& line, const std::string& after = "", uint64_t budget = command_cycles) {
    bool taken = false;
    machine->on_keys_taken = [&](const c64::C64&) { taken = true; };
    c64::type_keys(*machine, std::string(1, '\x93') + line + "\r" + after);
    const bool done = c64::run_machine(*machine, budget,
                                       [&](const c64::C64& m) { return taken && c64::screen_shows(m, "READY."); });
    machine->on_keys_taken = nullptr;
    EXPECT_TRUE(done) << "no READY. after " << line << ":\n" << screen() << machine->cpu.stop_reason;
    return screen();
  }

  std::string screen() const { return c64::screen_text(*machine); }
  // The rows after the command's own row up to (not with) READY., without the
  // empty rows around them.
  std::vector<std::string> output_rows() const {
    std::vector<std::string> rows;
    const auto all = screen_rows();
    for (size_t i = 1; i < all.size() && all[i] != "READY."; ++i) rows.push_back(all[i]);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    while (!rows.empty() && rows.front().empty()) rows.erase(rows.begin());
    return rows;
  }
  std::vector<std::string> screen_rows() const { return c64::screen_lines(*machine); }

  uint16_t word_at(uint16_t address) const {
    return static_cast<uint16_t>(machine->ram[address] | (machine->ram[address + 1] << 8));
  }
  std::string memory(uint16_t from, size_t n) const {
    return std::string(machine->ram.begin() + from, machine->ram.begin() + from + n);
  }

  std::unique_ptr<CableClient> cable_client;
  std::unique_ptr<c64::C64> machine;
};

}  // namespace orbix::e2e
