#include "platform/framework/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Code = fw::Status::Code;

// Failures carry the fixed number 5, which the test looks for at the other end.
fw::Status Step(bool fail, Code code, const std::string& message) {
  return fail ? fw::Status(code, 5, message) : fw::Status::Ok();
}

// A step of steps: the first failure leaves unchanged.
fw::Status Steps(const std::vector<bool>& failing, std::vector<int>* ran) {
  for (std::size_t i = 0; i < failing.size(); ++i) {
    // Noted before the step runs, so a failing step is listed too: {false, true, true} leaves 0
    // and 1.
    ran->push_back(static_cast<int>(i));
    FW_RETURN_IF_ERROR(Step(failing[i], Code::kWriteError, "step " + std::to_string(i)));
  }
  return fw::Status::Ok();
}

TEST(StatusTest, TheFirstFailureReachesTheCallerUnchanged) {
  std::vector<int> ran;
  EXPECT_TRUE(Steps({false, false}, &ran).ok());
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));

  ran.clear();
  const fw::Status failed = Steps({false, true, true}, &ran);
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));  // nothing after the failure runs
  EXPECT_EQ(failed.code(), Code::kWriteError);
  EXPECT_EQ(failed.number(), 5);
  EXPECT_EQ(failed.message(), "step 1");
  EXPECT_EQ(failed.ToString(), "write error: step 1 (5)");
  EXPECT_EQ(fw::Status().ToString(), "ok");

  // A step that goes on past failures reports the first.
  fw::Status first;
  first.Update(fw::Status::Ok());
  EXPECT_TRUE(first.ok());
  first.Update(fw::Status(Code::kBusy, 0, "locked"));
  // Neither a later failure nor a later success replaces the one already held.
  first.Update(fw::Status(Code::kInternal, 0, "later"));
  first.Update(fw::Status::Ok());
  EXPECT_EQ(first.code(), Code::kBusy);
  EXPECT_EQ(first.message(), "locked");
}

TEST(StatusTest, AResultHoldsAValueOrAFailureNeverNeither) {
  // A value and a Status both convert implicitly, so a function returning a Result can return
  // either.
  const fw::Result<std::string> made = std::string("text");
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.value(), "text");

  const fw::Result<std::string> failed = fw::Status(Code::kNotFound, 0, "no such review");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.status().message(), "no such review");

  // A success without a value is no result.
  const fw::Result<int> empty = fw::Status::Ok();
  // The Ok status is turned into a kInternal failure, so that ok() implies there is a value to
  // read.
  EXPECT_FALSE(empty.ok());
  EXPECT_EQ(empty.status().code(), Code::kInternal);
}

}  // namespace
