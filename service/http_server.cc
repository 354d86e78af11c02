#include "http_server.h"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace vz {
namespace service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr const char* kTooLarge =
    R"({"error":"payload_too_large","message":"request body too large"})";
constexpr const char* kMalformed = R"({"error":"bad_request","message":"malformed HTTP request"})";

HttpOutcome ErrorOutcome(unsigned status, const char* body) {
  HttpOutcome outcome;
  outcome.status = status;
  outcome.body = body;
  return outcome;
}
}  // namespace

class HttpServer::Impl {
 public:
  explicit Impl(HttpHandler h) : handler(std::move(h)) {}

  struct Session {
    tcp::socket socket;
    bool closed = false;  // guarded by mu; the socket is shut only while open
    std::atomic<bool> done{false};
    std::thread thread;
    explicit Session(tcp::socket s) : socket(std::move(s)) {}
  };

  void AcceptLoop();
  void Serve(Session* session);
  // Writes one reply; false when the connection is to be closed.
  bool Reply(Session* session, unsigned version, bool keep_alive, const HttpOutcome& outcome);
  void CloseSession(Session* session);
  void ReapFinished();

  HttpHandler handler;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::thread accept_thread;
  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  bool started = false;
  std::list<Session> sessions;
  std::uint16_t port = 0;
};

void HttpServer::Impl::ReapFinished() {
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (it->done.load()) {
      if (it->thread.joinable()) it->thread.join();
      it = sessions.erase(it);
    } else {
      ++it;
    }
  }
}

void HttpServer::Impl::AcceptLoop() {
  for (;;) {
    tcp::socket socket(ioc);
    beast::error_code ec;
    acceptor.accept(socket, ec);
    std::lock_guard<std::mutex> lock(mu);
    if (stopping) return;
    ReapFinished();
    if (ec) {
      // A transient failure (out of descriptors, aborted handshake): keep
      // serving the connections already open and try again.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    sessions.emplace_back(std::move(socket));
    Session* session = &sessions.back();
    session->thread = std::thread([this, session] { Serve(session); });
  }
}

void HttpServer::Impl::CloseSession(Session* session) {
  std::lock_guard<std::mutex> lock(mu);
  if (!session->closed) {
    beast::error_code ec;
    session->socket.shutdown(tcp::socket::shutdown_both, ec);
    session->socket.close(ec);
    session->closed = true;
  }
}

bool HttpServer::Impl::Reply(Session* session, unsigned version, bool keep_alive,
                             const HttpOutcome& outcome) {
  http::response<http::string_body> res;
  res.version(version);
  res.result(outcome.status);
  res.set(http::field::server, "vuvuzazedod-service");
  res.set(http::field::content_type, outcome.content_type);
  if (outcome.status == 401) res.set(http::field::www_authenticate, "Bearer");
  for (const auto& [name, val] : outcome.headers) res.set(name, val);
  res.keep_alive(keep_alive);
  res.body() = outcome.body;
  res.prepare_payload();
  beast::error_code ec;
  http::write(session->socket, res, ec);
  return !ec && keep_alive;
}

void HttpServer::Impl::Serve(Session* session) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    parser.header_limit(kHeaderLimit);
    beast::error_code ec;
    http::read(session->socket, buffer, parser, ec);
    if (ec == http::error::body_limit) {
      Reply(session, 11, false, ErrorOutcome(413, kTooLarge));
      break;
    }
    if (ec) {
      // A syntax error of the request gets a 400; end of stream, a broken
      // connection or oversized headers just end the connection.
      const bool syntax =
          ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message &&
          ec != http::error::header_limit;
      if (syntax) Reply(session, 11, false, ErrorOutcome(400, kMalformed));
      break;
    }
    const http::request<http::string_body>& req = parser.get();
    HttpExchange exchange;
    exchange.method = std::string(req.method_string());
    exchange.target = std::string(req.target());
    for (const auto& field : req) {
      exchange.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    exchange.body = req.body();
    HttpOutcome outcome = handler(exchange);
    if (outcome.delay_ms > 0) {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait_for(lock, std::chrono::milliseconds(outcome.delay_ms), [this] { return stopping; });
      if (stopping) break;
    }
    if (outcome.drop) break;
    if (!Reply(session, req.version(), req.keep_alive(), outcome)) break;
  }
  CloseSession(session);
  session->done.store(true);
}

HttpServer::HttpServer(HttpHandler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const std::string& host, std::uint16_t port, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    return false;
  };
  if (impl_->started) return fail("the server is already started");
  beast::error_code ec;
  net::ip::address address = net::ip::make_address(host, ec);
  if (ec) return fail("not an IP address: " + host);
  tcp::endpoint endpoint(address, port);
  impl_->acceptor.open(endpoint.protocol(), ec);
  if (ec) return fail("cannot open a socket: " + ec.message());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  impl_->acceptor.bind(endpoint, ec);
  if (ec) return fail("cannot bind " + host + ":" + std::to_string(port) + ": " + ec.message());
  impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("cannot listen: " + ec.message());
  impl_->port = impl_->acceptor.local_endpoint(ec).port();
  impl_->started = true;
  impl_->accept_thread = std::thread([this] { impl_->AcceptLoop(); });
  return true;
}

void HttpServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (!impl_->started || impl_->stopping) return;
    impl_->stopping = true;
    // Shutting the listening socket down wakes the blocked accept; shutting
    // each open connection down wakes its blocked read.
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    for (Impl::Session& s : impl_->sessions) {
      if (!s.closed) {
        beast::error_code ec;
        s.socket.shutdown(tcp::socket::shutdown_both, ec);
      }
    }
  }
  impl_->cv.notify_all();
  if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
  for (Impl::Session& s : impl_->sessions) {
    if (s.thread.joinable()) s.thread.join();
  }
  impl_->sessions.clear();
  beast::error_code ec;
  impl_->acceptor.close(ec);
}

std::uint16_t HttpServer::port() const { return impl_->port; }

}  // namespace service
}  // namespace vz
