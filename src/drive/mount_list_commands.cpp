// The mount-list commands: entries 1..255 of the settings' mount list, their lock owners, the rebuilt layout.
#include "drive/mount_list_commands.h"

#include "config/text_values.h"
#include "core/server.h"
#include "drive/status_messages.h"
#include "storage/disk_mount.h"
#include "storage/host_gate.h"

namespace orbix {

namespace {

constexpr size_t letters = 3;  // "HLA", "HLL", "HLS", "HLR"

// The text after the three letters, without a ":" directly after them.
std::string argument_of(const std::string& command) {
  std::string text = command.size() > letters ? command.substr(letters) : "";
  if (!text.empty() && text[0] == ':') text.erase(0, 1);
  return text;
}

int entry_number(const std::string& command) {
  const int64_t n = decimal_value(argument_of(command));
  return n >= 1 && n <= mount_list_size ? static_cast<int>(n) : 0;
}

void add_entry(Server& s, const std::string& command) {
  auto& list = s.settings.mount_list;
  if (list.size() >= static_cast<size_t>(mount_list_size)) {
    set_status(s, Status::no_free_entry);
    return;
  }
  const std::string text = argument_of(command);
  const size_t comma = text.find(',');
  if (comma == 0) {
    set_status_not_found(s);
    return;
  }
  if (comma == std::string::npos || !is_storable_value(text)) {  // the entry is kept in the configuration file
    set_status_syntax(s);
    return;
  }
  list.push_back(MountListEntry{text.substr(0, comma), text.substr(comma + 1)});
  bind_quick_mount_list(s);
  set_status(s, status_entry_added(static_cast<int>(list.size())));
}

void toggle_lock(Server& s, const std::string& command) {
  const int n = entry_number(command);
  if (n == 0) {
    set_status(s, Status::no_such_entry);
    return;
  }
  int& owner = s.mount_list_owner[static_cast<size_t>(n)];
  if (owner != 0 && owner != s.current_port) {
    set_status(s, status_entry_already_locked(n, std::to_string(owner)));
    return;
  }
  owner ^= s.current_port;
  set_status(s, status_entry_lock_changed(n, std::to_string(owner)));
}

void scratch_entry(Server& s, const std::string& command) {
  auto& list = s.settings.mount_list;
  const int n = entry_number(command);
  // Entries past the end of the list hold nothing to scratch.
  if (n == 0 || static_cast<size_t>(n) > list.size()) {
    set_status(s, Status::no_such_entry);
    return;
  }
  if (s.mount_list_owner[static_cast<size_t>(n)] != 0) {
    set_status(s, status_cannot_scratch(n));
    return;
  }
  // The later entries move down; the lock owners stay with their numbers.
  list.erase(list.begin() + (n - 1));
  bind_quick_mount_list(s);
}

void read_entry(Server& s, const std::string& command) {
  const auto& list = s.settings.mount_list;
  const int n = entry_number(command);
  if (n == 0) {
    set_status(s, Status::no_such_entry);
    return;
  }
  const MountListEntry entry = static_cast<size_t>(n) <= list.size() ? list[static_cast<size_t>(n - 1)] : MountListEntry{};
  set_status(s, entry.mount_spec + "," + entry.mount_label);
}

}  // namespace

void mount_list_command(Server& s, const std::string& command) {
  if (command.rfind("HLA", 0) == 0)
    add_entry(s, command);
  else if (command.rfind("HLL", 0) == 0)
    toggle_lock(s, command);
  else if (command.rfind("HLS", 0) == 0)
    scratch_entry(s, command);
  else if (command.rfind("HLR", 0) == 0)
    read_entry(s, command);
  else
    set_status_syntax(s);
}

}  // namespace orbix
