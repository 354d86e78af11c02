// The refresh-needed monitor: the component's own thread. Every pause (10000
// ms) it compares how many annotations and comments the service holds for the
// watched review with how many the store holds, and when they differ posts
// "WN.RefreshNeeded" to the host's main thread. It never writes the store and
// never signs in.
//
// What the monitor reads lives in a SharedState that the component and the
// thread own together, so a thread still inside a service call when its
// component is destroyed finishes on state that is still alive.
#ifndef VZ_COMPONENT_MONITOR_H_
#define VZ_COMPONENT_MONITOR_H_

#include <cpprest/json.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/framework/clock.h"
#include "platform/framework/critical_section.h"
#include "platform/framework/status.h"
#include "platform/framework/thread.h"

namespace rs {
namespace monitor {

constexpr unsigned kDefaultPauseMs = 10000;

struct SharedState {
  // The monitor pauses on clock (tests give a simulated one).
  explicit SharedState(std::shared_ptr<fw::Clock> clock) : clock(std::move(clock)) {}
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // The stop flag; setting it ends the monitor's pause at once.
  fw::StopSignal stop;
  // The component lock: guards notifyFlag and watchedReviewId.
  CCriticalSection lock;
  int notifyFlag = 1;  // non-zero: no checks
  std::wstring watchedReviewId;

  void SetStorePath(const std::wstring& path);
  std::wstring StorePath() const;

  // Sets the stop flag. Once this returns the monitor creates no command
  // receiver and posts no command any more, even if it is still running.
  void RequestStop();

  // Held by the monitor from its last stop check to the end of its post;
  // RequestStop takes it after setting the flag.
  std::mutex postMutex;
  const std::shared_ptr<fw::Clock> clock;

 private:
  mutable std::mutex pathMutex_;
  std::wstring storePath_;  // a copy of RSJsonPath(), guarded by pathMutex_
};

// The annotation count of review items: over every item that is not null,
// the number of elements of its annotations array, plus for every annotation
// that is not null the number of elements of its comments array. Members
// that are missing or of another type count 0; a value that is not an array
// counts 0.
std::size_t AnnotationCount(const web::json::value& items);

// The annotation count of those items whose "review_id" is a string equal
// to reviewId (exact, case-sensitive).
std::size_t ReviewAnnotationCount(const web::json::value& items, const std::wstring& reviewId);

// One cycle's checks and, when the counts differ, the post. Success when it
// compared the counts (posting or not) or had nothing to check (checks
// quiet, not signed in, no watched review, stopping); else the first
// failure: the service's answer to the fetch, the store's read, no command
// manager. May throw what the JSON library throws; Run guards it.
fw::Status RunCycle(SharedState& state);

// The thread body: cycles until the stop flag is set; returns 0. Never
// throws.
int Run(const std::shared_ptr<SharedState>& state);

// Starts the monitor thread on state at the lowest priority; null when no
// thread could be started (the component then simply has no monitor).
std::unique_ptr<fw::WorkerThread> Start(const std::shared_ptr<SharedState>& state);

}  // namespace monitor
}  // namespace rs

#endif  // VZ_COMPONENT_MONITOR_H_
