/*
 * Covers the recursive lock CCriticalSection and its scope guard. Ownership belongs to a thread,
 * so the tests use helper threads to see the section as a non-owner does, and join them before
 * looking at the flags they set. The last test checks exclusion by its effect on a plain counter.
 */
#include "platform/framework/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(CriticalSection, GuardHoldsForItsScope) {
  CCriticalSection section;
  {
    CCriticalSectionGuard guard(section);
    EXPECT_TRUE(section.IsHeldByCurrentThread());
    bool other_got_it = true;
    // The try has to come from another thread, because the owner could take the section again. The
    // flag starts as true, so false can come only from TryLock.
    std::thread([&] { other_got_it = section.TryLock(); }).join();
    EXPECT_FALSE(other_got_it);
  }
  EXPECT_FALSE(section.IsHeldByCurrentThread());
  bool other_got_it = false;
  std::thread([&] {
    other_got_it = section.TryLock();
    // The thread that got the section must release it itself; an unlock from the test's thread
    // would be refused.
    if (other_got_it) section.Unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

TEST(CriticalSection, OwnerMayTakeItAgainAndNeedsAsManyUnlocks) {
  CCriticalSection section;
  ASSERT_TRUE(section.Lock());
  ASSERT_TRUE(section.Lock());
  EXPECT_TRUE(section.Unlock());
  EXPECT_TRUE(section.IsHeldByCurrentThread());
  EXPECT_TRUE(section.Unlock());
  EXPECT_FALSE(section.IsHeldByCurrentThread());
  EXPECT_FALSE(section.Unlock());  // nothing left to release
}

TEST(CriticalSection, UnlockByAnotherThreadIsRefused) {
  CCriticalSection section;
  section.Lock();
  bool unlocked = true;
  bool taken = true;
  std::thread([&] {
    unlocked = section.Unlock();
    // This try shows that the refused unlock did not free the section after all.
    taken = section.TryLock();
  }).join();
  EXPECT_FALSE(unlocked);
  EXPECT_FALSE(taken);
  EXPECT_TRUE(section.IsHeldByCurrentThread());
  EXPECT_TRUE(section.Unlock());
}

TEST(CriticalSection, ExcludesOtherThreads) {
  CCriticalSection section;
  long counter = 0;  // deliberately not atomic: only the lock protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CCriticalSectionGuard guard(section);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
