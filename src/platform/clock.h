// Time: the tick clock (seconds since midnight), the date, and a monotonic clock for waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/dos.h"

namespace orbix {

// One BIOS timer tick: 65536 / 1193182 s, about 55 ms.
inline constexpr double tick_seconds = 65536.0 / 1193182.0;

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since midnight, advancing in whole ticks (wraps at midnight).
  virtual double seconds_since_midnight() = 0;
  // Local date and time.
  virtual DosDate now() = 0;
  // A monotonic time for waits ("until the clock has advanced by ...").
  virtual std::chrono::steady_clock::time_point monotonic() = 0;
  // Sleeps for a number of ticks (the background sleep). Returns early when
  // `wake` (if given) reports true; checked at least once a tick.
  virtual void sleep_ticks(uint32_t ticks, bool (*wake)(void*) = nullptr, void* context = nullptr) = 0;
};

std::unique_ptr<Clock> make_system_clock();

// A clock for tests: time moves only when told to (or by `auto_advance` on every read).
class FakeClock : public Clock {
 public:
  double seconds = 0;        // seconds since midnight
  double auto_advance = 0;   // added after every seconds_since_midnight() read
  DosDate date{2026, 12, 31, 12, 0, 0};
  std::chrono::steady_clock::time_point mono{};
  uint64_t slept_ticks = 0;

  double seconds_since_midnight() override {
    double s = seconds;
    seconds += auto_advance;
    mono += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(auto_advance));
    return s;
  }
  DosDate now() override { return date; }
  std::chrono::steady_clock::time_point monotonic() override { return mono; }
  void sleep_ticks(uint32_t ticks, bool (*)(void*), void*) override { slept_ticks += ticks; }
};

}  // namespace orbix
