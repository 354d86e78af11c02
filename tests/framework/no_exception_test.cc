/*
 * Checks that fw::NoExceptionLeaves returns the body's result, or the given failure answer when
 * the body throws, and that the form without an answer just swallows the exception.
 */
#include "platform/framework/no_exception.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

TEST(NoExceptionLeavesTest, AThrowingBodyGivesTheFailureAnswer) {
  EXPECT_EQ(fw::NoExceptionLeaves(0, [] { return 7; }), 7);
  EXPECT_EQ(fw::NoExceptionLeaves(0, []() -> int { throw std::runtime_error("x"); }), 0);
  EXPECT_FALSE(fw::NoExceptionLeaves(false, []() -> bool { throw std::bad_alloc(); }));
  // An int is not a std::exception, so catching that base class would not be enough.
  EXPECT_EQ(fw::NoExceptionLeaves<std::string>("none", []() -> std::string { throw 42; }), "none");

  int ran = 0;
  fw::NoExceptionLeaves([&] {
    ++ran;
    throw std::logic_error("stops here");
  });
  fw::NoExceptionLeaves([&] { ++ran; });
  EXPECT_EQ(ran, 2);
  const auto body = [] { return 1; };
  static_assert(noexcept(fw::NoExceptionLeaves(0, body)), "never throws");
}

}  // namespace
