// Messages between clients: each client's pipeline of 16 messages, most recent first, and "TALK".
#include "drive/client_messages.h"

#include "core/server.h"
#include "drive/status_messages.h"

namespace orbix {

namespace {

constexpr size_t target_at = 4;  // "IPPS" + target, "TALK" + digit

// The client a digit names; 0 when it names none.
int client_of_digit(const Server& s, char digit) {
  const int n = digit - '0';
  return n >= 1 && n <= s.port_count ? n : 0;
}

void store_message(Server& s, int target, const std::string& message) {
  auto& pipeline = s.clients[target].pipeline;
  if (!pipeline[pipeline_entries].empty()) {
    set_status(s, status_pipeline_full(target));
    return;
  }
  for (int k = pipeline_entries; k > 1; --k) pipeline[k] = pipeline[k - 1];
  pipeline[1] = message;
}

}  // namespace

void pipeline_send(Server& s, const std::string& command) {
  if (command.size() <= target_at) return;
  const char target = command[target_at];
  const std::string message = "@" + std::to_string(s.current_port) + command.substr(target_at);
  if (target == 'B') {
    for (int port = 1; port <= s.port_count; ++port) store_message(s, port, message);
  } else if (const int port = client_of_digit(s, target); port != 0) {
    store_message(s, port, message);
  }
}

void pipeline_read(Server& s) {
  auto& pipeline = current_client(s).pipeline;
  if (pipeline[1].empty()) {
    set_status(s, Status::pipeline_empty);
    return;
  }
  set_status(s, pipeline[1]);
  for (int k = 1; k < pipeline_entries; ++k) pipeline[k] = pipeline[k + 1];
  pipeline[pipeline_entries].clear();
}

void pipeline_flush(Server& s) {
  for (std::string& entry : current_client(s).pipeline) entry.clear();
  set_status(s, Status::pipeline_flushed);
}

void talk_to_client(Server& s, const std::string& command) {
  if (command.size() <= target_at) return;
  const int port = client_of_digit(s, command[target_at]);
  if (port == 0) return;
  set_client_status(s, port, status_talk_message(command.substr(target_at + 1), s.current_port));
}

}  // namespace orbix
