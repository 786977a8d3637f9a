// The service loop: polls the ports in turn, serves requests, keeps the console up to date, reacts to keys.
#pragma once

#include <cstdint>

namespace orbix {

struct Server;

using RequestServer = void (*)(Server& s, int byte);

struct ServiceLoopOptions {
  // The request handlers (the dispatcher's, unless a test puts its own).
  RequestServer serve_request = nullptr;
  RequestServer serve_byte_stream = nullptr;
  // Ends the loop after this many polls (0 = no limit; for tests).
  uint64_t max_polls = 0;
};

// Makes port p (1..port_count) current: its registers, directory and drive, and
// its preference flags in place of those of the port being left.
void select_port(Server& s, int p);

// Runs until exit_server (the ESC key, or SIGINT/SIGTERM through `stop_signal`).
void service_loop(Server& s, const ServiceLoopOptions& options = {});

// The ESC action: the farewell text, 0 on every configured data register, and
// the loop ends (`running` cleared).
void exit_server(Server& s);

// One operator key, as the loop acts on it.
struct Key;
void act_on_key(Server& s, const Key& key);

// The background sleep at the wrap of the port rotation.
void background_sleep(Server& s);

// The message "Checking For Sync Signal #" + current port.
void show_sync_line(Server& s);

}  // namespace orbix
