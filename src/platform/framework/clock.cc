/*
 * Supplies the time and interruptible pauses through one replaceable process-wide clock.
 * CurrentClock returns the installed clock, or the system clock when the slot is empty;
 * ScopedClock fills the slot and restores the earlier content when destroyed. SimulatedClock
 * records each pause and adds it to an offset instead of waiting it out.
 */
#include "platform/framework/clock.h"

#include <utility>

namespace fw {
namespace {

class SystemClockImpl : public Clock {
 public:
  std::time_t Now() override { return std::time(nullptr); }
  std::chrono::steady_clock::time_point Monotonic() override {
    return std::chrono::steady_clock::now();
  }
  bool Pause(const StopSignal& stop, std::chrono::milliseconds pause) override {
    // The pause must not be negative, as the cast would wrap it to a very long wait.
    return stop.WaitFor(static_cast<unsigned>(pause.count()));
  }
};

std::mutex& SlotMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Clock>& Slot() {
  static std::shared_ptr<Clock> installed;
  return installed;
}

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClockImpl>();
  return clock;
}

std::shared_ptr<Clock> CurrentClock() {
  std::lock_guard<std::mutex> guard(SlotMutex());
  // The returned shared_ptr keeps the clock alive even if its ScopedClock ends meanwhile.
  return Slot() ? Slot() : SystemClock();
}

// Nested scopes must end in reverse order, because each puts back what it found.
ScopedClock::ScopedClock(std::shared_ptr<Clock> clock) {
  std::lock_guard<std::mutex> guard(SlotMutex());
  previous_ = std::move(Slot());
  Slot() = std::move(clock);
}

ScopedClock::~ScopedClock() {
  std::lock_guard<std::mutex> guard(SlotMutex());
  Slot() = std::move(previous_);
}

SimulatedClock::SimulatedClock(std::chrono::milliseconds realPause)
    : start_(std::time(nullptr)), realPause_(realPause) {}

std::time_t SimulatedClock::Now() {
  std::lock_guard<std::mutex> guard(mutex_);
  return start_ + static_cast<std::time_t>(
                      std::chrono::duration_cast<std::chrono::seconds>(elapsed_).count());
}

std::chrono::steady_clock::time_point SimulatedClock::Monotonic() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Real time still runs here, whereas Now moves only through Advance and SetNow.
  return std::chrono::steady_clock::now() + elapsed_;
}

bool SimulatedClock::Pause(const StopSignal& stop, std::chrono::milliseconds pause) {
  std::function<void(unsigned)> observer;
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    pauses_.push_back(pause);
    count = static_cast<unsigned>(pauses_.size());
    observer = observer_;
  }
  // The observer runs outside the lock: it may read the clock.
  if (observer) observer(count);
  // A stop during the short real wait returns before Advance, so the simulated time stays put.
  if (stop.WaitFor(static_cast<unsigned>(realPause_.count()))) return true;
  // Advance locks mutex_ itself, so it must be called with the lock released.
  Advance(pause);
  return stop.IsSet();
}

void SimulatedClock::Advance(std::chrono::milliseconds by) {
  std::lock_guard<std::mutex> guard(mutex_);
  elapsed_ += by;
}

void SimulatedClock::SetNow(std::time_t now) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Subtracts the offset that Now adds: with 2500 ms elapsed, SetNow(5000) stores 4998 and Now
  // gives 5000.
  start_ = now - static_cast<std::time_t>(
                     std::chrono::duration_cast<std::chrono::seconds>(elapsed_).count());
}

void SimulatedClock::OnPause(std::function<void(unsigned count)> observer) {
  std::lock_guard<std::mutex> guard(mutex_);
  observer_ = std::move(observer);
}

std::vector<std::chrono::milliseconds> SimulatedClock::Pauses() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return pauses_;
}

}  // namespace fw
