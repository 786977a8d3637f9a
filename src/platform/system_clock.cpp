// The host clock as the PC's: seconds since midnight in whole timer ticks, the local date, waits.
#include <sys/time.h>

#include <cmath>
#include <ctime>
#include <thread>

#include "platform/clock.h"

namespace orbix {

namespace {

// Waits in steps no longer than this, so a wake check comes several times a tick.
constexpr auto sleep_step = std::chrono::milliseconds(10);

class SystemClock final : public Clock {
 public:
  double seconds_since_midnight() override {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    const time_t t = tv.tv_sec;
    struct tm tm {};
    localtime_r(&t, &tm);
    const double seconds = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + tv.tv_usec / 1e6;
    return std::floor(seconds / tick_seconds) * tick_seconds;
  }

  DosDate now() override { return local_dos_date(time(nullptr)); }

  std::chrono::steady_clock::time_point monotonic() override { return std::chrono::steady_clock::now(); }

  void sleep_ticks(uint32_t ticks, bool (*wake)(void*), void* context) override {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(ticks * tick_seconds));
    for (;;) {
      if (wake && wake(context)) return;
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) return;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, sleep_step));
    }
  }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

}  // namespace orbix
