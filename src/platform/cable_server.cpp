// The server's side of the virtual cable: the slots of the cable file seen as PC parallel ports.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/cable.h"
#include "platform/cable_layout.h"

namespace orbix {

namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// What one status-register read of a real port costs; turns a read budget into time.
constexpr nanoseconds read_time{1000};

class CableServerPorts : public ParallelPorts {
 public:
  CableServerPorts(const std::string& path, const std::vector<uint16_t>& data_registers,
                   std::optional<gid_t> group)
      : map_(cable::map_for_server(path, group)), data_registers_(data_registers) {
    if (data_registers_.size() > cable::slot_count) data_registers_.resize(cable::slot_count);
    auto* h = static_cast<cable::Header*>(map_.base);
    cable::word(h->server_pid).store(static_cast<uint32_t>(getpid()));
    cable::word(h->server_starts).fetch_add(1);
    for (size_t i = 0; i < data_registers_.size(); ++i) {
      cable::Slot* slot = slot_of(static_cast<int>(i) + 1);
      cable::word(slot->server_sleeping).store(0);
      release_abandoned_slot(slot);
      publish_now(slot, 0);
    }
  }

  ~CableServerPorts() override {
    // The lines go quiet when the server leaves.
    for (size_t i = 0; i < data_registers_.size(); ++i) publish_now(slot_of(static_cast<int>(i) + 1), 0);
    cable::word(static_cast<cable::Header*>(map_.base)->server_pid).store(0);
    cable::unmap(map_);
  }

  // A slot whose client is gone (killed in the middle of a byte, say) still
  // shows the lines it left, perhaps the clock up: like a cable with nothing on
  // its end, it is freed and its lines go low, so that a new server does not
  // take them for a request.
  static void release_abandoned_slot(cable::Slot* slot) {
    uint32_t holder = cable::word(slot->client_pid).load();
    if (holder != 0 && cable::process_running(holder)) return;
    if (holder != 0 && !cable::word(slot->client_pid).compare_exchange_strong(holder, 0)) return;
    cable::word(slot->lines).store(0, std::memory_order_release);
  }

  uint8_t read_status(uint16_t status_register) override {
    cable::Slot* slot = slot_for_status(status_register);
    if (!slot) return 0x00;  // nothing wired: no clock
    return cable::status_of_lines(cable::word(slot->lines).load(std::memory_order_acquire));
  }

  void write_data(uint16_t data_register, uint8_t value) override {
    if (cable::Slot* slot = slot_for_data(data_register)) publish_now(slot, value);
  }

  void write_data_after_exchange(uint16_t data_register, uint8_t value) override {
    if (cable::Slot* slot = slot_for_data(data_register)) {
      hold_back(slot, value);
      publish_now(slot, value);
    }
  }

  void wait_data_read(uint16_t data_register) override {
    if (cable::Slot* slot = slot_for_data(data_register)) hold_back_current(slot);
  }

  void io_out(uint16_t address, uint8_t value) override {
    // Only the ports' own data registers exist on the cable.
    write_data(address, value);
  }

  // About a millisecond of waiting between two looks at the operator's keyboard.
  uint64_t key_check_reads() const override { return 1000; }

  ClockWaitResult wait_clock(uint16_t status_register, bool level, uint64_t max_failed_reads,
                             SteadyTime deadline) override {
    ClockWaitResult result;
    cable::Slot* slot = slot_for_status(status_register);
    auto seen = [&](uint32_t lines) { return ((lines & cable::line_clock) != 0) == level; };
    auto& changes = slot ? slot->line_changes : dummy_;
    auto& lines = slot ? slot->lines : dummy_;
    auto& sleeping = slot ? slot->server_sleeping : dummy_;

    uint32_t count = cable::word(changes).load(std::memory_order_acquire);
    if (seen(cable::word(lines).load(std::memory_order_acquire))) return result;
    if (max_failed_reads == 0) {
      result.outcome = ClockWaitOutcome::budget_spent;
      result.failed_reads = 1;
      return result;
    }

    const SteadyTime start = steady_clock::now();
    SteadyTime budget_end = SteadyTime::max();
    if (max_failed_reads != no_read_budget) {
      const uint64_t limit = static_cast<uint64_t>(nanoseconds::max().count() / read_time.count() / 2);
      budget_end = start + read_time * static_cast<int64_t>(std::min(max_failed_reads, limit));
    }
    const SteadyTime end = std::min(budget_end, deadline);

    auto finish = [&](SteadyTime now, bool found) {
      const auto elapsed = std::chrono::duration_cast<nanoseconds>(now - start);
      result.failed_reads = static_cast<uint64_t>(elapsed.count() / read_time.count()) + (found ? 0 : 1);
      if (found) {
        result.outcome = ClockWaitOutcome::level_seen;
      } else if (now >= budget_end && budget_end <= deadline) {
        result.outcome = ClockWaitOutcome::budget_spent;
        result.failed_reads = std::max(result.failed_reads, max_failed_reads + 1);
      } else {
        result.outcome = ClockWaitOutcome::deadline_hit;
      }
      return result;
    };

    // A client in the middle of a transfer answers within microseconds: spin first.
    auto level_came = [&] {
      const uint32_t c = cable::word(changes).load(std::memory_order_acquire);
      if (c == count) return false;
      count = c;
      return seen(cable::word(lines).load(std::memory_order_acquire));
    };
    if (cable::spin_until(level_came, end)) return finish(steady_clock::now(), true);

    // Then sleep until the client's lines change or the time is up.
    for (;;) {
      const SteadyTime now = steady_clock::now();
      if (now >= end) return finish(now, false);
      cable::sleep_on_changes(changes, sleeping, count, now, end);
      count = cable::word(changes).load(std::memory_order_acquire);
      if (seen(cable::word(lines).load(std::memory_order_acquire))) return finish(steady_clock::now(), true);
    }
  }

 private:
  cable::Slot* slot_of(int n) { return cable::slot_at(map_.base, n); }

  cable::Slot* slot_for_data(uint16_t data_register) {
    for (size_t i = 0; i < data_registers_.size(); ++i)
      if (data_registers_[i] == data_register) return slot_of(static_cast<int>(i) + 1);
    return nullptr;
  }

  cable::Slot* slot_for_status(uint16_t status_register) {
    return slot_for_data(static_cast<uint16_t>(status_register - 1));
  }

  // Before a write with no clock edge after the last value of an exchange: waits
  // (a bounded while) until the client has read that value, so that it cannot be
  // overwritten unread. A client that lets the long hold-back run out
  // has stopped reading (it hangs, died, or its slot holds garbage): until it
  // reads again it gets only the short one, so that it cannot cost the server a
  // second on every exchange. Any read since then, a new client's first read at
  // attach included (the next process after one was killed), moves data_seen on
  // and restores the long hold-back that the client's reads rely on. A signal
  // (the server is asked to stop) ends the wait.
  void hold_back(cable::Slot* slot, uint8_t value) {
    if (value == (cable::word(slot->data).load() & 0xFF)) return;
    hold_back_current(slot);
  }

  // The wait of hold_back, whatever the next value is.
  void hold_back_current(cable::Slot* slot) {
    StoppedReader& stopped = stopped_[static_cast<size_t>(slot - slot_of(1)) % cable::slot_count];
    const uint32_t count = cable::word(slot->data_changes).load();
    auto seen_count = [&] { return cable::word(slot->data_seen).load(std::memory_order_acquire); };
    if (stopped.yes && seen_count() != stopped.seen_then) stopped.yes = false;
    if (seen_count() == count) return;
    // A peer that did not claim the slot gets the short hold-back only.
    const bool reported = !stopped.yes && cable::word(slot->client_pid).load() != 0 &&
                          (cable::word(slot->client_flags).load() & cable::client_keeps_data_seen) != 0;
    const auto grace = reported ? cable::reported_data_grace : cable::unseen_data_grace;
    const SteadyTime start = steady_clock::now();
    for (unsigned i = 1; seen_count() != count; ++i) {
      cable::cpu_relax();
      if ((i & 63) != 0) continue;
      const auto waited = steady_clock::now() - start;
      if (waited >= grace) break;
      if (waited >= cable::spin_time) {
        const timespec nap{0, 50000};
        if (nanosleep(&nap, nullptr) != 0 && errno == EINTR) break;
      }
    }
    if (reported && seen_count() != count) stopped = {true, seen_count()};
  }

  static void publish_now(cable::Slot* slot, uint8_t value) {
    cable::word(slot->data).store(value, std::memory_order_release);
    cable::word(slot->data_changes).fetch_add(1);  // sequentially consistent: pairs with client_sleeping
    if (cable::word(slot->client_sleeping).load() != 0) cable::futex_wake(slot->data_changes);
  }

  cable::Mapping map_;
  std::vector<uint16_t> data_registers_;
  uint32_t dummy_ = 0;  // the lines of a port that is not on the cable
  struct StoppedReader {
    bool yes = false;         // a long hold-back ran out
    uint32_t seen_then = 0;   // data_seen at that moment
  };
  StoppedReader stopped_[cable::slot_count] = {};  // per slot
};

}  // namespace

std::unique_ptr<ParallelPorts> open_cable_server(const std::string& path,
                                                 const std::vector<uint16_t>& data_registers,
                                                 std::optional<gid_t> group) {
  return std::make_unique<CableServerPorts>(path, data_registers, group);
}

}  // namespace orbix
