// The component's one view of time: the wall clock (seconds since the Unix
// epoch, UTC), a monotonic reading for deadlines and expiries, and the
// interruptible pause of a worker loop. The process uses the system clock
// unless a host or a test installs another (ScopedClock); code that keeps
// time across calls takes the clock once (CurrentClock) and keeps it.
#ifndef VZ_PLATFORM_FRAMEWORK_CLOCK_H_
#define VZ_PLATFORM_FRAMEWORK_CLOCK_H_

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/framework/thread.h"

namespace fw {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the Unix epoch, UTC; -1 when the system has no time.
  virtual std::time_t Now() = 0;
  // A reading that never goes back, for deadlines and expiries.
  virtual std::chrono::steady_clock::time_point Monotonic() = 0;
  // Pauses until stop is set or pause has passed on this clock; returns
  // whether stop is set. Returns at once when it already is.
  virtual bool Pause(const StopSignal& stop, std::chrono::milliseconds pause) = 0;
};

// The system's clock: time(), steady_clock and a real wait.
std::shared_ptr<Clock> SystemClock();

// The installed clock (the system's when none is installed). Never null.
std::shared_ptr<Clock> CurrentClock();

// Installs clock for the object's lifetime and puts the previous one back
// after it. Code that took the clock before keeps the one it took.
class ScopedClock {
 public:
  explicit ScopedClock(std::shared_ptr<Clock> clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::shared_ptr<Clock> previous_;
};

// A clock for tests. Its wall time stands still (at the system's time when
// it was made, or SetNow's) until Advance or a pause moves it; its monotonic
// reading is the system's plus what was advanced, so real deadlines still
// pass. A pause lasts realPause of real time whatever was asked for (short,
// so a worker loop cycles quickly without spinning, or long, to keep it
// quiet) and then counts as passed: the clock advances by what was asked.
// Every pause asked for is recorded, and an observer set with OnPause is
// called with the count of pauses so far before each one begins. Safe to
// use from any thread.
class SimulatedClock : public Clock {
 public:
  explicit SimulatedClock(std::chrono::milliseconds realPause = std::chrono::milliseconds(5));

  std::time_t Now() override;
  std::chrono::steady_clock::time_point Monotonic() override;
  bool Pause(const StopSignal& stop, std::chrono::milliseconds pause) override;

  void Advance(std::chrono::milliseconds by);
  void SetNow(std::time_t now);
  void OnPause(std::function<void(unsigned count)> observer);
  // Every pause asked for so far, in order.
  std::vector<std::chrono::milliseconds> Pauses() const;

 private:
  mutable std::mutex mutex_;
  std::chrono::milliseconds elapsed_{0};  // what Advance and pauses added
  std::time_t start_;
  const std::chrono::milliseconds realPause_;
  std::function<void(unsigned)> observer_;
  std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_CLOCK_H_
