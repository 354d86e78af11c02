/*
 * Checks that a callable handed to fw::RunInChild is reported as completed or stopped, and that
 * neither its writes, its abort nor its uncaught exception reach the calling test.
 */
#include "platform/framework/child_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using fw::ChildRunOutcome;

TEST(ChildRun, TellsAnEndFromAStopAndLeavesTheCallerAsItWas) {
  int touched = 0;
  EXPECT_EQ(fw::RunInChild([&touched] { touched = 1; }), ChildRunOutcome::kCompleted);
  EXPECT_EQ(touched, 0) << "the child's writes stay in the child";
  EXPECT_EQ(fw::RunInChild([] { std::abort(); }), ChildRunOutcome::kStopped);
  EXPECT_EQ(fw::RunInChild([] { throw std::runtime_error("x"); }), ChildRunOutcome::kStopped);
}

}  // namespace
