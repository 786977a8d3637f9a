// The one gate between a client-supplied name and a host file: confinement, class, lock and server-file rules.
#include "storage/host_gate.h"

#include "storage/disk_mount.h"

#include <filesystem>
#include <system_error>

#include "config/users.h"
#include "core/server.h"
#include "platform/dos.h"
#include "storage/access_rules.h"
#include "storage/file_info_cache.h"
#include "storage/file_kinds.h"

namespace orbix {

namespace fs = std::filesystem;

namespace {

bool is_master(Server& s) { return current_client(s).user_class == "MASTER"; }

bool inside(const fs::path& directory, const fs::path& path) {
  const std::string& d = directory.native();
  const std::string& p = path.native();
  if (d.empty() || p.size() < d.size() || p.compare(0, d.size(), d) != 0) return false;
  return p.size() == d.size() || d.back() == '/' || p[d.size()] == '/';
}

// The host directory of the server's own files; nothing when the server keeps
// them in a drive's root (then only their names protect them).
std::optional<fs::path> server_host_directory(Server& s) {
  Dos& dos = *s.platform.dos;
  const std::string& home = s.home_directory;
  if (home.empty() || home == "\\" || (home.size() <= 3 && home.size() >= 2 && home[1] == ':')) return std::nullopt;
  return dos.host_path(home);
}

// Whether a bare name is one of the server's own files, for reading or writing.
bool server_file_name(const std::string& name, bool writing) {
  return writing ? is_server_file_for_writing(name) : is_server_file_for_reading(name);
}

// Whether the host file is one of the server's files in its directory by its
// identity (a second, hard name has a name of its own).
bool same_as_a_server_file(Server& s, const fs::path& host, bool writing) {
  const auto home = server_host_directory(s);
  if (!home) return false;
  std::error_code ec;
  if (!fs::is_regular_file(host, ec)) return false;
  for (const fs::directory_entry& e : fs::directory_iterator(*home, ec)) {
    if (server_file_name(e.path().filename().string(), writing) && fs::equivalent(e.path(), host, ec)) return true;
  }
  return false;
}

// Below MASTER: whether the name given, the host file it finally leads to, or
// that file by its identity is one of the server's files.
bool leads_to_server_file(Server& s, const std::string& pc_name, bool writing) {
  if (is_master(s)) return false;
  if (server_file_name(pc_name, writing)) return true;
  if (pc_name.empty()) return false;  // not a file: "" would name the current directory
  const auto host = s.platform.dos->host_path(pc_name);
  if (!host) return false;
  return server_file_name(host->filename().string(), writing) || same_as_a_server_file(s, *host, writing);
}

bool changes(GateUse use) { return use != GateUse::read; }

GateAnswer refused(Status status, std::string path) { return GateAnswer{false, status, std::move(path)}; }

}  // namespace

bool inside_server_directory(Server& s, const std::string& pc_name) {
  if (pc_name.empty()) return false;
  const auto home = server_host_directory(s);
  const auto host = s.platform.dos->host_path(pc_name);
  if (!home || !host || !inside(*home, *host)) return false;
  // The work directory of mounted volumes may lie below the server directory
  // (its default does): it holds the clients' volumes, which they may change.
  const std::string work = work_directory(s);
  const auto volumes = work.empty() ? std::nullopt : s.platform.dos->host_path(work);
  return !(volumes && *volumes != *home && inside(*home, *volumes) && inside(*volumes, *host));
}

bool is_server_file_for_reading(Server& s, const std::string& pc_name) {
  return leads_to_server_file(s, pc_name, false);
}

bool reaches_server_file(Server& s, const std::string& pc_name) { return leads_to_server_file(s, pc_name, true); }

bool is_server_file_for_writing(Server& s, const std::string& pc_name) {
  return reaches_server_file(s, pc_name) || (!is_master(s) && inside_server_directory(s, pc_name));
}

GateAnswer pass_gate(Server& s, const std::string& pc_name, GateUse use) {
  Dos& dos = *s.platform.dos;
  const std::string path = dos.full_path(pc_name);
  // Confinement: the DOS layer finds no host path outside the drive roots.
  if (pc_name.empty() || !dos.host_path(pc_name)) return refused(Status::file_not_found, path);
  const ClientState& c = current_client(s);
  const int level = user_class_level(c.user_class);
  if (changes(use) && (c.user_class == "VISITOR" || c.user_class == "NONE" || level <= user_class_level("VISITOR")))
    return refused(Status::privilege_02_00, path);
  if (use == GateUse::read ? is_server_file_for_reading(s, pc_name) : is_server_file_for_writing(s, pc_name))
    return refused(Status::privilege_user_file, path);
  const bool exists = dos.exists(pc_name);
  if (use == GateUse::attach_image && (!exists || dos.is_directory(pc_name))) return refused(Status::file_not_found, path);
  if (exists && !dos.is_directory(pc_name)) {
    if (use == GateUse::read) {
      if (get_file_info(s, pc_name) == kind_orb && file_class(s, pc_name) > level)
        return refused(Status::privilege_05_00, path);
    } else {
      switch (replace_protection(s, pc_name)) {
        case ReplaceProtection::locked: return refused(Status::write_protect_on, path);
        case ReplaceProtection::class_too_high: return refused(Status::privilege_05_00, path);
        case ReplaceProtection::none: break;
      }
    }
  }
  return GateAnswer{true, Status::ok, path};
}

bool is_storable_value(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

}  // namespace orbix
