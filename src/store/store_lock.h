// The store's single-writer rule and what the calling thread's latest store
// failure was.
//
// Every read-modify-write of a store holds its writer lock: an exclusive
// lock on the lock file ".vuvuzaZedod.json.lock" (the store file's name with
// a leading dot and ".lock") beside the store, shared by all processes and
// threads. The rs::cache functions that write take it themselves; an
// operation that reads the store, decides and writes it back (a component
// operation) takes a StoreWriteLock around the whole of it, and the store
// functions it calls inside take the same lock again without waiting. A lock
// not had within StoreLockWait() is a failed write: the function returns
// false and the store stays as it was. Readers never lock: writes replace the
// file whole by rename.
//
// How a store write happens, for code that writes the store file itself:
// hold a StoreWriteLock for the whole read-modify-write, then hand the new
// text to internal::WriteStoreText (store_io.h), the one atomic writer of the
// store. It refuses a store that is a symbolic link leading out of the store
// folder, uses one fixed temporary file (so a killed write leaves at most
// one, which the next write removes) and records any failure here.
#ifndef VZ_STORE_STORE_LOCK_H_
#define VZ_STORE_STORE_LOCK_H_

#include <chrono>
#include <string>

#include "platform/framework/status.h"
#include "platform/utility/file_lock.h"

namespace rs {
namespace cache {

// How long a writer waits for another writer: 10 seconds unless a test
// says otherwise.
std::chrono::milliseconds StoreLockWait();

// The lock file of the store file at storePath.
std::wstring StoreLockPath(const std::wstring& storePath);

// Holds the writer lock of the store file at storePath while it lives
// (re-entrant within a thread). When Held() is false the caller must not
// write; the failure is recorded for LastStoreFailure().
class StoreWriteLock {
 public:
  explicit StoreWriteLock(const std::wstring& storePath);
  StoreWriteLock(const StoreWriteLock&) = delete;
  StoreWriteLock& operator=(const StoreWriteLock&) = delete;
  bool Held() const { return lock_.held(); }
  // Success when held, else the failure that was recorded.
  const fw::Status& status() const { return status_; }

 private:
  ZUZodev::ScopedFileLock lock_;
  fw::Status status_;
};

// Why a store operation of this thread failed. Only failures are recorded,
// each replacing the one before; successes leave the record alone, so a
// host clears it before an operation and looks at it afterwards.
struct StoreFailure {
  enum class Kind {
    kNone,
    kRead,         // the file could not be read (osError)
    kNotJson,      // its text is not JSON, or its top level not an object (detail)
    kLock,         // the writer lock was not had (osError: ETIMEDOUT, or why the
                   // lock file could not be made)
    kLinkOutside,  // the store file is a symbolic link leading out of the store folder
    kWrite,        // the new content could not be written (osError)
    kUnwritable,   // the document holds what the JSON parser would not read back
  };
  Kind kind = Kind::kNone;
  int osError = 0;
  std::wstring path;    // the store file
  std::wstring detail;  // kNotJson: the parser's message; kLinkOutside: the link's target

  // The write-side kinds: a change that was not stored.
  bool IsWriteFailure() const {
    return kind == Kind::kLock || kind == Kind::kLinkOutside || kind == Kind::kWrite ||
           kind == Kind::kUnwritable;
  }
  // The cause in words, without the path: "permission denied", "it is not
  // JSON (...)", "another program kept the store locked for 10 s", ...
  std::wstring Describe() const;
};

StoreFailure LastStoreFailure();
void ClearStoreFailure();

// The failure the calling thread records while the watch lives, as the
// status of a step: for a caller that turns a store call's bool answer into
// its cause. When the thread records none, the record it had before is put
// back at the end, so LastStoreFailure reads as if no watch had been there.
class StoreFailureWatch {
 public:
  StoreFailureWatch() noexcept;
  ~StoreFailureWatch();
  StoreFailureWatch(const StoreFailureWatch&) = delete;
  StoreFailureWatch& operator=(const StoreFailureWatch&) = delete;

  // The failure recorded since the watch began (its kind's code, osError as
  // the number, the path and the cause in words as the message); otherwise
  // when none was.
  fw::Status Failure(fw::Status otherwise) const;

 private:
  StoreFailure saved_;
};

namespace internal {
// Records a failure for the calling thread.
void RecordStoreFailure(StoreFailure::Kind kind, const std::wstring& path, int osError,
                        const std::wstring& detail = std::wstring());
// Records the failure as RecordStoreFailure does and gives it as the result
// of the step that failed: the code for its kind, osError as its number, its
// description as the message.
fw::Status StoreFailed(StoreFailure::Kind kind, const std::wstring& path, int osError,
                       const std::wstring& detail = std::wstring());
// That status alone, nothing recorded.
fw::Status StatusOf(StoreFailure::Kind kind, const std::wstring& path, int osError,
                    const std::wstring& detail);
}  // namespace internal

namespace testing {
// Sets StoreLockWait() while it lives.
class ScopedLockWait {
 public:
  explicit ScopedLockWait(std::chrono::milliseconds wait);
  ~ScopedLockWait();
  ScopedLockWait(const ScopedLockWait&) = delete;
  ScopedLockWait& operator=(const ScopedLockWait&) = delete;

 private:
  std::chrono::milliseconds previous_;
};
}  // namespace testing

}  // namespace cache
}  // namespace rs

#endif  // VZ_STORE_STORE_LOCK_H_
