// A small HTTP/1.1 server on Boost.Beast: one thread accepts, one thread per
// connection reads requests (keep-alive) and answers them through a handler.
// The handler may ask for the reply to be held back or for the connection to
// be closed without a reply. Stop() closes everything and joins the threads.
#ifndef VZ_SERVICE_HTTP_SERVER_H_
#define VZ_SERVICE_HTTP_SERVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vz {
namespace service {

struct HttpExchange {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpOutcome {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // further reply headers
  int delay_ms = 0;                                          // hold the reply back this long
  bool drop = false;  // close the connection instead of replying
};

using HttpHandler = std::function<HttpOutcome(const HttpExchange&)>;

class HttpServer {
 public:
  // Largest request body accepted; a larger one is answered 413.
  static constexpr std::uint64_t kBodyLimit = 64ull * 1024 * 1024;

  explicit HttpServer(HttpHandler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (port 0: an ephemeral one) and starts accepting.
  bool Start(const std::string& host, std::uint16_t port, std::string* error);
  void Stop();
  std::uint16_t port() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_HTTP_SERVER_H_
