#include "platform/utility/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/framework/clock.h"
#include "platform/framework/file_system.h"
#include "platform/framework/thread.h"
#include "platform/utility/paths.h"

namespace ZUZodev {

using Clock = std::chrono::steady_clock;  // the clock's monotonic reading

// One per lock file in this process: which thread holds it, how often, and
// the descriptor that carries the flock while it is held.
struct ScopedFileLock::Holder {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;
  int depth = 0;
  int fd = -1;
};

namespace {

// The holders by lock file, made on first use and kept for the process's
// life (a process locks only a few stores).
std::shared_ptr<ScopedFileLock::Holder> HolderFor(const std::string& key) {
  static std::mutex* const mutex = new std::mutex();
  static auto* const holders = new std::map<std::string, std::shared_ptr<ScopedFileLock::Holder>>();
  std::lock_guard<std::mutex> guard(*mutex);
  std::shared_ptr<ScopedFileLock::Holder>& holder = (*holders)[key];
  if (!holder) holder = std::make_shared<ScopedFileLock::Holder>();
  return holder;
}

// The lock file's path with its folder resolved, so that two spellings of
// one file share one holder. 0, or the errno of resolving the folder.
int CanonicalKey(const std::wstring& path, std::string* key) {
  const std::string os = ZUZodev::ToOsPath(path);
  if (os.empty() && !path.empty()) return EINVAL;  // a NUL inside
  const std::size_t slash = os.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : os.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? os : os.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return EISDIR;
  std::string real;
  if (const int error = fw::CurrentFileSystem()->RealPath(folder, &real)) return error;
  if (real.empty() || real.back() != '/') real.push_back('/');
  *key = real + name;
  return 0;
}

// Opens (creating when missing, never through a link) the lock file and
// takes its flock before the deadline. 0 with *out set, or an errno.
int TakeFileLock(const std::string& path, fw::Clock& clock, Clock::time_point deadline, int* out) {
  const std::shared_ptr<fw::FileSystem> fs = fw::CurrentFileSystem();
  int fd = -1;
  if (const int error = fs->OpenLockFile(path, &fd)) return error;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const int error = fs->TryLock(fd);
    if (error == 0) {
      *out = fd;
      return 0;
    }
    if (error != EWOULDBLOCK) {
      ::close(fd);
      return error;
    }
    const auto now = clock.Monotonic();
    if (now >= deadline) {
      ::close(fd);
      return ETIMEDOUT;
    }
    // A real wait for the other process, whatever clock is installed: a
    // test's clock may make its pauses long to keep a worker quiet.
    fw::Sleep(static_cast<unsigned>(std::chrono::ceil<std::chrono::milliseconds>(
                                        std::min<Clock::duration>(pause, deadline - now))
                                        .count()));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

ScopedFileLock::ScopedFileLock(const std::wstring& lockPath, std::chrono::milliseconds wait) {
  const std::shared_ptr<fw::Clock> clock = fw::CurrentClock();
  const Clock::time_point deadline = clock->Monotonic() + wait;
  std::string key;
  error_ = CanonicalKey(lockPath, &key);
  if (error_ != 0) return;
  std::shared_ptr<Holder> holder = HolderFor(key);
  const std::thread::id me = std::this_thread::get_id();

  std::unique_lock<std::mutex> guard(holder->mutex);
  if (holder->depth > 0 && holder->owner == me) {
    ++holder->depth;
    holder_ = std::move(holder);
    return;
  }
  while (holder->depth > 0) {
    const Clock::duration left = deadline - clock->Monotonic();
    if (left <= Clock::duration::zero() ||
        (holder->released.wait_for(guard, left) == std::cv_status::timeout && holder->depth > 0 &&
         clock->Monotonic() >= deadline)) {
      error_ = ETIMEDOUT;
      return;
    }
  }
  // Reserved for this thread while it waits for the other processes, so the
  // other threads here keep waiting on the condition rather than on the file.
  holder->owner = me;
  holder->depth = 1;
  guard.unlock();
  int fd = -1;
  const int error = TakeFileLock(key, *clock, deadline, &fd);
  guard.lock();
  if (error != 0) {
    holder->depth = 0;
    holder->owner = std::thread::id();
    holder->released.notify_one();
    error_ = error;
    return;
  }
  holder->fd = fd;
  holder_ = std::move(holder);
}

ScopedFileLock::~ScopedFileLock() {
  if (!holder_) return;
  std::lock_guard<std::mutex> guard(holder_->mutex);
  if (--holder_->depth > 0) return;
  // Closing the descriptor releases the flock.
  ::close(holder_->fd);
  holder_->fd = -1;
  holder_->owner = std::thread::id();
  holder_->released.notify_one();
}

}  // namespace ZUZodev
