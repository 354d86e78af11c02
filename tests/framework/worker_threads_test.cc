/*
 * Exercises worker threads that run a callable and keep its int result as exit code, and the
 * settable signal that holds such threads at known points. Bodies own their shared state through
 * shared_ptr copies, so it outlives both the test's references and the worker object. A typical
 * test starts a worker, checks the pointer, releases the body through a signal and joins before it
 * reads results. The priority tests let the thread itself ask the kernel how it is scheduled.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/framework/thread.h"

namespace {

using fw::StopSignal;
using fw::ThreadPriority;
using fw::WorkerThread;

// Generous bound for waits that end as soon as the awaited thing happens; it
// only keeps a broken build from hanging.
constexpr unsigned kBound = 10000;

TEST(WorkerThread, RunsTheBodyAndReportsItsExitCode) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<WorkerThread> worker = WorkerThread::Start([ran] {
    *ran = true;
    return 7;
  });
  ASSERT_NE(worker, nullptr);
  EXPECT_TRUE(worker->Join(kBound));
  EXPECT_TRUE(*ran);
  EXPECT_TRUE(worker->HasEnded());
  EXPECT_EQ(worker->ExitCode(), 7);
  EXPECT_FALSE(worker->SetPriority(ThreadPriority::kHighest));  // nothing left to raise
}

TEST(WorkerThread, EmptyBodyStartsNothing) {
  EXPECT_EQ(WorkerThread::Start(WorkerThread::Body()), nullptr);
}

TEST(WorkerThread, ExceptionFromTheBodyEndsItWithTheExceptionCode) {
  // The explicit int is needed: a lambda that only throws would be deduced to return void.
  std::unique_ptr<WorkerThread> worker =
      WorkerThread::Start([]() -> int { throw std::runtime_error("body failed"); });
  ASSERT_NE(worker, nullptr);
  EXPECT_TRUE(worker->Join(kBound));
  EXPECT_EQ(worker->ExitCode(), WorkerThread::kExceptionExitCode);
}

TEST(WorkerThread, JoinedWorkerHasReleasedWhatTheBodyHeld) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  std::unique_ptr<WorkerThread> worker = WorkerThread::Start([held] { return *held; });
  // This leaves the body's copy as the only owner, so watch can expire only once the body itself
  // is destroyed, not merely finished.
  held.reset();
  ASSERT_NE(worker, nullptr);
  ASSERT_TRUE(worker->Join(kBound));
  EXPECT_TRUE(watch.expired());
}

TEST(WorkerThread, TimedOutJoinDetachesAndALaterJoinStillSeesTheEnd) {
  auto release = std::make_shared<StopSignal>();
  std::unique_ptr<WorkerThread> worker = WorkerThread::Start([release] {
    release->WaitFor(kBound);
    return 3;
  });
  ASSERT_NE(worker, nullptr);
  EXPECT_FALSE(worker->Join(0));  // the body cannot end before it is released
  EXPECT_FALSE(worker->HasEnded());
  release->Set();
  // The timed-out Join did not use up the worker: it can be waited for again, and its exit code is
  // still delivered.
  EXPECT_TRUE(worker->Join(kBound));
  EXPECT_EQ(worker->ExitCode(), 3);
}

// A body that outlasts one wait slice of JoinToEnd: it returns only after
// the end, with the body's captures released.
TEST(WorkerThread, JoinToEndWaitsPastItsSliceForTheBodyAndWhatItHeld) {
  auto release = std::make_shared<StopSignal>();
  std::weak_ptr<StopSignal> watch = release;
  std::unique_ptr<WorkerThread> worker = WorkerThread::Start([release] {
    release->WaitFor(kBound);
    return 4;
  });
  ASSERT_NE(worker, nullptr);
  std::thread releaser([signal = release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    signal->Set();
  });
  release.reset();
  worker->JoinToEnd();
  EXPECT_TRUE(worker->HasEnded());
  EXPECT_EQ(worker->ExitCode(), 4);
  // The releaser owns a reference to the signal as well, so it has to end before watch can be
  // expected to have expired.
  releaser.join();
  EXPECT_TRUE(watch.expired());
}

TEST(WorkerThread, WorkerObjectMayGoWhileItsDetachedBodyRuns) {
  auto release = std::make_shared<StopSignal>();
  auto finished = std::make_shared<StopSignal>();
  std::unique_ptr<WorkerThread> worker = WorkerThread::Start([release, finished] {
    release->WaitFor(kBound);
    finished->Set();
    return 0;
  });
  ASSERT_NE(worker, nullptr);
  EXPECT_FALSE(worker->Join(1));
  worker.reset();  // must neither block nor end the process
  release->Set();
  // The body was still waiting on release when the worker object went, so this signal shows that
  // it ran on afterwards.
  EXPECT_TRUE(finished->WaitFor(kBound));
}

TEST(WorkerThread, DestroyingWithoutJoinDoesNotBlock) {
  auto release = std::make_shared<StopSignal>();
  auto finished = std::make_shared<StopSignal>();
  {
    std::unique_ptr<WorkerThread> worker = WorkerThread::Start([release, finished] {
      release->WaitFor(kBound);
      finished->Set();
      return 0;
    });
    ASSERT_NE(worker, nullptr);
  }
  // The worker object is already gone here, without any Join, while both signals live on through
  // the body's captures.
  release->Set();
  EXPECT_TRUE(finished->WaitFor(kBound));
}

// One thread's scheduling as the kernel reports it. The initial policy of -1 matches no real
// policy, so an unfilled snapshot cannot pass for one.
struct Scheduling {
  int policy = -1;
  int nice = 0;
};

// Must run on the thread being examined: 0 means the calling thread, and Linux keeps nice values
// per thread, so passing gettid() reads this thread's value alone.
Scheduling OwnScheduling() {
  Scheduling s;
  s.policy = sched_getscheduler(0);
  errno = 0;
  s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return s;
}

TEST(WorkerThread, LowestPriorityIsIdleSchedulingAndCanBeRaisedLater) {
  // The signals fix the order: at_start is written before started is set, and after_raise only
  // after raised. The test reads both snapshots after the join, so they need no lock.
  struct Shared {
    StopSignal started;
    StopSignal raised;
    Scheduling at_start;
    Scheduling after_raise;
  };
  auto shared = std::make_shared<Shared>();
  std::unique_ptr<WorkerThread> worker = WorkerThread::Start(
      [shared] {
        shared->at_start = OwnScheduling();
        shared->started.Set();
        shared->raised.WaitFor(kBound);
        shared->after_raise = OwnScheduling();
        return 0;
      },
      ThreadPriority::kLowest);
  ASSERT_NE(worker, nullptr);
  ASSERT_TRUE(shared->started.WaitFor(kBound));
  // Raising needs the right to lower a nice value; without it the result is
  // false and the thread keeps running as it was.
  const bool raised = worker->SetPriority(ThreadPriority::kHighest);
  // Set whether or not the raise succeeded, since the body waits for it in both cases.
  shared->raised.Set();
  ASSERT_TRUE(worker->Join(kBound));

  // Either form counts as lowest: the idle policy, or 19, the weakest nice value on Linux.
  EXPECT_TRUE(shared->at_start.policy == SCHED_IDLE || shared->at_start.nice == 19)
      << "policy " << shared->at_start.policy << " nice " << shared->at_start.nice;
  errno = 0;
  const int process_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (raised) {
    EXPECT_EQ(shared->after_raise.policy, SCHED_OTHER);
    // A smaller nice value means a higher priority: with the process at 0, a raised thread may
    // show 0 or -5, but not 19.
    EXPECT_LE(shared->after_raise.nice, process_nice);
  }
}

TEST(WorkerThread, NormalPriorityKeepsTheProcessScheduling) {
  auto seen = std::make_shared<Scheduling>();
  std::unique_ptr<WorkerThread> worker = WorkerThread::Start([seen] {
    *seen = OwnScheduling();
    return 0;
  });
  ASSERT_NE(worker, nullptr);
  ASSERT_TRUE(worker->Join(kBound));
  // Here 0 stands for the test's own thread, whose policy the worker should share.
  EXPECT_EQ(seen->policy, sched_getscheduler(0));
}

TEST(StopSignal, WaitEndsAtOnceWhenSetAndTimesOutWhenNot) {
  StopSignal signal;
  EXPECT_FALSE(signal.IsSet());
  EXPECT_FALSE(signal.WaitFor(0));
  EXPECT_FALSE(signal.WaitFor(1));
  signal.Set();
  EXPECT_TRUE(signal.IsSet());
  EXPECT_TRUE(signal.WaitFor(kBound));  // returns at once
  signal.Reset();
  EXPECT_FALSE(signal.IsSet());
}

TEST(StopSignal, SettingWakesAWaitingThread) {
  auto signal = std::make_shared<StopSignal>();
  auto waiting = std::make_shared<StopSignal>();
  std::unique_ptr<WorkerThread> worker = WorkerThread::Start([signal, waiting] {
    waiting->Set();
    // This wait is longer than the join's bound, 60000 against 10000, so a missed wake-up shows up
    // as a failed join.
    return signal->WaitFor(60000) ? 1 : 0;
  });
  ASSERT_NE(worker, nullptr);
  // The body sets waiting just before it waits, so Set may still come first; the wait then finds
  // the signal set and the exit code is 1 either way.
  ASSERT_TRUE(waiting->WaitFor(kBound));
  signal->Set();
  ASSERT_TRUE(worker->Join(kBound));
  EXPECT_EQ(worker->ExitCode(), 1);
}

}  // namespace
