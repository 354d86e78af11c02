// The one statement of the rule that no exception leaves the component
// through its exported functions, its bus handlers or its threads: such a
// function runs its body through NoExceptionLeaves, and whatever the body
// throws becomes the function's failure answer. Code inside a body may still
// catch what it can handle better (one malformed item skipped, the rest
// kept).
#ifndef VZ_PLATFORM_FRAMEWORK_NO_EXCEPTION_H_
#define VZ_PLATFORM_FRAMEWORK_NO_EXCEPTION_H_

#include <utility>

namespace fw {

// What body answers, or onException when it throws.
template <typename T, typename Body>
T NoExceptionLeaves(T onException, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return onException;
  }
}

// Runs body; what it throws ends it and goes no further.
template <typename Body>
void NoExceptionLeaves(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_NO_EXCEPTION_H_
