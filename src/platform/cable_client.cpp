// The client's side of the virtual cable (one slot), and reading a slot's data lines from the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/cable.h"
#include "platform/cable_layout.h"

namespace orbix {

namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

class CableSlotClient : public CableClient {
 public:
  CableSlotClient(cable::Mapping map, int slot, bool report_reads)
      : map_(map), slot_(cable::slot_at(map.base, slot)), report_reads_(report_reads) {}
  ~CableSlotClient() override { detach(); }

  uint8_t read_data() override {
    if (!map_.base) return 0;  // detached: the lines are no longer ours to read
    // Tell the server which value we have seen, so that it does not overwrite one unread.
    const uint32_t count = cable::word(slot_->data_changes).load(std::memory_order_acquire);
    const uint8_t d = static_cast<uint8_t>(cable::word(slot_->data).load(std::memory_order_acquire) & 0xFF);
    if (report_reads_ && cable::word(slot_->data_seen).load(std::memory_order_relaxed) != count)
      cable::word(slot_->data_seen).store(count, std::memory_order_release);
    return d;
  }

  uint8_t read_data_unreported(uint32_t* count) override {
    if (!map_.base) return 0;
    const uint32_t c = cable::word(slot_->data_changes).load(std::memory_order_acquire);
    if (count) *count = c;
    return static_cast<uint8_t>(cable::word(slot_->data).load(std::memory_order_acquire) & 0xFF);
  }

  void report_seen(uint32_t count) override {
    if (map_.base && report_reads_) cable::word(slot_->data_seen).store(count, std::memory_order_release);
  }

  void set_lines(bool clock, bool ack, bool busy) override {
    if (!map_.base) return;
    const uint32_t lines =
        (clock ? cable::line_clock : 0) | (ack ? cable::line_ack : 0) | (busy ? cable::line_busy : 0);
    cable::word(slot_->lines).store(lines, std::memory_order_release);
    cable::word(slot_->line_changes).fetch_add(1);  // sequentially consistent: pairs with server_sleeping
    if (cable::word(slot_->server_sleeping).load() != 0) cable::futex_wake(slot_->line_changes);
  }

  std::optional<uint8_t> wait_data_change(uint8_t last, nanoseconds timeout) override {
    if (!map_.base) return std::nullopt;
    auto& changes = slot_->data_changes;
    uint32_t count = cable::word(changes).load(std::memory_order_acquire);
    if (uint8_t d = read_data(); d != last) return d;
    const SteadyTime start = steady_clock::now();
    const bool unlimited = timeout.count() < 0 || timeout > std::chrono::hours(24 * 365);
    const SteadyTime end = unlimited ? SteadyTime::max() : start + timeout;
    std::optional<uint8_t> value;
    auto changed = [&] {
      const uint32_t c = cable::word(changes).load(std::memory_order_acquire);
      if (c == count) return false;
      count = c;
      if (uint8_t d = read_data(); d != last) value = d;
      return value.has_value();
    };
    if (cable::spin_until(changed, end)) return value;
    for (;;) {
      const SteadyTime now = steady_clock::now();
      if (now >= end) return std::nullopt;
      cable::sleep_on_changes(changes, slot_->client_sleeping, count, now, end);
      count = cable::word(changes).load(std::memory_order_acquire);
      if (uint8_t d = read_data(); d != last) return d;
    }
  }

  uint32_t data_writes() override {
    if (!map_.base) return 0;
    return cable::word(slot_->data_changes).load(std::memory_order_acquire);
  }

  bool wait_data_write(uint32_t count, nanoseconds timeout) override {
    if (!map_.base) return false;
    auto& changes = slot_->data_changes;
    auto written = [&] { return cable::word(changes).load(std::memory_order_acquire) != count; };
    const bool unlimited = timeout.count() < 0 || timeout > std::chrono::hours(24 * 365);
    const SteadyTime end = unlimited ? SteadyTime::max() : steady_clock::now() + timeout;
    if (cable::spin_until(written, end)) return true;
    for (;;) {
      const SteadyTime now = steady_clock::now();
      if (written()) return true;
      if (now >= end) return false;
      cable::sleep_on_changes(changes, slot_->client_sleeping, count, now, end);
    }
  }

  void detach() override {
    if (!map_.base) return;
    set_lines(false, false, false);
    cable::word(slot_->client_sleeping).store(0);
    cable::word(slot_->client_flags).store(0);
    cable::word(slot_->client_pid).store(0);
    cable::unmap(map_);
  }

 private:
  cable::Mapping map_;
  cable::Slot* slot_;
  bool report_reads_;
};

}  // namespace

std::unique_ptr<CableClient> CableClient::attach(const std::string& path, int slot, bool report_reads) {
  if (slot < 1 || slot > static_cast<int>(cable::slot_count))
    throw std::runtime_error("cable slot " + std::to_string(slot) + " does not exist (1..4)");
  cable::Mapping map = cable::map_existing(path);
  cable::Slot* s = cable::slot_at(map.base, slot);
  const uint32_t me = static_cast<uint32_t>(getpid());
  // Claim the slot; a holder that no longer runs left it behind.
  for (;;) {
    uint32_t holder = cable::word(s->client_pid).load();
    if (holder != 0 && (holder == me || cable::process_running(holder))) {
      cable::unmap(map);
      throw std::runtime_error("cable file " + path + ": slot " + std::to_string(slot) +
                               " is in use by process " + std::to_string(holder));
    }
    if (cable::word(s->client_pid).compare_exchange_strong(holder, me)) break;
  }
  auto client = std::make_unique<CableSlotClient>(map, slot, report_reads);
  client->set_lines(false, false, false);
  client->read_data();  // the value now on the lines counts as seen
  cable::word(s->client_flags).store(report_reads ? cable::client_keeps_data_seen : 0);
  return client;
}

std::string cable_server_absent(const std::string& path) {
  cable::Mapping map = cable::map_existing(path);
  const uint32_t pid = cable::word(static_cast<cable::Header*>(map.base)->server_pid).load();
  cable::unmap(map);
  if (pid == 0) return "cable file " + path + ": no server is attached (start orbix first)";
  if (!cable::process_running(pid))
    return "cable file " + path + ": its server (process " + std::to_string(pid) + ") no longer runs";
  return "";
}

std::optional<uint8_t> cable_peek_data(const std::string& path, int slot) {
  if (slot < 1 || slot > static_cast<int>(cable::slot_count)) return std::nullopt;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  cable::Header h{};
  cable::Slot s{};
  const off_t at = cable::header_size + (slot - 1) * cable::slot_size;
  const bool read_ok = pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
                       pread(fd, &s, sizeof s, at) == static_cast<ssize_t>(sizeof s);
  close(fd);
  if (!read_ok || std::memcmp(h.magic, cable::magic, sizeof h.magic) != 0 || h.version != cable::layout_version)
    return std::nullopt;
  return static_cast<uint8_t>(s.data & 0xFF);
}

}  // namespace orbix
