#include "platform/framework/child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace fw {

namespace {

[[noreturn]] void RunAsChild(const std::function<void()>& work) {
  // A crash handler the process installed (a crash reporter, a fuzzer's)
  // would report the child's stop as the process's own, and slowly: the
  // child stops the plain way.
  for (const int fatal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) {
    signal(fatal, SIG_DFL);
  }
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull >= 0) dup2(devNull, STDERR_FILENO);
  int code = 0;
  try {
    work();
  } catch (...) {  // a throw is an end other than completion, told by the code
    code = 1;
  }
  // _exit: the copy must not run the parent's exit handlers or flush its
  // buffered output a second time.
  _exit(code);
}

}  // namespace

ChildRunOutcome RunInChild(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child < 0) return ChildRunOutcome::kNotStarted;
  if (child == 0) RunAsChild(work);
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) return ChildRunOutcome::kNotStarted;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildRunOutcome::kCompleted
                                                       : ChildRunOutcome::kStopped;
}

}  // namespace fw
