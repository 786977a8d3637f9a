// Opening, creating, checking and mapping the cable file; the futex calls both sides sleep with.
#include <fcntl.h>
#include <grp.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/cable_layout.h"

namespace orbix::cable {

void futex_wait(uint32_t& w, uint32_t expected, std::chrono::nanoseconds timeout) {
  timespec ts{};
  timespec* tp = nullptr;
  if (timeout.count() >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
    tp = &ts;
  }
  // Shared (not private) futex: the word lives in a file mapped by two processes.
  syscall(SYS_futex, &w, FUTEX_WAIT, expected, tp, nullptr, 0);
}

void futex_wake(uint32_t& w) { syscall(SYS_futex, &w, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

bool process_running(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return false;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // The state letter follows the parenthesised command name in /proc/PID/stat.
  char stat_text[512] = {};
  const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // no /proc: trust the signal test
  const ssize_t n = read(fd, stat_text, sizeof stat_text - 1);
  close(fd);
  const char* close_paren = n > 0 ? std::strrchr(stat_text, ')') : nullptr;
  if (!close_paren || close_paren[1] != ' ') return true;
  return close_paren[2] != 'Z' && close_paren[2] != 'X';
}

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw std::runtime_error("cable file " + path + ": " + what);
}

[[noreturn]] void fail_errno(const std::string& path, const std::string& what) {
  fail(path, what + ": " + std::strerror(errno));
}

bool header_matches(const Header& h) { return std::memcmp(h.magic, magic, sizeof magic) == 0; }

// Checks the geometry a peer relies on; throws when this is not our layout.
void check_header(const std::string& path, const Header& h) {
  if (!header_matches(h)) fail(path, "not a cable file (wrong magic)");
  if (h.version != layout_version)
    fail(path, "layout version " + std::to_string(h.version) + ", this program speaks version " +
                   std::to_string(layout_version) + " (remove the file and start the server again)");
  if (h.header_size != header_size || h.slot_size != slot_size || h.slot_count != slot_count)
    fail(path, "unexpected slot geometry");
}

// Why a file cannot be the server's cable by its owner or mode (the default path
// lies in a directory every user can write); nullptr when it can. With a cable
// group the file may also be open to that group (mode 0660), to no other.
const char* foreign_to_server(const struct stat& st, std::optional<gid_t> group) {
  if (st.st_uid != geteuid()) return "belongs to another user";
  if ((st.st_mode & 007) != 0) return "others may open it (mode must be 0600)";
  if ((st.st_mode & 070) != 0 && (!group || st.st_gid != *group))
    return "its group may open it (mode must be 0600, or 0660 with that group as the cable group)";
  return nullptr;
}

bool directory_only_its_owner_writes(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 022) == 0;
}

// The same for a client: its own cable, or a server's cable shared with a group
// the client belongs to (it could open the file) in a directory nobody else can
// plant a file in (so not the shared /dev/shm or /tmp).
const char* foreign_to_client(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 007) != 0) return "others may open it (mode must be 0600)";
  if (st.st_uid == geteuid()) return nullptr;
  if ((st.st_mode & 060) == 0 || !directory_only_its_owner_writes(path)) return "belongs to another user";
  return nullptr;
}

// The text for a cable file that cannot be opened: a shared cable that refuses
// this user names its group.
std::string open_failure(const std::string& path, int error) {
  std::string text = std::string("cannot open (is the server running?): ") + std::strerror(error);
  struct stat st {};
  if (error == EACCES && stat(path.c_str(), &st) == 0 && (st.st_mode & 060) == 060) {
    const group* g = getgrgid(st.st_gid);
    text += " (the cable is shared with the group " + (g ? std::string(g->gr_name) : std::to_string(st.st_gid)) +
            ": add yourself to it, then log in again)";
  }
  return text;
}

Mapping map_fd(const std::string& path, int fd, size_t size, bool writable) {
  void* base = mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    int e = errno;
    close(fd);
    errno = e;
    fail_errno(path, "cannot map");
  }
  return Mapping{fd, base, size};
}

// check_header on a mapped file, which is let go of when it is not our layout.
void check_mapped(const std::string& path, Mapping& m) {
  try {
    check_header(path, *static_cast<Header*>(m.base));
  } catch (...) {
    unmap(m);
    throw;
  }
}

}  // namespace

Mapping map_existing(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail(path, open_failure(path, errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(minimum_file_size)) {
    close(fd);
    fail(path, "not a cable file");
  }
  // The same checks as the server's: a file planted by someone else is not our server's cable.
  if (const char* fault = foreign_to_client(path, st)) {
    close(fd);
    fail(path, fault);
  }
  Mapping m = map_fd(path, fd, minimum_file_size, true);
  check_mapped(path, m);
  return m;
}

Mapping map_for_server(const std::string& path, std::optional<gid_t> group) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail_errno(path, "cannot open or create");
  auto give_up = [&](const std::string& what) {
    close(fd);
    fail(path, what);
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) give_up("cannot inspect");
  if (!S_ISREG(st.st_mode)) give_up("not a regular file");
  if (const char* fault = foreign_to_server(st, group)) give_up(fault);
  if (group && ((st.st_gid != *group && fchown(fd, static_cast<uid_t>(-1), *group) != 0) || fchmod(fd, 0660) != 0))
    give_up("cannot share it with the cable group: " + std::string(std::strerror(errno)));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) give_up("in use by another server");
  const bool fresh = st.st_size == 0;
  if (!fresh && st.st_size < static_cast<off_t>(minimum_file_size)) give_up("not a cable file (too short)");
  if (fresh && ftruncate(fd, file_size) != 0) give_up(std::string("cannot size: ") + std::strerror(errno));
  Mapping m = map_fd(path, fd, minimum_file_size, true);
  auto* h = static_cast<Header*>(m.base);
  if (fresh) {
    std::memset(m.base, 0, minimum_file_size);
    h->version = layout_version;
    h->header_size = header_size;
    h->slot_size = slot_size;
    h->slot_count = slot_count;
    // The magic goes in last: a peer that sees it sees a complete header.
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(h->magic, magic, sizeof magic);
  } else {
    check_mapped(path, m);
  }
  return m;
}

void unmap(Mapping& m) {
  if (m.base) munmap(m.base, m.size);
  if (m.fd >= 0) close(m.fd);
  m = Mapping{};
}

}  // namespace orbix::cable
