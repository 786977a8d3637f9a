// The system clock: whole ticks since midnight, the date, waits that can be woken.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/clock.h"

namespace orbix {
namespace {

TEST(ClockTest, SecondsSinceMidnightAdvanceInWholeTicks) {
  auto clock = make_system_clock();
  for (int i = 0; i < 20; ++i) {
    const double s = clock->seconds_since_midnight();
    ASSERT_GE(s, 0.0);
    ASSERT_LT(s, 86400.0);
    const double ticks = s / tick_seconds;
    EXPECT_NEAR(ticks, std::round(ticks), 1e-6);
  }
  EXPECT_NEAR(tick_seconds, 0.0549, 0.0001);
}

TEST(ClockTest, DateIsTheLocalDate) {
  auto clock = make_system_clock();
  const DosDate d = clock->now();
  const time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  EXPECT_EQ(d.year, tm.tm_year + 1900);
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
  EXPECT_GE(d.day, 1);
  EXPECT_LE(d.hour, 23);
}

TEST(ClockTest, MonotonicNeverGoesBack) {
  auto clock = make_system_clock();
  auto last = clock->monotonic();
  for (int i = 0; i < 1000; ++i) {
    const auto now = clock->monotonic();
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(ClockTest, SleepChecksWakeAndEndsWhenItSaysSo) {
  auto clock = make_system_clock();
  struct Counter {
    int calls = 0;
    int wake_at = 0;
  };
  auto wake = [](void* p) {
    auto* c = static_cast<Counter*>(p);
    return ++c->calls >= c->wake_at;
  };
  Counter early{0, 3};
  clock->sleep_ticks(1000000, wake, &early);  // a long sleep, woken at the third check
  EXPECT_EQ(early.calls, 3);

  Counter never{0, INT32_MAX};
  const auto start = clock->monotonic();
  clock->sleep_ticks(2, wake, &never);
  EXPECT_GE(clock->monotonic() - start, std::chrono::duration<double>(2 * tick_seconds));
  EXPECT_GE(never.calls, 2);  // at least once a tick
  clock->sleep_ticks(0);
}

}  // namespace
}  // namespace orbix
