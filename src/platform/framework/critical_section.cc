#include "platform/framework/critical_section.h"

bool CCriticalSection::Lock() {
  mutex_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++depth_;
  return true;
}

bool CCriticalSection::TryLock() {
  if (!mutex_.try_lock()) return false;
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++depth_;
  return true;
}

bool CCriticalSection::Unlock() {
  // Only the holder ever stores its own id, so seeing it means we hold the lock.
  if (!IsHeldByCurrentThread()) return false;
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
  return true;
}

bool CCriticalSection::IsHeldByCurrentThread() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
