// Worker threads of the framework: start a body on its own thread at a chosen
// priority, change the priority later, and wait for it with a bound. A worker
// that does not end in time is let go (detached), never joined without end.
#ifndef VZ_PLATFORM_FRAMEWORK_THREAD_H_
#define VZ_PLATFORM_FRAMEWORK_THREAD_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace fw {

// Lowest runs the thread under SCHED_IDLE (nice 19 when that is refused);
// normal is the process's own scheduling; highest is normal scheduling at a
// slightly better nice value where the process may have it. Leaving the
// lowest priority needs the right to lower a nice value, so without
// privileges a raise may be refused: the result says whether it took effect.
enum class ThreadPriority { kLowest, kNormal, kHighest };

// A flag that one thread sets and another waits for, with a bound: the
// interruptible pause of a worker loop. Safe to use from any thread.
class StopSignal {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until the signal is set or timeout_ms pass; returns whether it is
  // set. Returns at once when it already is.
  bool WaitFor(unsigned timeout_ms) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// One worker thread. The object is driven from one controlling thread at a
// time (like std::thread); what the body shares with others is the body's own
// business, but it must not depend on this object, which may be gone while a
// detached body still runs.
class WorkerThread {
 public:
  using Body = std::function<int()>;
  // Exit code of a body that let an exception out (it is caught).
  static constexpr int kExceptionExitCode = -1;

  // Starts body on a new thread that takes the given priority before running
  // it. Null when body is empty or the system cannot start a thread.
  static std::unique_ptr<WorkerThread> Start(Body body,
                                             ThreadPriority priority = ThreadPriority::kNormal);

  // Lets a still running body go on alone (detached); never blocks.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Changes the running thread's priority. True when it took effect (or, for
  // a thread not yet running, when it is recorded for its start); false when
  // the system refused or the body has ended.
  bool SetPriority(ThreadPriority priority);

  // Waits up to timeout_ms for the body to end; true when it ended (the
  // thread is then joined). When it has not, the thread is detached and false
  // is returned; a later Join may still wait for the end and report it.
  bool Join(unsigned timeout_ms);
  // Waits for the body to end however long it takes, then joins the thread:
  // for a body whose captures must be gone before the caller goes on.
  void JoinToEnd();

  // Whether the body has returned (its captures already destroyed).
  bool HasEnded() const;
  // The body's result once HasEnded, else 0.
  int ExitCode() const;

 private:
  struct State;
  WorkerThread() = default;
  static void Run(std::shared_ptr<State> state, Body body);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

// JoinToEnd on *worker, which is then dropped; nothing for null.
void JoinToEnd(std::unique_ptr<WorkerThread>* worker);

// Runs drain on the calling thread and on up to `helpers` more worker
// threads, and returns once every one of them has ended, however the calling
// thread's run is left. A helper runs helperDrain with the calling thread's
// id instead, when one is given (a drain that needs to know whose work it
// does). Fewer helpers run when the system refuses a thread. Both must be
// safe on several threads at once and end on their own.
void DrainOnHelpers(std::size_t helpers, const std::function<void()>& drain,
                    const std::function<void(std::thread::id)>& helperDrain = nullptr);

// Suspends the calling thread for ms milliseconds.
void Sleep(unsigned ms);

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_THREAD_H_
