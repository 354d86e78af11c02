// The writers' lock: exclusive across processes and across threads, taken
// again freely by the thread that holds it, and never waited for longer
// than asked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/utility/file_lock.h"
#include "support/temp_dir.h"

namespace {

using std::chrono::milliseconds;
using ZUZodev::ScopedFileLock;

// Each test gets a temporary folder of its own, so the lock file of one test cannot hold up
// another.
class FileLockTest : public ::testing::Test {
 protected:
  std::wstring LockPath() const { return dir_.WFile(".store.lock"); }
  vz_test::TempDir dir_;
};

TEST_F(FileLockTest, TheHoldingThreadTakesItAgainAndItIsFreeOnlyAfterTheOutermostHold) {
  std::atomic<bool> otherHeld{false};
  {
    ScopedFileLock outer(LockPath(), milliseconds(1000));
    ASSERT_TRUE(outer.held());
    {
      // The same file named another way is the same lock.
      ScopedFileLock inner(dir_.WFile("./.store.lock"), milliseconds(0));
      EXPECT_TRUE(inner.held());
    }
    // Still held after the inner hold ended: another thread cannot have it.
    std::thread other([&] {
      // The outer hold lasts until after the join, so this attempt can only run out its 50
      // milliseconds and report ETIMEDOUT.
      ScopedFileLock attempt(LockPath(), milliseconds(50));
      otherHeld = attempt.held();
      EXPECT_EQ(attempt.error(), ETIMEDOUT);
    });
    other.join();
    EXPECT_FALSE(otherHeld);
  }
  // The lock is a temporary: held() is read first and the lock is given up at the end of the
  // statement.
  std::thread other([&] { otherHeld = ScopedFileLock(LockPath(), milliseconds(50)).held(); });
  other.join();
  EXPECT_TRUE(otherHeld);
}

TEST_F(FileLockTest, ThreadsTakeTurnsAndNoTwoHoldItAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ScopedFileLock lock(LockPath(), milliseconds(10000));
        if (!lock.held()) {
          ++failures;
          continue;
        }
        // fetch_add returns the count from before the addition, so anything but 0 means another
        // thread is inside. The yield before the decrement gives other threads a chance to run and
        // expose a broken lock.
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(FileLockTest, AnotherProcessHoldingItMakesTheWaitEndInFailureThenItIsHad) {
  // One pipe per direction: the child reports on ready and waits on release. Both must exist
  // before the fork so that the two processes share them.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, which runs no destructors: the lock ends with the process,
    // and the fixture's folder is not removed under the parent.
    ScopedFileLock lock(LockPath(), milliseconds(1000));
    const char ok = lock.held() ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(3);
    char go = 0;
    if (::read(release[0], &go, 1) != 1) ::_exit(3);
    ::_exit(0);
  }
  char ok = 0;
  // This read blocks until the child has tried for the lock, so the timing below starts with the
  // lock surely held elsewhere.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  const auto start = std::chrono::steady_clock::now();
  {
    ScopedFileLock attempt(LockPath(), milliseconds(150));
    EXPECT_FALSE(attempt.held());
    EXPECT_EQ(attempt.error(), ETIMEDOUT);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the full 150 milliseconds were waited; the upper one is wide to
  // allow for a slow machine.
  EXPECT_GE(waited, milliseconds(150));
  EXPECT_LT(waited, milliseconds(5000));

  // Released while this process waits: the wait ends in the lock.
  std::thread releaser([&] {
    // The delay gives the main thread time to start waiting while the child still holds the lock.
    std::this_thread::sleep_for(milliseconds(100));
    const char go = 'g';
    EXPECT_EQ(::write(release[1], &go, 1), 1);
  });
  {
    ScopedFileLock lock(LockPath(), milliseconds(10000));
    EXPECT_TRUE(lock.held());
  }
  releaser.join();
  int status = 0;
  // Collects the child and its exit status; a failed pipe read or write in the child would show up
  // as 3.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(FileLockTest, ALockFileThatCannotBeMadeIsAFailureWithItsCause) {
  // A link in the lock file's place is never followed.
  const std::string outside = dir_.File("outside");
  vz_test::WriteBytes(outside, "keep");
  ASSERT_EQ(::symlink(outside.c_str(), dir_.File(".store.lock").c_str()), 0);
  ScopedFileLock linked(LockPath(), milliseconds(10));
  EXPECT_FALSE(linked.held());
  EXPECT_EQ(linked.error(), ELOOP);
  EXPECT_EQ(vz_test::ReadBytes(outside), "keep");

  // Missing parent folders are not created for the lock file, so the attempt fails with ENOENT.
  ScopedFileLock missing(dir_.WFile("no/such/folder/.lock"), milliseconds(10));
  EXPECT_FALSE(missing.held());
  EXPECT_EQ(missing.error(), ENOENT);
}

}  // namespace
