/*
 * Takes the store's writer lock through a lock file beside the store, and keeps the latest store
 * failure of each thread. A failing step records its kind, path, error number and detail in the
 * thread's record, and the same values become an fw::Status whose message Describe words. A
 * StoreFailureWatch sets the earlier record aside while it lives, so that what is recorded
 * meanwhile can be told apart. The lock wait is one value for the whole process, which
 * ScopedLockWait changes for its lifetime.
 */
#include "store/store_lock.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <utility>

#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"

namespace rs {
namespace cache {
namespace {

constexpr std::chrono::milliseconds kDefaultLockWait(10000);

// Kept as a bare count of milliseconds so that it can be read and exchanged atomically while other
// threads take locks.
std::atomic<long long>& LockWaitMs() {
  static std::atomic<long long> wait{kDefaultLockWait.count()};
  return wait;
}

// Each thread has its own record, so a failure must be asked for on the thread where it happened.
StoreFailure& ThreadFailure() {
  thread_local StoreFailure failure;
  return failure;
}

std::wstring OsErrorText(int error) {
  // strerror_r in its GNU form: the text may not be in the buffer.
  char buffer[256] = {0};
  const char* text = ::strerror_r(error, buffer, sizeof(buffer));
  std::wstring wide = fw::FromUtf8(text != nullptr ? text : "unknown error");
  // The text follows a colon inside a sentence, so "No such file" becomes "no such file".
  if (!wide.empty()) wide[0] = static_cast<wchar_t>(std::towlower(wide[0]));
  return wide;
}

}  // namespace

std::chrono::milliseconds StoreLockWait() { return std::chrono::milliseconds(LockWaitMs().load()); }

// "/data/store.json" gives "/data/.store.json.lock", and a bare "store.json" gives
// ".store.json.lock". The separator stays with the folder part.
std::wstring StoreLockPath(const std::wstring& storePath) {
  const std::size_t slash = storePath.find_last_of(L"/\\");
  const std::wstring folder =
      slash == std::wstring::npos ? std::wstring() : storePath.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? storePath : storePath.substr(slash + 1);
  return folder + L"." + name + L".lock";
}

// A lock that is not obtained is reported through status_, so the owner must check status() before
// writing, as WriteStoreText does.
StoreWriteLock::StoreWriteLock(const std::wstring& storePath)
    : lock_(StoreLockPath(storePath), StoreLockWait()) {
  if (!lock_.held()) {
    status_ = internal::StoreFailed(StoreFailure::Kind::kLock, storePath, lock_.error());
  }
}

// The phrases carry on the sentence StatusOf begins with "the store", the path and a colon; a new
// one must fit after that.
std::wstring StoreFailure::Describe() const {
  switch (kind) {
    case Kind::kNone:
      return L"no failure";
    case Kind::kRead:
      return L"it cannot be read: " + OsErrorText(osError);
    case Kind::kNotJson:
      return L"it is damaged: it does not hold a store document" +
             (detail.empty() ? std::wstring() : L" (" + detail + L")");
    case Kind::kLock:
      if (osError == ETIMEDOUT) {
        // Whole seconds, the remainder dropped: the default 10000 ms reads as "10 s".
        return L"another program kept the store locked for " +
               std::to_wstring(StoreLockWait().count() / 1000) + L" s";
      }
      return L"its lock file cannot be made: " + OsErrorText(osError);
    case Kind::kLinkOutside:
      return L"it is a symbolic link to " + detail +
             L", outside the store folder; the store is not written through it";
    case Kind::kWrite:
      return L"it cannot be written: " + OsErrorText(osError);
    case Kind::kUnwritable:
      return L"the new content holds values that could not be read back";
  }
  return std::wstring();
}

// Returns a copy, which later failures on the thread do not change.
StoreFailure LastStoreFailure() { return ThreadFailure(); }

void ClearStoreFailure() { ThreadFailure() = StoreFailure(); }

namespace internal {

void RecordStoreFailure(StoreFailure::Kind kind, const std::wstring& path, int osError,
                        const std::wstring& detail) {
  // Out of memory copying the texts: the kind is still there.
  fw::NoExceptionLeaves([&] {
    StoreFailure& failure = ThreadFailure();
    // The two plain values are set before the texts, whose copying can throw, so they are in place
    // whatever happens next.
    failure.kind = kind;
    failure.osError = osError;
    failure.path = path;
    failure.detail = detail;
  });
}

fw::Status StoreFailed(StoreFailure::Kind kind, const std::wstring& path, int osError,
                       const std::wstring& detail) {
  RecordStoreFailure(kind, path, osError, detail);
  return StatusOf(kind, path, osError, detail);
}

}  // namespace internal

// Swapping moves the texts instead of copying them, so it needs no memory and keeps the noexcept
// promise.
StoreFailureWatch::StoreFailureWatch() noexcept { std::swap(saved_, ThreadFailure()); }

// A failure recorded during the watch stays and the earlier one is dropped; otherwise the earlier
// one returns. The watch must end on the thread that began it, since the record belongs to the
// thread.
StoreFailureWatch::~StoreFailureWatch() {
  StoreFailure& failure = ThreadFailure();
  if (failure.kind == StoreFailure::Kind::kNone) std::swap(failure, saved_);
}

// A recorded failure takes precedence; otherwise is used only when the record is empty.
fw::Status StoreFailureWatch::Failure(fw::Status otherwise) const {
  const StoreFailure& failure = ThreadFailure();
  if (failure.kind == StoreFailure::Kind::kNone) return otherwise;
  return internal::StatusOf(failure.kind, failure.path, failure.osError, failure.detail);
}

namespace internal {

fw::Status StatusOf(StoreFailure::Kind kind, const std::wstring& path, int osError,
                    const std::wstring& detail) {
  fw::Status::Code code = fw::Status::Code::kInternal;
  switch (kind) {
    case StoreFailure::Kind::kNone:
      break;
    case StoreFailure::Kind::kRead:
      code = fw::Status::Code::kReadError;
      break;
    case StoreFailure::Kind::kNotJson:
      code = fw::Status::Code::kCorruption;
      break;
    case StoreFailure::Kind::kLock:
      code = fw::Status::Code::kBusy;
      break;
    case StoreFailure::Kind::kLinkOutside:
      code = fw::Status::Code::kRefused;
      break;
    case StoreFailure::Kind::kWrite:
      code = fw::Status::Code::kWriteError;
      break;
    case StoreFailure::Kind::kUnwritable:
      code = fw::Status::Code::kInvalidArgument;
      break;
  }
  // If making the message throws, the caller still gets the code and the error number, with an
  // empty text.
  return fw::NoExceptionLeaves<fw::Status>(fw::Status(code, osError, std::string()), [&] {
    StoreFailure failure;
    failure.kind = kind;
    failure.osError = osError;
    failure.detail = detail;
    return fw::Status(code, osError, fw::ToUtf8(L"the store " + path + L": " + failure.Describe()));
  });
}

}  // namespace internal

namespace testing {

// exchange sets the new wait and fetches the old in one step. Nested scopes must end in reverse
// order for the first value to come back.
ScopedLockWait::ScopedLockWait(std::chrono::milliseconds wait)
    : previous_(std::chrono::milliseconds(LockWaitMs().exchange(wait.count()))) {}

ScopedLockWait::~ScopedLockWait() { LockWaitMs().store(previous_.count()); }

}  // namespace testing

}  // namespace cache
}  // namespace rs
