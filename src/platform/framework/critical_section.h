// The framework's critical section: a lock that the owning thread may take
// again (each Lock needs its own Unlock), as the host's critical sections allow.
#ifndef VZ_PLATFORM_FRAMEWORK_CRITICAL_SECTION_H_
#define VZ_PLATFORM_FRAMEWORK_CRITICAL_SECTION_H_

#include <atomic>
#include <mutex>
#include <thread>

class CCriticalSection {
 public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  // Blocks until the calling thread holds the lock. Always true.
  bool Lock();

  // Takes the lock only if it is free or already held by the calling thread.
  bool TryLock();

  // Releases one Lock of the calling thread. False, changing nothing, when the
  // calling thread does not hold the lock (releasing another thread's lock
  // would be undefined behaviour of the mutex underneath).
  bool Unlock();

  // Whether the calling thread holds the lock.
  bool IsHeldByCurrentThread() const;

 private:
  std::recursive_mutex mutex_;
  // Written only by the holder; read by any thread to refuse foreign Unlocks.
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // guarded by mutex_
};

// Holds a critical section for the guard's lifetime.
class CCriticalSectionGuard {
 public:
  explicit CCriticalSectionGuard(CCriticalSection& section) : section_(section) { section_.Lock(); }
  ~CCriticalSectionGuard() { section_.Unlock(); }
  CCriticalSectionGuard(const CCriticalSectionGuard&) = delete;
  CCriticalSectionGuard& operator=(const CCriticalSectionGuard&) = delete;

 private:
  CCriticalSection& section_;
};

#endif  // VZ_PLATFORM_FRAMEWORK_CRITICAL_SECTION_H_
