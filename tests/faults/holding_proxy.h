// A loopback TCP proxy in front of the local service that can swallow the
// reply to one request: the request still reaches the service and is
// applied, but its answer never comes back and the connection stays silent
// until the client gives up. This is how a reply lost to a timeout looks
// from the client; the service's own delay switch would hold back every
// reply, not just one.
#ifndef VZ_TESTS_FAULTS_HOLDING_PROXY_H_
#define VZ_TESTS_FAULTS_HOLDING_PROXY_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vz_test {

class HoldingProxy {
 public:
  explicit HoldingProxy(std::uint16_t upstream_port) : upstream_port_(upstream_port) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = Loopback(0);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Run(); });
  }
  ~HoldingProxy() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    ::close(listen_);
  }
  HoldingProxy(const HoldingProxy&) = delete;
  HoldingProxy& operator=(const HoldingProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Counts the requests passed on from now whose target begins with
  // target_prefix (every request when it is empty); the reply to the nth is
  // swallowed (0: none). The prefix picks one request out of several that a
  // client sends at the same time on connections of their own.
  void HoldNth(int nth, std::string target_prefix = std::string()) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_nth_ = nth;
    target_prefix_ = std::move(target_prefix);
    count_ = 0;
    held_.clear();
  }
  // The request line of the request whose reply was swallowed since
  // HoldNth; empty when none was.
  std::string held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

 private:
  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
  }

  static bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  static std::size_t ContentLength(const std::string& headers) {
    std::string lower;
    for (char c : headers) {
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    const std::size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
  }

  void Run() {
    while (!stop_) {
      pollfd waiting{listen_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd] {
        Pump(fd);
        ::close(fd);
      });
    }
  }

  // Whether this complete request is the one whose reply is swallowed.
  bool Counts(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::size_t space = line.find(' ');
    const std::string target = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (target.compare(0, target_prefix_.size(), target_prefix_) != 0) return false;
    if (hold_nth_ <= 0 || ++count_ != hold_nth_) return false;
    held_ = line;
    return true;
  }

  // Relays one client connection over a connection of its own to the
  // service. The client sends a request only after the previous reply, so
  // everything the service sends after the held request is its reply.
  void Pump(int client) {
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(upstream_port_);
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(upstream);
      return;
    }
    const int one = 1;
    ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string pending;  // client bytes not yet seen as a whole request
    bool holding = false;
    std::vector<char> buf(64 * 1024);
    while (!stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      if (::poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents != 0) {
        const ssize_t got = ::recv(client, buf.data(), buf.size(), 0);
        if (got <= 0 || !WriteAll(upstream, buf.data(), static_cast<std::size_t>(got))) break;
        pending.append(buf.data(), static_cast<std::size_t>(got));
        for (;;) {
          const std::size_t end = pending.find("\r\n\r\n");
          if (end == std::string::npos) break;
          const std::size_t whole = end + 4 + ContentLength(pending.substr(0, end));
          if (pending.size() < whole) break;
          if (Counts(pending.substr(0, whole))) holding = true;
          pending.erase(0, whole);
        }
      }
      if (fds[1].revents != 0) {
        const ssize_t got = ::recv(upstream, buf.data(), buf.size(), 0);
        if (got <= 0) break;
        if (!holding && !WriteAll(client, buf.data(), static_cast<std::size_t>(got))) break;
      }
    }
    ::close(upstream);
  }

  const std::uint16_t upstream_port_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  int hold_nth_ = 0;
  std::string target_prefix_;
  int count_ = 0;
  std::string held_;
  std::vector<std::thread> connections_;  // touched by the acceptor thread, then the destructor
  std::thread acceptor_;
};

}  // namespace vz_test

#endif  // VZ_TESTS_FAULTS_HOLDING_PROXY_H_
