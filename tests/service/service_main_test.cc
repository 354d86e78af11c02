// The vuvuzazedod-service executable: flags, the token taken from the
// environment only, serving until SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "service_fixture.h"

// Runs the service executable as a child process and checks it from outside: its first line of
// output, its exit code and its answers over HTTP. Spawn starts it with exactly the given
// arguments and environment. ReadLine then takes the first output line, which has to happen before
// Wait, because Wait closes the pipe as well as collecting the exit status. One test serves until
// SIGTERM; the other goes through invocations that must end by themselves.
extern char** environ;

namespace vz {
namespace service {
namespace testing {
namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
};

Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // argv and envp only point into binary, args_copy and env_copy, so those strings must stay
  // unchanged until posix_spawn returns.
  std::vector<char*> argv;
  std::string binary = VZ_SERVICE_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> args_copy = args;
  for (std::string& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (std::string& e : env_copy) envp.push_back(e.data());
  // The child gets these variables and no others, so a token set in the tester's own environment
  // cannot reach it.
  envp.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) return Child{};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  Child child;
  if (posix_spawn(&child.pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // With the write end closed in the parent, the child's exit gives ReadLine an end of file rather
  // than a 20 second wait.
  child.out = fds[0];
  return child;
}

// Reads the child's output up to the first line break or its end; gives up
// after a generous safety limit so that a broken child cannot hang the test.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (line.size() < 4096) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

// A child ended by a signal gives -1, so the 0 expected after SIGTERM means the service caught the
// signal and exited by itself.
int Wait(Child& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServiceMain, ServesWithTheTokenFromTheEnvironmentUntilSigterm) {
  Child child = Spawn({"--port", "0", "--token-env", "VZ_TEST_TOKEN"}, {"VZ_TEST_TOKEN=" + kToken});
  ASSERT_GT(child.pid, 0);
  const std::string line = ReadLine(child.out);
  const std::string marker = "listening on ";
  const std::size_t at = line.find(marker);
  ASSERT_NE(at, std::string::npos) << line;
  const std::string url = line.substr(at + marker.size());
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

  EXPECT_EQ(Call(url, "GET", "/api/v1/users/me").status, 200u);
  CallOptions none;
  none.no_authorization = true;
  EXPECT_EQ(Call(url, "GET", "/api/v1/users/me", std::nullopt, none).status, 401u);

  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(Wait(child), 0);
}

TEST(ServiceMain, RefusesBadInvocations) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    // 2 is for flags or a token refused, 1 for well-formed flags with which the service cannot
    // start, such as a certificate file that does not exist.
    int exit_code;
  };
  const Case cases[] = {
      {{"--help"}, {}, 0},
      {{"--port", "0"}, {}, 2},  // no token in the environment
      {{"--port", "0", "--token", kToken}, {"VUVUZA_SERVICE_TOKEN=x"}, 2},  // token as an argument
      {{"--port", "70000"}, {"VUVUZA_SERVICE_TOKEN=x"}, 2},
      {{"--port"}, {"VUVUZA_SERVICE_TOKEN=x"}, 2},
      {{"--frobnicate"}, {"VUVUZA_SERVICE_TOKEN=x"}, 2},
      {{"--host", "256.1.1.1", "--port", "0"}, {"VUVUZA_SERVICE_TOKEN=x"}, 1},
      {{"--host", "0.0.0.0", "--port", "0"},
       {"VUVUZA_SERVICE_TOKEN=x"},
       1},  // plain beyond loopback
      {{"--tls-cert"}, {"VUVUZA_SERVICE_TOKEN=x"}, 2},
      {{"--tls-cert", "/nonexistent.pem", "--tls-key", "/nonexistent.key", "--port", "0"},
       {"VUVUZA_SERVICE_TOKEN=x"},
       1},
      {{"--max-connections", "0"}, {"VUVUZA_SERVICE_TOKEN=x"}, 2},
  };
  for (const Case& c : cases) {
    Child child = Spawn(c.args, c.env);
    ASSERT_GT(child.pid, 0);
    const std::string out = ReadLine(child.out);
    EXPECT_EQ(Wait(child), c.exit_code) << c.args[0];
    // One case passes the token as an argument; the line printed must not repeat it.
    EXPECT_EQ(out.find(kToken), std::string::npos);
    if (c.args[0] == "--help") {
      EXPECT_NE(out.find("Usage"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace service
}  // namespace vz
