// The service's request lock: one holder at a time, and the waiters served in
// the order they came.
#include "fair_mutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

using vz::service::FairMutex;

TEST(FairMutex, WaitersHaveTheirTurnsInTheOrderTheyCame) {
  FairMutex mutex;
  std::vector<int> order;
  mutex.lock();
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&mutex, &order, i] {
      std::lock_guard<FairMutex> lock(mutex);
      order.push_back(i);
    });
    // The next one comes only once this one waits.
    while (mutex.Waiting() != static_cast<std::size_t>(i) + 1) std::this_thread::yield();
  }
  mutex.unlock();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(mutex.Waiting(), 0U);
  // Free again: taken at once.
  mutex.lock();
  mutex.unlock();
}

TEST(FairMutex, OneHolderAtATime) {
  FairMutex mutex;
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::lock_guard<FairMutex> lock(mutex);
        ++total;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(total, 8 * 2000);
}

}  // namespace
