// An exclusive advisory lock on a lock file, held against other processes
// (flock) and against the other threads of this process alike.
//
// The lock is re-entrant within a thread: a thread that holds it may take it
// again (for instance a function that locks, called inside an operation that
// already locked), and it is released when the outermost holder lets go.
// Another thread of this process waits for it just as another process does.
// Taking it waits at most a given time; a lock not had by then is a failure
// the caller sees, never a hang.
//
// The lock file is created when missing (never through a symbolic link) and
// is left in place afterwards: removing it would let two writers lock two
// different files of the same name.
#ifndef VZ_PLATFORM_UTILITY_FILE_LOCK_H_
#define VZ_PLATFORM_UTILITY_FILE_LOCK_H_

#include <chrono>
#include <memory>
#include <string>

namespace ZUZodev {

class ScopedFileLock {
 public:
  struct Holder;

  // Takes the lock on the file at lockPath (either separator), waiting at
  // most `wait`. Check held() afterwards.
  ScopedFileLock(const std::wstring& lockPath, std::chrono::milliseconds wait);
  // Releases this hold; the lock itself goes when the thread's outermost
  // hold does.
  ~ScopedFileLock();
  ScopedFileLock(const ScopedFileLock&) = delete;
  ScopedFileLock& operator=(const ScopedFileLock&) = delete;

  bool held() const { return holder_ != nullptr; }
  // Why the lock is not held: ETIMEDOUT when another holder kept it for the
  // whole wait, else the errno of creating or opening the lock file (EROFS,
  // EACCES, ELOOP for a link, ...). 0 when held.
  int error() const { return error_; }

 private:
  std::shared_ptr<Holder> holder_;
  int error_ = 0;
};

}  // namespace ZUZodev

#endif  // VZ_PLATFORM_UTILITY_FILE_LOCK_H_
