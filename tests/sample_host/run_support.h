// Runs the sample host program as a person would: a child process with its
// own environment, its output (both streams) captured, no input, and killed
// if it outlives a generous limit so that a test never hangs.
#ifndef VZ_TESTS_SAMPLE_HOST_RUN_SUPPORT_H_
#define VZ_TESTS_SAMPLE_HOST_RUN_SUPPORT_H_

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Starts the host program with a given argument list and environment, gathers what it writes and
// returns that with its exit code. RunHost joins the child by a pipe and RunHostOnTerminal by a
// pseudo-terminal; both build the environment with ChildEnvironment, then loop over poll and read
// until the output ends or the time limit passes, and last reap the child. The result is a
// HostRun, whose exit code counts only when the program ended by itself.
extern char** environ;

namespace vz_test {

struct HostRun {
  int exitCode = -1;  // -1: killed or not started
  std::string output;
  // Set when the limit passed and the child was killed; exitCode then stays -1.
  bool timedOut = false;
};

// The environment with the overrides applied (nullopt removes a variable).
inline std::vector<std::string> ChildEnvironment(
    const std::map<std::string, std::optional<std::string>>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Inherited entries that have an override are dropped here and added back below if they have a
    // value, so an overridden name never appears twice. With NO_COLOR at nullopt and TERM at
    // "xterm", the first vanishes and the second becomes TERM=xterm.
    if (overrides.count(name) == 0) result.push_back(text);
  }
  for (const auto& [name, value] : overrides) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

inline HostRun RunHost(const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env,
                       std::chrono::seconds limit = std::chrono::seconds(120)) {
  HostRun run;
  std::vector<std::string> argvText = {VZ_HOST_EXE};
  argvText.insert(argvText.end(), args.begin(), args.end());
  // The pointers lead into argvText, which must outlive the start and not change after this. The
  // closing null marks the end of the list, as it does for envp.
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = ChildEnvironment(env);
  std::vector<char*> envp;
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copies made by dup2
  // below lack that flag and stay open as its output streams.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reading from /dev/null gives end of file at once, so a program that asks for input does not
  // wait for it.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, argvText[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's write end is closed next. While it was open, read would not report the end of the
  // output after the child had finished.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    // posix_spawn returns the error number itself rather than setting errno.
    run.output = std::string("cannot start ") + argvText[0] + ": " + std::strerror(spawned);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Checked on each pass, so a program that keeps writing meets the limit just like a silent
    // one.
    if (left.count() <= 0) {
      run.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    pollfd fd{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means poll ran out of time; the next pass finds no time left and kills the child.
    if (ready <= 0) continue;
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the output: no process holds the write end any longer.
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  // Reaps the child, also a killed one, and tries again if a signal interrupts the wait.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code, so -1 remains.
  if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// As RunHost, but with the program's input and output on a new
// pseudo-terminal, as when a person runs it in a terminal window.
inline HostRun RunHostOnTerminal(const std::vector<std::string>& args,
                                 const std::map<std::string, std::optional<std::string>>& env,
                                 std::chrono::seconds limit = std::chrono::seconds(120)) {
  HostRun run;
  std::vector<std::string> argvText = {VZ_HOST_EXE};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = ChildEnvironment(env);
  std::vector<char*> envp;
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int master = -1;
  // The child gets the new terminal as its input, output and error stream. The argument and
  // environment lists were built before the fork, leaving it only the exec to do.
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  // execve returns only on failure, and the child then ends with 127, so a program that cannot be
  // started shows as exit code 127 here and as -1 in RunHost.
  if (child == 0) {
    ::execve(argvText[0].c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    pollfd fd{master, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(master, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child closed the terminal
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace vz_test

#endif  // VZ_TESTS_SAMPLE_HOST_RUN_SUPPORT_H_
