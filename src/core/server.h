// The Server record: every table of the server, owned for the whole run; subsystems are free functions over it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/machine_definitions.h"
#include "config/messages.h"
#include "platform/platform.h"

// Each subsystem keeps the records it defines in its own header and adds one
// member (or a few fields) to the section of this file marked with its name.
// Nothing outside a section is changed by a subsystem.

namespace orbix {

inline constexpr int max_ports = 4;
inline constexpr int machine_slots = 16;

// One client port (index 1..4; index 0 unused).
struct ClientState {
  // --- core: link fields and initial values ---
  uint16_t data_register = 0;
  uint16_t status_register = 0;
  int machine = 0;                    // 1..16, 0 = not yet identified
  std::string current_directory;      // the client's current PC directory
  int current_drive = 2;              // 0 = A:
  std::string status_message;         // "NN, TEXT,TT,SS"
  std::string user_class = "HIGH";
  std::string user_name;
  std::array<int, 3> preferences{};   // address_display, directory_load, percentage_display
  // --- end core ---

  // --- drive ---
  // --- end drive ---

  // --- storage ---
  // --- end storage ---

  // --- config ---
  // --- end config ---
};

// Values of the request being served (valid during one request).
struct RequestValues {
  // --- core ---
  char request_kind = 0;
  std::string request_name;           // at most 128 characters
  int secondary_address = 0;
  int channel_byte = 0;
  int client_error = 0;
  bool reply_suppressed = false;
  bool client_in_c128_mode = false;
  bool auto_run = false;
  std::string colour_text;
  // --- end core ---

  // --- core: dispatcher and client services ---
  // --- end core: dispatcher and client services ---

  // --- drive: the name parser's results ---
  // --- end drive ---

  // --- storage ---
  // --- end storage ---
};

struct Server {
  Platform platform;

  // --- core: ports, link and service loop ---
  std::array<ClientState, max_ports + 1> clients{};  // 1..4
  int current_port = 1;
  int port_count = 4;
  uint16_t current_data_register = 0x378;
  uint16_t current_status_register = 0x379;
  uint32_t link_timeout = 15000;
  double link_stall_seconds = 5.0;    // a client silent this long in mid-exchange is dropped
  RequestValues request;
  TextScreen screen;                  // the operator console's 80 x 25 cells
  // --- end core ---

  // --- core: dispatcher and client services ---
  // --- end core: dispatcher and client services ---

  // --- link ---
  // --- end link ---

  // --- drive ---
  // --- end drive ---

  // --- storage ---
  // --- end storage ---

  // --- config ---
  MessageTable messages;
  MachineDefinitions machines;
  // --- end config ---

  // --- console ---
  // --- end console ---

  // --- services ---
  // --- end services ---
};

// The current client (the one on current_port).
inline ClientState& current_client(Server& s) { return s.clients[s.current_port]; }

}  // namespace orbix
