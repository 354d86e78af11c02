/*
 * Exercises the lookup of the current clock and the simulated clock behind it. One test nests
 * ScopedClock objects and checks that the end of a scope brings back the clock that was current
 * before it. The others drive a SimulatedClock directly, where Advance and Pause move wall time
 * and SetNow replaces it.
 */
#include "platform/framework/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/framework/thread.h"

namespace {

using std::chrono::milliseconds;

TEST(ClockTest, TheSystemClockIsCurrentUnlessAnotherIsInstalled) {
  EXPECT_EQ(fw::CurrentClock(), fw::SystemClock());
  auto outer = std::make_shared<fw::SimulatedClock>();
  {
    const fw::ScopedClock installOuter(outer);
    EXPECT_EQ(fw::CurrentClock(), outer);
    {
      const fw::ScopedClock installInner(std::make_shared<fw::SimulatedClock>());
      EXPECT_NE(fw::CurrentClock(), outer);
    }
    EXPECT_EQ(fw::CurrentClock(), outer);
  }
  EXPECT_EQ(fw::CurrentClock(), fw::SystemClock());
  // The two times are read one after the other, so a second may tick over between them; hence the
  // tolerance.
  const std::time_t now = fw::SystemClock()->Now();
  EXPECT_LE(std::abs(now - std::time(nullptr)), 2);
}

TEST(ClockTest, SimulatedWallTimeMovesOnlyWhenAdvanced) {
  fw::SimulatedClock clock;
  clock.SetNow(1000000);
  EXPECT_EQ(clock.Now(), 1000000);
  const auto before = clock.Monotonic();
  clock.Advance(milliseconds(90 * 1000));
  EXPECT_EQ(clock.Now(), 1000090);
  EXPECT_GE(clock.Monotonic() - before, milliseconds(90 * 1000));
  // Wall time may also be set backwards.
  clock.SetNow(5);
  EXPECT_EQ(clock.Now(), 5);
}

TEST(ClockTest, ASimulatedPauseIsShortRecordedObservedAndCountsAsPassed) {
  fw::SimulatedClock clock(milliseconds(1));
  clock.SetNow(0);
  std::vector<unsigned> observed;
  clock.OnPause([&observed](unsigned count) { observed.push_back(count); });
  fw::StopSignal stop;
  const auto started = std::chrono::steady_clock::now();
  // False means the pause ran its course, true that the stop signal ended it.
  EXPECT_FALSE(clock.Pause(stop, milliseconds(10000)));
  EXPECT_FALSE(clock.Pause(stop, milliseconds(20000)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(5000));
  // From 0, pauses of 10 s and 20 s add up to 30, although the real wait was under 5 s.
  EXPECT_EQ(clock.Now(), 30);
  EXPECT_EQ(clock.Pauses(), (std::vector<milliseconds>{milliseconds(10000), milliseconds(20000)}));
  EXPECT_EQ(observed, (std::vector<unsigned>{1, 2}));

  // A set stop signal ends the pause and the time does not move.
  stop.Set();
  EXPECT_TRUE(clock.Pause(stop, milliseconds(10000)));
  EXPECT_EQ(clock.Now(), 30);
  // The signal is still set, so the real clock must return early too instead of waiting a minute.
  EXPECT_TRUE(fw::SystemClock()->Pause(stop, milliseconds(60000)));
}

}  // namespace
