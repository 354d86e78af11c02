// Trying a piece of work in a forked copy of the process, to learn whether it
// runs to its end without risking the caller: the guard around a library call
// that may stop the whole process (an assertion's abort) on some inputs.
#ifndef VZ_PLATFORM_FRAMEWORK_CHILD_RUN_H_
#define VZ_PLATFORM_FRAMEWORK_CHILD_RUN_H_

#include <functional>

namespace fw {

enum class ChildRunOutcome {
  kCompleted,   // work returned
  kStopped,     // the child ended any other way: a signal, an abort, a throw
  kNotStarted,  // no child could be made (or its end could not be learnt)
};

// Runs work in a child process that is a copy of this one and waits for it to
// end. The child's standard error goes to /dev/null, it writes no core file,
// and nothing it does reaches the caller: work's effects end with it. Only the
// calling thread exists in the child, so work must not wait for other threads
// or for locks they may hold (the allocator is safe to use).
ChildRunOutcome RunInChild(const std::function<void()>& work);

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_CHILD_RUN_H_
