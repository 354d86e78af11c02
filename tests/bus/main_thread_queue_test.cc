/*
 * Checks the queue that carries commands from other threads to the main thread. A typical test
 * registers a recording receiver through Use(), posts a command from a short-lived worker thread,
 * then pumps on its own thread and compares the pump's count, the receiver's calls and the
 * argument log. The log counts clones and living arguments, so it shows who owns what at each
 * step. Use() has to come before a post, because it sets the id that the posted contexts carry.
 * Other tests cover nested pumps, a moved main thread, failed clones, throwing handlers and
 * registration during dispatch.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bus/bus_test_support.h"

namespace {

using bus_test::ArgumentLog;
using bus_test::Commands;
using bus_test::CountingArgument;
using bus_test::RecordingReceiver;

// Each test registers one receiver for its own command, and leaves the queue
// empty and the test's thread (the one that made the bus) as main thread.
class MainThreadQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hsk::IsMainThread());
    // Starts from an empty queue: the tests compare exact pump counts, which a leftover command
    // would raise.
    hsk::PumpMainThreadQueue();
  }
  void TearDown() override {
    // A test may have given the role to another thread, and a pump runs nothing on a thread that
    // is not main, so the role is taken back first.
    hsk::SetMainThread();
    hsk::PumpMainThreadQueue();
    // The receiver is a member of the fixture and dies with it, so its registration has to end
    // here.
    Commands().UnRegister(id_, &receiver_);
  }
  void Use(const wchar_t* name) {
    id_ = Commands().GetCommandID(name);
    Commands().Register(id_, &receiver_);
  }
  // Posts the command with a counting argument from a thread of its own and
  // waits for it; the poster's context is gone when this returns.
  bool PostFromWorker(int value) {
    bool posted = false;
    std::thread worker([&] {
      hsk::CCommandContext context(id_, new CountingArgument(log_, value));
      posted = hsk::DoCommandInMainThread(context);
    });
    // After join() the worker's write to posted is visible here, so a plain bool is enough.
    worker.join();
    return posted;
  }

  hsk::CCommandId id_;
  RecordingReceiver receiver_;
  // Held by the fixture so that the counts can still be read after the arguments are gone.
  std::shared_ptr<ArgumentLog> log_ = std::make_shared<ArgumentLog>();
};

TEST_F(MainThreadQueue, PostedCommandRunsOnThePumpingThreadOnceOnAClone) {
  Use(L"QueueTest.Once");
  ASSERT_TRUE(PostFromWorker(5));
  EXPECT_TRUE(receiver_.calls().empty());  // nothing runs before the pump
  EXPECT_EQ(log_->clones, 1);
  EXPECT_EQ(log_->alive, 1);  // the clone waits in the queue; the original is gone

  EXPECT_EQ(hsk::PumpMainThreadQueue(), 1u);
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 0u);
  const auto calls = receiver_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[0].id, id_);
  EXPECT_EQ(log_->alive, 0);  // the queued clone was deleted after running
}

TEST_F(MainThreadQueue, ReceiverSeesTheClonesData) {
  Use(L"QueueTest.Data");
  int seen_value = -1;
  bool seen_clone = false;
  receiver_.on_command = [&](hsk::CCommandContext& context) {
    auto* argument = static_cast<CountingArgument*>(context.GetArgument());
    seen_value = argument->value();
    seen_clone = argument->is_clone();
  };
  ASSERT_TRUE(PostFromWorker(77));
  ASSERT_EQ(hsk::PumpMainThreadQueue(), 1u);
  EXPECT_EQ(seen_value, 77);
  EXPECT_TRUE(seen_clone);
}

TEST_F(MainThreadQueue, OnTheMainThreadItRunsAtOnceOnTheContextItself) {
  Use(L"QueueTest.AtOnce");
  hsk::CCommandContext context(id_, new CountingArgument(log_, 1));
  ASSERT_TRUE(hsk::DoCommandInMainThread(context));
  const auto calls = receiver_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argument, context.GetArgument());
  EXPECT_EQ(log_->clones, 0);
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 0u);
}

TEST_F(MainThreadQueue, CommandsFromManyThreadsRunInPostingOrderPerThread) {
  Use(L"QueueTest.Order");
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<int> seen;  // only the pumping thread writes it
  receiver_.on_command = [&](hsk::CCommandContext& context) {
    seen.push_back(static_cast<CountingArgument*>(context.GetArgument())->value());
  };

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each value encodes its poster and position: thread 2 with i = 5 posts 2 * 200 + 5 = 405.
        hsk::CCommandContext context(id_, new CountingArgument(log_, t * kPerThread + i));
        hsk::DoCommandInMainThread(context);
      }
    });
  }
  // Pump while they post, then drain what is left.
  std::size_t ran = 0;
  for (int round = 0; round < 50; ++round) ran += hsk::PumpMainThreadQueue();
  for (std::thread& poster : posters) poster.join();
  ran += hsk::PumpMainThreadQueue();

  EXPECT_EQ(ran, static_cast<std::size_t>(kThreads * kPerThread));
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (int value : seen) {
    // 405 / 200 gives thread 2 and 405 % 200 gives position 5, which must equal next[2]. Order
    // between different posters is left open, since it depends on scheduling.
    const int thread = value / kPerThread;
    EXPECT_EQ(value % kPerThread, next[thread]) << "thread " << thread;
    // Taken from the value instead of counted up, so that one gap gives one failure and not one
    // for each later value.
    next[thread] = value % kPerThread + 1;
  }
  EXPECT_EQ(log_->alive, 0);
}

TEST_F(MainThreadQueue, PumpInsideAHandlerKeepsTheOrder) {
  Use(L"QueueTest.Nested");
  std::vector<int> seen;
  receiver_.on_command = [&](hsk::CCommandContext& context) {
    const int value = static_cast<CountingArgument*>(context.GetArgument())->value();
    seen.push_back(value);
    if (value == 1) {
      // Commands 2 and 3 are still queued while 1 runs, so the nested pump can take them; the
      // outer pump then counts 1 alone.
      EXPECT_EQ(hsk::PumpMainThreadQueue(), 2u);
    }
  };
  for (int value : {1, 2, 3}) ASSERT_TRUE(PostFromWorker(value));
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 1u);  // the nested pump ran the other two
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainThreadQueue, CommandPostedDuringAPumpWaitsForTheNext) {
  Use(L"QueueTest.Later");
  int runs = 0;
  receiver_.on_command = [&](hsk::CCommandContext&) {
    if (++runs == 1) {
      // Posted from a worker because a command issued on this thread, the main one, would run at
      // once and never be queued.
      ASSERT_TRUE(PostFromWorker(2));
    }
  };
  ASSERT_TRUE(PostFromWorker(1));
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 1u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 1u);
  EXPECT_EQ(runs, 2);
}

TEST_F(MainThreadQueue, PumpOnAnotherThreadRunsNothing) {
  Use(L"QueueTest.WrongThread");
  ASSERT_TRUE(PostFromWorker(1));
  // A start value that differs from both 0 and 1, so the check below proves that the other thread
  // stored its result.
  std::size_t ran_elsewhere = 99;
  std::thread other([&] { ran_elsewhere = hsk::PumpMainThreadQueue(); });
  other.join();
  EXPECT_EQ(ran_elsewhere, 0u);
  EXPECT_TRUE(receiver_.calls().empty());
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 1u);
}

TEST_F(MainThreadQueue, SetMainThreadMovesTheMainThread) {
  Use(L"QueueTest.Moved");
  std::thread::id loop_thread;
  std::size_t ran = 0;
  bool main_there = false;
  // A host whose loop runs elsewhere names that thread; commands posted from
  // here then run there.
  hsk::CCommandContext context(id_, new CountingArgument(log_, 1));
  std::thread loop([&] {
    hsk::SetMainThread();
    loop_thread = std::this_thread::get_id();
    main_there = hsk::IsMainThread();
  });
  // The loop thread has ended, yet the role does not fall back to this thread; it moves only
  // through SetMainThread().
  loop.join();
  EXPECT_FALSE(hsk::IsMainThread());
  ASSERT_TRUE(hsk::DoCommandInMainThread(context));  // queued: this is no longer main
  EXPECT_TRUE(receiver_.calls().empty());
  std::thread loop_again([&] {
    hsk::SetMainThread();
    ran = hsk::PumpMainThreadQueue();
    loop_thread = std::this_thread::get_id();
  });
  loop_again.join();
  EXPECT_TRUE(main_there);
  EXPECT_EQ(ran, 1u);
  ASSERT_EQ(receiver_.calls().size(), 1u);
  EXPECT_EQ(receiver_.calls()[0].thread, loop_thread);
}

TEST_F(MainThreadQueue, NothingIsQueuedWhenTheCloneFails) {
  Use(L"QueueTest.NoClone");
  bool posted = true;
  std::thread worker([&] {
    hsk::CCommandContext context(id_, new CountingArgument(log_, 1, /*clone_fails=*/true));
    posted = hsk::DoCommandInMainThread(context);
  });
  worker.join();
  // The failed clone is reported to the poster as false, and the original argument goes with the
  // worker's context.
  EXPECT_FALSE(posted);
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 0u);
  EXPECT_EQ(log_->alive, 0);
}

TEST_F(MainThreadQueue, CommandWithoutArgumentOrIdIsHandled) {
  Use(L"QueueTest.Bare");
  bool bare = false, empty = true;
  std::thread worker([&] {
    hsk::CCommandContext context(id_);
    bare = hsk::DoCommandInMainThread(context);
    // Braces are needed: with parentheses this would declare a function instead of a context.
    hsk::CCommandContext nothing{hsk::CCommandId()};
    empty = hsk::DoCommandInMainThread(nothing);
  });
  worker.join();
  EXPECT_TRUE(bare);
  EXPECT_FALSE(empty);
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 1u);
  ASSERT_EQ(receiver_.calls().size(), 1u);
  EXPECT_EQ(receiver_.calls()[0].argument, nullptr);
}

TEST_F(MainThreadQueue, ThrowingCommandDoesNotStopThePump) {
  Use(L"QueueTest.Throws");
  int runs = 0;
  receiver_.on_command = [&](hsk::CCommandContext&) {
    if (++runs == 1) throw std::runtime_error("handler failed");
  };
  ASSERT_TRUE(PostFromWorker(1));
  ASSERT_TRUE(PostFromWorker(2));
  // The command that threw still counts as run, hence 2.
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 2u);
  EXPECT_EQ(runs, 2);
}

// Registration from other threads while the main thread dispatches: the
// managers' state is shared and must stay consistent.
TEST_F(MainThreadQueue, RegistrationRacesWithDispatch) {
  Use(L"QueueTest.Race");
  const hsk::CCommandId racing = Commands().GetCommandID(L"QueueTest.RaceOther");
  RecordingReceiver extra;
  std::thread churn([&] {
    for (int i = 0; i < 500; ++i) {
      Commands().Register(racing, &extra);
      const hsk::CCommandId temporary = Commands().GetCommandID(L"QueueTest.Temporary");
      Commands().UnRegister(racing, &extra);
    }
  });
  for (int i = 0; i < 500; ++i) {
    hsk::CCommandContext context(id_);
    // The churn thread never touches this registration, so the result is 1 however the threads
    // interleave.
    EXPECT_EQ(Commands().DoCommand(context), 1);
    hsk::CCommandContext other(racing);
    // The result is ignored because the receiver for this id comes and goes; either outcome is
    // right.
    Commands().DoCommand(other);
  }
  churn.join();
  EXPECT_EQ(receiver_.calls().size(), 500u);
  // The last handle to the temporary id went out of scope with the loop, and its entry must be
  // gone too.
  EXPECT_FALSE(Commands().HasEntry(L"QueueTest.Temporary"));
}

}  // namespace
