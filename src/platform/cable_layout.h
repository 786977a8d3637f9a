// The cable file's layout, described once for the server side, the client side and the peek.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ports.h"

namespace orbix::cable {

// All fields are 32-bit little-endian words at 4-byte-aligned offsets, so that
// every one of them can be read, written and slept on (futex) atomically.
inline constexpr char magic[8] = {'O', 'R', 'B', 'X', 'C', 'A', 'B', 'L'};
inline constexpr uint32_t layout_version = 1;
inline constexpr uint32_t header_size = 64;
inline constexpr uint32_t slot_size = 64;
inline constexpr uint32_t slot_count = 4;
inline constexpr uint32_t minimum_file_size = header_size + slot_size * slot_count;  // 320
inline constexpr uint32_t file_size = 4096;  // what the server makes it: one page

// Header, at offset 0.
struct Header {
  char magic[8];              // 0: "ORBXCABL"
  uint32_t version;           // 8: layout_version
  uint32_t header_size;       // 12: offset of slot 1
  uint32_t slot_size;         // 16: distance between slots
  uint32_t slot_count;        // 20: 4
  uint32_t server_pid;        // 24: process id of the attached server, 0 = none
  uint32_t server_starts;     // 28: counts server attachments
  uint32_t reserved[8];       // 32..63: zero
};
static_assert(sizeof(Header) == header_size);

// Client flag bits of Slot::client_flags.
inline constexpr uint32_t client_keeps_data_seen = 0x1;

// Client line bits of Slot::lines (line levels as on the wire, not register bits).
inline constexpr uint32_t line_clock = 0x1;  // paper end: the client's clock
inline constexpr uint32_t line_ack = 0x2;    // acknowledge
inline constexpr uint32_t line_busy = 0x4;   // busy

// Slot n (1..4) at offset header_size + (n - 1) * slot_size.
struct Slot {
  uint32_t data;             // 0: the server's eight data lines (bits 0..7); server writes
  uint32_t data_changes;     // 4: +1 after every write of data; the client sleeps on it
  uint32_t lines;            // 8: the client's line levels (line_* bits); client writes
  uint32_t line_changes;     // 12: +1 after every write of lines; the server sleeps on it
  uint32_t server_sleeping;  // 16: 1 while the server sleeps on line_changes
  uint32_t client_sleeping;  // 20: 1 while the client sleeps on data_changes
  uint32_t client_pid;       // 24: process id of the attached client, 0 = none
  uint32_t data_seen;        // 28: the data_changes count of the last data value the client read
  uint32_t client_flags;     // 32: client_keeps_data_seen while the client maintains data_seen
  uint32_t reserved[7];      // 36..63: zero
};
static_assert(sizeof(Slot) == slot_size);

inline Slot* slot_at(void* base, int slot) {
  return reinterpret_cast<Slot*>(static_cast<char*>(base) + header_size + (slot - 1) * slot_size);
}

// Atomic access to a word of the mapped file.
inline std::atomic_ref<uint32_t> word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }

// The status register a PC port would show for the client's line levels: clock on
// bit 5, acknowledge on bit 6, busy inverted on bit 7, bits 0..4 read as 0.
inline uint8_t status_of_lines(uint32_t lines) {
  uint8_t status = 0;
  if (lines & line_clock) status |= status_clock;
  if (lines & line_ack) status |= status_ack;
  if (!(lines & line_busy)) status |= status_busy;
  return status;
}

// Sleeps while `w` still holds `expected`, at most `timeout` (negative = no limit).
void futex_wait(uint32_t& w, uint32_t expected, std::chrono::nanoseconds timeout);
// Wakes every sleeper on `w`.
void futex_wake(uint32_t& w);

// Whether process `pid` runs (a zombie, dead but not yet reaped, does not).
bool process_running(uint32_t pid);

// One cable file mapped into memory.
struct Mapping {
  int fd = -1;
  void* base = nullptr;
  size_t size = 0;
};

// Opens and maps an existing cable file; checks it is a regular file of this
// layout. Throws std::runtime_error with a clear text.
Mapping map_existing(const std::string& path);
// Opens or creates (mode 0600; 0660 with `group` as the file's group) the cable
// file for the server and takes the server's lock on it. Throws
// std::runtime_error with a clear text.
Mapping map_for_server(const std::string& path, std::optional<gid_t> group = std::nullopt);
void unmap(Mapping& m);

// Spins on a condition for a short while before a waiter goes to sleep.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// How long a waiter spins before it sleeps on a futex.
inline constexpr std::chrono::nanoseconds spin_time{20000};
// Pure spins before the spinning waiter starts to give its processor away
// between looks (so that a peer waiting for a processor gets one).
inline constexpr unsigned pure_spins = 64;

// One sleep of a waiter that the spin did not satisfy: marks it asleep in
// `sleeping` (so that the peer wakes it) and sleeps while `changes` still holds
// `count`, until `end` at the latest (SteadyTime::max() = no limit).
inline void sleep_on_changes(uint32_t& changes, uint32_t& sleeping, uint32_t count, SteadyTime now,
                             SteadyTime end) {
  word(sleeping).store(1);
  if (word(changes).load() == count) {
    const std::chrono::nanoseconds remaining =
        end == SteadyTime::max() ? std::chrono::nanoseconds(-1)
                                 : std::chrono::duration_cast<std::chrono::nanoseconds>(end - now);
    futex_wait(changes, count, remaining);
  }
  word(sleeping).store(0);
}

// Spins until `done()` answers true (then true), for spin_time at most and not
// beyond `end` (then false).
template <typename Done>
bool spin_until(Done done, std::chrono::steady_clock::time_point end) {
  const auto spin_end = std::min(end, std::chrono::steady_clock::now() + spin_time);
  for (unsigned i = 1;; ++i) {
    if (done()) return true;
    if (i < pure_spins) {
      cpu_relax();
      continue;
    }
    if ((i & 7) == 0 && std::chrono::steady_clock::now() >= spin_end) return false;
    sched_yield();
  }
}

// How long the server holds back the write that follows the last value of an
// exchange while the client has not yet read that value (a value overwritten
// unread would be lost to the client): briefly for a peer that does not report
// what it read (it pays this at the end of every exchange; 2 ms keep it above
// half the rate of one that reports, and ride out an ordinary scheduling delay),
// and long enough to ride out a busy machine's scheduling for one that does.
inline constexpr std::chrono::nanoseconds unseen_data_grace{2000000};
inline constexpr std::chrono::nanoseconds reported_data_grace{std::chrono::seconds(1)};

}  // namespace orbix::cable
