// A server on scripted registers with the virtual client as its peer on port 1, for wire-level tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/machine_definitions.h"
#include "config/message_file.h"
#include "core/server.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/scripted_ports.h"
#include "vclient/machine.h"
#include "vclient/scripted_peer.h"

namespace orbix::testing_wire {

inline std::filesystem::path make_temp_root() {
  std::string templ = (std::filesystem::path(::testing::TempDir()) / "orbix-wire-XXXXXX").string();
  char* made = mkdtemp(templ.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  return made;
}

// The server of one test: drive C: in a temporary directory with the shipped
// machine definitions in \ORBIX, built-in messages, port 1 on scripted registers
// and a C64 (or C128) virtual client behind it.
struct WireFixture {
  std::filesystem::path root = make_temp_root();
  Server s;
  ScriptedPorts ports;
  FakeClock clock;
  ScriptedKeyboard keyboard;
  CapturedText text;
  std::unique_ptr<Dos> dos;
  vc::ClientMachine machine;
  std::unique_ptr<vc::ScriptedPeer> peer;

  explicit WireFixture(vc::MachineKind kind = vc::MachineKind::c64) : machine(vc::power_on(kind)) {
    std::filesystem::create_directories(root / "ORBIX");
    std::filesystem::copy_file(std::filesystem::path(ORBIX_SOURCE_DIR) / "data" / "ORBIX.MDF",
                               root / "ORBIX" / "ORBIX.MDF");
    dos = make_host_dos({{2, root}});
    s.platform.dos = dos.get();
    s.platform.ports = &ports;
    s.platform.clock = &clock;
    s.platform.keyboard = &keyboard;
    s.platform.text = &text;
    s.headless = true;
    s.background = true;  // nothing drawn
    s.link_timeout = 100;
    s.link_stall_seconds = 0.5;
    s.home_directory = "C:\\ORBIX\\";
    s.server_directory = "\\ORBIX";
    load_builtin_messages(s);
    if (!load_machine_definitions(s)) throw std::runtime_error("shipped ORBIX.MDF did not load");
    dos->change_directory("\\");
    for (int p = 1; p <= max_ports; ++p) {
      s.clients[p].data_register = default_data_registers[p - 1];
      s.clients[p].status_register = static_cast<uint16_t>(default_data_registers[p - 1] + 1);
      s.clients[p].current_directory = "\\";
      s.clients[p].current_drive = 2;
      s.clients[p].user_name = "ANONYMOUS";
    }
    s.current_port = 1;
    s.current_data_register = 0x378;
    s.current_status_register = 0x379;
    peer = std::make_unique<vc::ScriptedPeer>(ports, 0x378, machine);
  }
  ~WireFixture() {
    dos.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // The client is identified as the definition matching its machine.
  void identify() { s.clients[1].machine = find_machine_definition(s, machine.layout.type_code); }

  // Everything the server sent, from the n-th byte on.
  std::vector<uint8_t> sent(size_t from = 0) const {
    return std::vector<uint8_t>(peer->received.begin() + static_cast<long>(from), peer->received.end());
  }

  void write_host_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(root / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

// Bytes of a text, for comparing with what was sent.
inline std::vector<uint8_t> bytes_of(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace orbix::testing_wire
