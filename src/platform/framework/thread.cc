#include "platform/framework/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/framework/no_exception.h"

namespace fw {

namespace {

constexpr int kLowestNice = 19;
constexpr int kHighestBoost = 2;  // nice steps below the process's own

int ProcessNice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  return errno == 0 ? nice : 0;
}

// Applies a priority to one thread (by its kernel id). Linux schedules
// threads one by one, so these calls touch that thread alone.
bool ApplyPriority(pid_t tid, ThreadPriority priority) {
  sched_param param{};
  param.sched_priority = 0;
  if (priority == ThreadPriority::kLowest) {
    if (sched_setscheduler(tid, SCHED_IDLE, &param) == 0) return true;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kLowestNice) == 0;
  }
  const int base = ProcessNice();
  if (sched_getscheduler(tid) != SCHED_OTHER && sched_setscheduler(tid, SCHED_OTHER, &param) != 0) {
    return false;
  }
  if (priority == ThreadPriority::kHighest) {
    const int boosted = base - kHighestBoost < -20 ? -20 : base - kHighestBoost;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), boosted) == 0) return true;
  }
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base) == 0;
}

}  // namespace

void StopSignal::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void StopSignal::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool StopSignal::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool StopSignal::WaitFor(unsigned timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return set_; });
}

struct WorkerThread::State {
  std::mutex mutex;
  std::condition_variable ended_changed;
  ThreadPriority priority = ThreadPriority::kNormal;
  pid_t tid = 0;
  bool started = false;
  bool ended = false;
  int exit_code = 0;
};

std::unique_ptr<WorkerThread> WorkerThread::Start(Body body, ThreadPriority priority) {
  if (!body) return nullptr;
  std::unique_ptr<WorkerThread> worker(new WorkerThread());
  worker->state_ = std::make_shared<State>();
  worker->state_->priority = priority;
  try {
    worker->thread_ = std::thread(&WorkerThread::Run, worker->state_, std::move(body));
  } catch (const std::system_error&) {
    return nullptr;
  }
  return worker;
}

void WorkerThread::Run(std::shared_ptr<State> state, Body body) {
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->tid = gettid();
    if (state->priority != ThreadPriority::kNormal) ApplyPriority(state->tid, state->priority);
    state->started = true;
  }
  const int code = NoExceptionLeaves<int>(kExceptionExitCode, [&] { return body(); });
  // Whatever the body captured goes before the end is reported, so that a
  // joined worker leaves nothing of its body behind.
  NoExceptionLeaves([&] { body = nullptr; });
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->ended = true;
    state->exit_code = code;
  }
  state->ended_changed.notify_all();
}

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) thread_.detach();
}

bool WorkerThread::SetPriority(ThreadPriority priority) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->ended) return false;
  state_->priority = priority;
  if (!state_->started) return true;
  // Holding the mutex keeps the thread from reporting its end, so its kernel
  // id still names it and cannot have been reused.
  return ApplyPriority(state_->tid, priority);
}

bool WorkerThread::Join(unsigned timeout_ms) {
  bool ended;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    ended = state_->ended_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                           [this] { return state_->ended; });
  }
  if (thread_.joinable()) {
    if (ended) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  return ended;
}

bool WorkerThread::HasEnded() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->ended;
}

void WorkerThread::JoinToEnd() {
  // Join detaches on a timeout, and a later Join still waits for the end.
  constexpr unsigned kSliceMs = 1000;
  while (!Join(kSliceMs)) {
  }
}

void JoinToEnd(std::unique_ptr<WorkerThread>* worker) {
  if (!*worker) return;
  (*worker)->JoinToEnd();
  worker->reset();
}

int WorkerThread::ExitCode() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->ended ? state_->exit_code : 0;
}

void DrainOnHelpers(std::size_t helpers, const std::function<void()>& drain,
                    const std::function<void(std::thread::id)>& helperDrain) {
  // Waits for every helper however this is left, so that nothing drain
  // writes is read before it is written.
  struct Helpers {
    std::vector<std::unique_ptr<WorkerThread>> threads;
    Helpers() = default;
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;
    ~Helpers() {
      for (const std::unique_ptr<WorkerThread>& thread : threads) thread->JoinToEnd();
    }
  } started;
  const std::thread::id origin = std::this_thread::get_id();
  started.threads.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    std::unique_ptr<WorkerThread> thread =
        WorkerThread::Start([&drain, &helperDrain, origin]() -> int {
          if (helperDrain) {
            helperDrain(origin);
          } else {
            drain();
          }
          return 0;
        });
    if (thread == nullptr) break;
    started.threads.push_back(std::move(thread));
  }
  drain();
}

void Sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace fw
