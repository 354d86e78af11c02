// A mutex that is handed to its waiters in the order they came (a ticket
// lock): under many concurrent requests each waits for those before it and
// no request waits far longer than the others, as with std::mutex, which
// lets a thread that just unlocked take it again ahead of the waiters.
#ifndef VZ_SERVICE_FAIR_MUTEX_H_
#define VZ_SERVICE_FAIR_MUTEX_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vz {
namespace service {

class FairMutex {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    const std::uint64_t ticket = next_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_FAIR_MUTEX_H_
