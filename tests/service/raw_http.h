// Plain-socket helpers for the tests of the service's limits: the service
// executable as a child process (optionally under a descriptor limit), raw
// HTTP/1.1 requests, and many requests in flight at once from one thread.
#ifndef VZ_TESTS_SERVICE_RAW_HTTP_H_
#define VZ_TESTS_SERVICE_RAW_HTTP_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vz {
namespace service {
namespace testing {

// The service executable running as a child; killed when this goes.
class ServiceProcess {
 public:
  ServiceProcess() = default;
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess() { Kill(); }

  // Starts the service with args and the token in the environment and waits
  // for the line naming its address. nofile > 0: the child's descriptor limit.
  bool Start(const std::vector<std::string>& args, const std::string& token, rlim_t nofile = 0) {
    std::vector<std::string> argv_text = {VZ_SERVICE_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string env_text = "VUVUZA_SERVICE_TOKEN=" + token;
    char* envp[] = {env_text.data(), nullptr};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const rlimit limit{nofile, nofile};
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      ::dup2(fds[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      if (nofile > 0) ::setrlimit(RLIMIT_NOFILE, &limit);
      ::execve(argv[0], argv.data(), envp);
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    if (pid_ < 0) return false;
    std::string line;
    char c;
    while (line.size() < 4096) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0 || ::read(out_, &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    const std::size_t colon = line.rfind(':');
    if (line.find("listening on") == std::string::npos || colon == std::string::npos) return false;
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
    return port_ != 0;
  }

  void Kill(int signal = SIGKILL) {
    if (pid_ > 0) {
      ::kill(pid_, signal);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

  // Peak resident memory of the child in bytes (0 when unknown).
  std::uint64_t PeakResidentBytes() const {
    const std::string path = "/proc/" + std::to_string(pid_) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char line[256];
    std::uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtoull(line + 6, nullptr, 10);
    }
    std::fclose(f);
    return kb * 1024;
  }

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::uint16_t port_ = 0;
};

// A connected socket to 127.0.0.1:port, or -1.
inline int Connect(std::uint16_t port, bool non_blocking = false) {
  const int fd =
      ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline std::string RequestText(const std::string& method, const std::string& target,
                               const std::string& token, const std::string& body = "",
                               bool close = true) {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!token.empty()) text += "Authorization: Bearer " + token + "\r\n";
  if (close) text += "Connection: close\r\n";
  if (!body.empty()) {
    text +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return text + "\r\n" + body;
}

struct RawReply {
  int status = 0;  // 0: no complete reply
  std::string body;
};

// Parses a complete reply out of text (header and Content-Length body).
inline bool ParseReply(const std::string& text, RawReply* reply) {
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos || text.compare(0, 9, "HTTP/1.1 ") != 0) return false;
  std::size_t length = 0;
  const std::string head = text.substr(0, end);
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;
       at = head.find("\r\n", at + 2)) {
    if (strncasecmp(head.c_str() + at + 2, "content-length:", 15) == 0) {
      length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
    }
  }
  if (text.size() < end + 4 + length) return false;
  reply->status = std::atoi(text.c_str() + 9);
  reply->body = text.substr(end + 4, length);
  return true;
}

// Sends text on a blocking socket and reads one reply within timeout.
inline RawReply Exchange(int fd, const std::string& text, std::chrono::milliseconds timeout) {
  RawReply reply;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return reply;
    sent += static_cast<std::size_t>(n);
  }
  std::string in;
  char buf[4096];
  while (!ParseReply(in, &reply)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  return reply;
}

// Sends every request on its own connection at once and collects the replies
// (status 0 where none came) until all are answered or their connections end.
inline std::vector<RawReply> SendAtOnce(std::uint16_t port, const std::vector<std::string>& texts,
                                        std::chrono::milliseconds timeout) {
  struct Conn {
    int fd = -1;
    std::size_t sent = 0;
    std::string in;
    bool done = false;
  };
  std::vector<Conn> conns(texts.size());
  std::vector<RawReply> replies(texts.size());
  for (Conn& c : conns) {
    c.fd = Connect(port, true);
    c.done = c.fd < 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  for (;;) {
    std::vector<pollfd> polls;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < conns.size(); ++i) {
      if (conns[i].done) continue;
      const bool sending = conns[i].sent < texts[i].size();
      polls.push_back(pollfd{conns[i].fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0});
      which.push_back(i);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (polls.empty() || left.count() <= 0) break;
    if (::poll(polls.data(), polls.size(), static_cast<int>(left.count())) < 0) break;
    for (std::size_t k = 0; k < polls.size(); ++k) {
      if (polls[k].revents == 0) continue;
      const std::size_t i = which[k];
      Conn& c = conns[i];
      if (c.sent < texts[i].size()) {
        const ssize_t n =
            ::send(c.fd, texts[i].data() + c.sent, texts[i].size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) c.sent += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN) c.done = true;
        continue;
      }
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) c.in.append(buf, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN) || ParseReply(c.in, &replies[i])) c.done = true;
    }
  }
  for (Conn& c : conns) {
    if (c.fd >= 0) ::close(c.fd);
  }
  return replies;
}

// Raises this process's descriptor limit towards wanted; the limit reached.
inline rlim_t RaiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

}  // namespace testing
}  // namespace service
}  // namespace vz

#endif  // VZ_TESTS_SERVICE_RAW_HTTP_H_
