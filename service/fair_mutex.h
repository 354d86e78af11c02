// A mutex that is handed to its waiters in the order they came: under many
// concurrent requests each waits for those before it and no request waits
// far longer than the others, as with std::mutex, which lets a thread that
// just unlocked take it again ahead of the waiters. An unlock wakes only the
// next waiter, which then holds the mutex, so a queue of waiting requests
// costs one wake-up per turn and not one for every waiter.
#ifndef VZ_SERVICE_FAIR_MUTEX_H_
#define VZ_SERVICE_FAIR_MUTEX_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace vz {
namespace service {

class FairMutex {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!held_) {
      held_ = true;
      return;
    }
    Waiter me;
    waiters_.push_back(&me);
    me.turn.wait(guard, [&me] { return me.granted; });
  }
  void unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // Handed over still held. Told under the lock: the waiter's record
    // lives on its stack until it sees the grant, which needs the lock.
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->granted = true;
    next->turn.notify_one();
  }
  // How many wait for their turn now (for tests).
  std::size_t Waiting() {
    std::lock_guard<std::mutex> guard(mutex_);
    return waiters_.size();
  }

 private:
  struct Waiter {
    std::condition_variable turn;
    bool granted = false;
  };

  std::mutex mutex_;
  std::deque<Waiter*> waiters_;  // in the order they came
  bool held_ = false;
};

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_FAIR_MUTEX_H_
