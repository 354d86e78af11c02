// A small HTTP/1.1 server on Boost.Beast, plain or over TLS: a fixed pool of
// threads runs asynchronous I/O for every connection (keep-alive) and answers
// requests through a handler. Resources are bounded: the number of open
// connections (at the limit the connection idle the longest is closed, and
// when none is idle a new one is refused at once), the time for a request's
// header, its body and the wait for the next request, the size of a body
// (enforced while it is read) and the memory of the bodies read at once. The
// handler may ask for the reply to be held back or for the connection to be
// closed without a reply. Stop() closes everything and joins the threads.
#ifndef VZ_SERVICE_HTTP_SERVER_H_
#define VZ_SERVICE_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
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

// The answer to a request whose handling threw: 500, "internal".
HttpOutcome InternalErrorOutcome();

struct HttpServerOptions {
  // Largest request body accepted; a larger one is answered 413 as soon as
  // its length is known, or once that many bytes have come.
  std::uint64_t body_limit = 64ull * 1024 * 1024;
  // Bytes of request bodies held at once over all connections; a request
  // that would go beyond is answered 503 without its body being read.
  std::uint64_t body_memory = 256ull * 1024 * 1024;
  // Open connections at once; kept below the process's descriptor limit.
  std::size_t max_connections = 512;
  // Threads running the I/O and the handler; 0: the machine's cores, 2 to 8.
  int threads = 0;
  // A TLS handshake and a first request's header must arrive within
  // header_timeout; a kept-alive connection may wait idle_timeout for its
  // next request; a body (and a reply) must move within body_timeout.
  std::chrono::milliseconds header_timeout{10000};
  std::chrono::milliseconds idle_timeout{30000};
  std::chrono::milliseconds body_timeout{60000};
  // PEM certificate chain and private key: both set serves HTTPS only.
  std::string tls_cert_file;
  std::string tls_key_file;
  // Asked once a request's header is read. False: the handler gets the
  // request without its body, which is never read, and the connection is
  // closed after the reply (a request the service will refuse anyway, such
  // as one without valid credentials, costs no memory for its body).
  std::function<bool(const HttpExchange&)> wants_body;
};

class HttpServer {
 public:
  HttpServer(HttpHandler handler, HttpServerOptions options = HttpServerOptions());
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (port 0: an ephemeral one) and starts accepting. Fails
  // when the address is no IP address, cannot be bound, or the TLS files
  // cannot be loaded.
  bool Start(const std::string& host, std::uint16_t port, std::string* error);
  void Stop();
  std::uint16_t port() const;
  bool tls() const;

  class Impl;  // opaque; public only for the connection code beside it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_HTTP_SERVER_H_
