#include "http_server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/framework/clock.h"
#include "platform/framework/file_system.h"
#include "platform/framework/no_exception.h"

namespace vz {
namespace service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// A body up to this size is read even when the handler will refuse the
// request: the client then gets its answer on a connection that stays
// usable, where closing with unread data could reset it before the answer.
constexpr std::uint64_t kSmallBody = 64 * 1024;
// After refusing a request whose body was not read, this much of it is read
// and dropped (within kLingerTime) so that the answer reaches the client.
constexpr std::size_t kLingerBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kLingerTime{1000};
// Descriptors kept free of connections for the database, logs and the like.
constexpr rlim_t kSpareDescriptors = 64;

constexpr const char* kTooLarge =
    R"({"error":"payload_too_large","message":"request body too large"})";
constexpr const char* kMalformed = R"({"error":"bad_request","message":"malformed HTTP request"})";
constexpr const char* kBusy =
    R"({"error":"unavailable","message":"the service is busy, try again shortly"})";

std::string BusyReplyText() {
  const std::string body = kBusy;
  return "HTTP/1.1 503 Service Unavailable\r\nServer: vuvuzazedod-service\r\n"
         "Content-Type: application/json\r\nRetry-After: 1\r\nConnection: close\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool IsSyntaxError(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message &&
         ec != http::error::header_limit;
}

// A descriptor held in reserve, let go to accept and shed one connection
// when descriptors run out; -1 when none could be had.
int SpareDescriptor() {
  int fd = -1;
  return fw::CurrentFileSystem()->OpenFile("/dev/null", O_RDONLY, 0, &fd) == 0 ? fd : -1;
}

}  // namespace

HttpOutcome InternalErrorOutcome() {
  HttpOutcome outcome;
  outcome.status = 500;
  outcome.body = R"({"error":"internal","message":"the request could not be handled"})";
  return outcome;
}

// A connection as the registry sees it: whether it waits for a request (and
// since when), so that the one idle the longest can be closed for a newcomer.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  virtual ~SessionBase() = default;
  virtual void Run() = 0;
  // Closes the connection from any thread.
  virtual void Evict() = 0;

  // Guarded by the registry's mutex.
  bool waiting = true;
  bool evicted = false;
  std::chrono::steady_clock::time_point waiting_since;  // set when registered
  std::list<SessionBase*>::iterator entry;
};

class HttpServer::Impl {
 public:
  Impl(HttpHandler h, HttpServerOptions o) : handler(std::move(h)), options(std::move(o)) {}
  ~Impl() {
    if (spare_fd >= 0) ::close(spare_fd);
  }

  void DoAccept();
  void OnAccept(const beast::error_code& ec, tcp::socket socket);
  void Admit(tcp::socket socket);
  // Accepts and closes one pending connection when descriptors ran out, so
  // that the listener does not stay readable with nobody able to take it.
  void ShedOne();

  void Register(SessionBase* s) {
    std::lock_guard<std::mutex> lock(mu);
    s->waiting_since = clock->Monotonic();
    s->entry = sessions.insert(sessions.end(), s);
  }
  void Unregister(SessionBase* s) {
    std::lock_guard<std::mutex> lock(mu);
    sessions.erase(s->entry);
  }
  void SetWaiting(SessionBase* s, bool waiting) {
    std::lock_guard<std::mutex> lock(mu);
    s->waiting = waiting;
    if (waiting) s->waiting_since = clock->Monotonic();
  }
  // Takes n bytes of the body budget; false when it has not that much left.
  bool ReserveBody(std::uint64_t n) {
    std::uint64_t held = body_bytes.load();
    do {
      if (held + n > options.body_memory) return false;
    } while (!body_bytes.compare_exchange_weak(held, held + n));
    return true;
  }
  void ReleaseBody(std::uint64_t n) { body_bytes.fetch_sub(n); }

  HttpHandler handler;
  HttpServerOptions options;
  std::size_t capacity = 0;
  std::atomic<std::uint64_t> body_bytes{0};
  std::atomic<bool> stopping{false};
  bool started = false;
  std::uint16_t port = 0;
  int spare_fd = -1;
  // Orders the waiting connections for eviction.
  const std::shared_ptr<fw::Clock> clock = fw::CurrentClock();
  const std::string busy_reply = BusyReplyText();

  // The registry outlives the I/O context: sessions still queued in it
  // unregister when it is destroyed.
  std::mutex mu;
  std::list<SessionBase*> sessions;

  net::io_context ioc;
  std::optional<ssl::context> tls;
  tcp::acceptor acceptor{ioc};
  net::steady_timer accept_pause{ioc};
  std::vector<std::thread> threads;
};

namespace {

template <typename Stream>
constexpr bool kIsTls = !std::is_same<Stream, beast::tcp_stream>::value;

// One connection: handshake (TLS), then requests one after another.
template <typename Stream>
class Session : public SessionBase {
 public:
  template <typename... Args>
  Session(HttpServer::Impl* server, tcp::socket socket, Args&&... args)
      : server_(server),
        stream_(std::move(socket), std::forward<Args>(args)...),
        timer_(stream_.get_executor()) {}

  ~Session() override {
    Release();
    server_->Unregister(this);
  }

  void Run() override {
    // Start on the connection's strand, like every later step.
    net::dispatch(stream_.get_executor(), [self = Self()] { self->Start(); });
  }

  void Evict() override {
    net::post(stream_.get_executor(), [self = Self()] { self->Close(); });
  }

 private:
  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  void Start() {
    if constexpr (kIsTls<Stream>) {
      Lowest().expires_after(server_->options.header_timeout);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = Self()](const beast::error_code& ec) {
                                if (ec) return self->Close();
                                self->ReadHeader(true);
                              });
    } else {
      ReadHeader(true);
    }
  }

  void ReadHeader(bool first) {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(server_->options.body_limit);
    server_->SetWaiting(this, true);
    Lowest().expires_after(first ? server_->options.header_timeout : server_->options.idle_timeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = Self()](const beast::error_code& ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(const beast::error_code& ec) {
    server_->SetWaiting(this, false);
    if (ec == http::error::body_limit) return Fail(413, kTooLarge);
    if (ec) {
      // A syntax error of the request gets a 400; end of stream, a broken
      // connection, a timeout or oversized headers just end the connection.
      if (IsSyntaxError(ec)) return Fail(400, kMalformed);
      return Close();
    }
    const auto& head = parser_->get();
    exchange_ = HttpExchange();
    exchange_.method = std::string(head.method_string());
    exchange_.target = std::string(head.target());
    for (const auto& field : head) {
      exchange_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    version_ = head.version();
    keep_alive_ = head.keep_alive();
    if (parser_->is_done()) return Handle(false);

    const auto length = parser_->content_length();
    const std::uint64_t need = length ? *length : server_->options.body_limit;
    const bool wanted = !server_->options.wants_body || server_->options.wants_body(exchange_);
    if (!wanted && need > kSmallBody) return Handle(true);
    if (!server_->ReserveBody(need)) return Fail(503, kBusy);
    reserved_ = need;
    Lowest().expires_after(server_->options.body_timeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = Self()](const beast::error_code& ec, std::size_t) { self->OnBody(ec); });
  }

  void OnBody(const beast::error_code& ec) {
    if (ec == http::error::body_limit) {
      Release();
      return Fail(413, kTooLarge);
    }
    if (ec) {
      Release();
      return Close();
    }
    exchange_.body = std::move(parser_->get().body());
    Handle(false);
  }

  // Answers the request read into exchange_; body_skipped: its body was not
  // read, so the connection ends after the answer.
  void Handle(bool body_skipped) {
    HttpOutcome outcome = fw::NoExceptionLeaves<HttpOutcome>(
        InternalErrorOutcome(), [&] { return server_->handler(exchange_); });
    exchange_ = HttpExchange();
    parser_.reset();
    Release();
    if (outcome.drop) return Close();
    close_after_ = body_skipped || !keep_alive_;
    linger_ = body_skipped;
    const int delay_ms = outcome.delay_ms;
    Prepare(std::move(outcome), version_, !close_after_);
    if (delay_ms > 0) {
      timer_.expires_after(std::chrono::milliseconds(delay_ms));
      timer_.async_wait([self = Self()](const beast::error_code& ec) {
        if (ec) return self->Close();
        self->Write();
      });
      return;
    }
    Write();
  }

  // A failure found while reading: answered, then the connection ends
  // (what follows on it cannot be told apart from the failed request).
  void Fail(unsigned status, const char* body) {
    exchange_ = HttpExchange();
    parser_.reset();
    close_after_ = true;
    linger_ = true;
    HttpOutcome outcome;
    outcome.status = status;
    outcome.body = body;
    if (status == 503) outcome.headers.emplace_back("Retry-After", "1");
    Prepare(std::move(outcome), 11, false);
    Write();
  }

  void Prepare(HttpOutcome outcome, unsigned version, bool keep_alive) {
    response_.emplace();
    response_->version(version);
    response_->result(outcome.status);
    response_->set(http::field::server, "vuvuzazedod-service");
    response_->set(http::field::content_type, outcome.content_type);
    if (outcome.status == 401) response_->set(http::field::www_authenticate, "Bearer");
    for (const auto& [name, val] : outcome.headers) response_->set(name, val);
    response_->keep_alive(keep_alive);
    response_->body() = std::move(outcome.body);
    response_->prepare_payload();
  }

  void Write() {
    Lowest().expires_after(server_->options.body_timeout);
    http::async_write(stream_, *response_,
                      [self = Self()](const beast::error_code& ec, std::size_t) {
                        self->response_.reset();
                        if (ec) return self->Close();
                        if (self->close_after_) return self->Linger();
                        self->ReadHeader(false);
                      });
  }

  // Ends a connection after an answer to a request whose body is still
  // coming: the sending side is shut, and a bounded amount of what the
  // client still sends is read and dropped, so that closing does not reset
  // the connection before the client has read the answer.
  void Linger() {
    if (!linger_) return Close();
    if constexpr (kIsTls<Stream>) {
      return Close();
    } else {
      beast::error_code ignored;
      Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      Lowest().expires_after(kLingerTime);
      lingered_ = 0;
      Drain();
    }
  }

  void Drain() {
    Lowest().async_read_some(net::buffer(drain_),
                             [self = Self()](const beast::error_code& ec, std::size_t n) {
                               self->lingered_ += n;
                               if (ec || self->lingered_ >= kLingerBytes) return self->Close();
                               self->Drain();
                             });
  }

  void Close() {
    timer_.cancel();
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Lowest().close();
  }

  void Release() {
    if (reserved_ > 0) server_->ReleaseBody(reserved_);
    reserved_ = 0;
  }

  HttpServer::Impl* server_;
  Stream stream_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  HttpExchange exchange_;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool close_after_ = false;
  bool linger_ = false;
  std::uint64_t reserved_ = 0;
  std::size_t lingered_ = 0;
  char drain_[16 * 1024] = {};
};

}  // namespace

void HttpServer::Impl::DoAccept() {
  acceptor.async_accept(
      net::make_strand(ioc),
      [this](const beast::error_code& ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
}

void HttpServer::Impl::OnAccept(const beast::error_code& ec, tcp::socket socket) {
  if (stopping.load()) return;
  if (ec) {
    if (ec == net::error::no_descriptors || ec.value() == ENFILE) ShedOne();
    // A transient failure (out of descriptors, aborted handshake): keep
    // serving the connections already open and try again shortly.
    accept_pause.expires_after(std::chrono::milliseconds(5));
    accept_pause.async_wait([this](const beast::error_code& e) {
      if (!e && !stopping.load()) DoAccept();
    });
    return;
  }
  Admit(std::move(socket));
  DoAccept();
}

void HttpServer::Impl::ShedOne() {
  if (spare_fd >= 0) {
    ::close(spare_fd);
    spare_fd = -1;
  }
  const int fd = ::accept(acceptor.native_handle(), nullptr, nullptr);
  if (fd >= 0) ::close(fd);
  spare_fd = SpareDescriptor();
}

void HttpServer::Impl::Admit(tcp::socket socket) {
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  // Taken under the lock but closed and let go after it: letting go of the
  // last reference runs the session's destructor, which takes the lock.
  std::shared_ptr<SessionBase> victim;
  {
    std::lock_guard<std::mutex> lock(mu);
    std::size_t open = 0;
    SessionBase* oldest = nullptr;
    for (SessionBase* s : sessions) {
      if (s->evicted) continue;
      ++open;
      if (s->waiting && (!oldest || s->waiting_since < oldest->waiting_since)) oldest = s;
    }
    if (open >= capacity) {
      if (oldest) victim = oldest->weak_from_this().lock();
      if (!victim) {
        // Every connection is busy with a request: refuse at once rather
        // than keep the newcomer waiting in a queue.
        socket.non_blocking(true, ec);
        if (!tls) socket.write_some(net::buffer(busy_reply), ec);
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        return;
      }
      victim->evicted = true;
    }
  }
  if (victim) victim->Evict();
  victim.reset();
  std::shared_ptr<SessionBase> session;
  if (tls) {
    session = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
        this, std::move(socket), *tls);
  } else {
    session = std::make_shared<Session<beast::tcp_stream>>(this, std::move(socket));
  }
  Register(session.get());
  session->Run();
}

HttpServer::HttpServer(HttpHandler handler, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const std::string& host, std::uint16_t port, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    return false;
  };
  Impl& s = *impl_;
  if (s.started) return fail("the server is already started");
  beast::error_code ec;
  net::ip::address address = net::ip::make_address(host, ec);
  if (ec) return fail("not an IP address: " + host);

  const HttpServerOptions& o = s.options;
  if (!o.tls_cert_file.empty() || !o.tls_key_file.empty()) {
    if (o.tls_cert_file.empty() || o.tls_key_file.empty()) {
      return fail("TLS needs both a certificate file and a key file");
    }
    s.tls.emplace(ssl::context::tls_server);
    s.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                       ssl::context::single_dh_use);
    s.tls->use_certificate_chain_file(o.tls_cert_file, ec);
    if (ec) return fail("cannot load the TLS certificate " + o.tls_cert_file + ": " + ec.message());
    s.tls->use_private_key_file(o.tls_key_file, ssl::context::pem, ec);
    if (ec) return fail("cannot load the TLS key " + o.tls_key_file + ": " + ec.message());
  }

  rlimit limit{};
  rlim_t descriptors = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    descriptors = limit.rlim_cur;
  }
  const rlim_t usable =
      descriptors > 2 * kSpareDescriptors ? descriptors - kSpareDescriptors : descriptors / 2;
  s.capacity = std::max<std::size_t>(1, std::min<std::size_t>(o.max_connections, usable));
  s.spare_fd = SpareDescriptor();

  tcp::endpoint endpoint(address, port);
  s.acceptor.open(endpoint.protocol(), ec);
  if (ec) return fail("cannot open a socket: " + ec.message());
  s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  s.acceptor.bind(endpoint, ec);
  if (ec) return fail("cannot bind " + host + ":" + std::to_string(port) + ": " + ec.message());
  s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("cannot listen: " + ec.message());
  s.port = s.acceptor.local_endpoint(ec).port();
  s.started = true;
  s.DoAccept();
  int n = o.threads;
  if (n <= 0) n = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8);
  for (int i = 0; i < n; ++i) s.threads.emplace_back([&s] { s.ioc.run(); });
  return true;
}

void HttpServer::Stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopping.exchange(true)) return;
  net::post(s.ioc, [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    s.accept_pause.cancel();
  });
  // Closing every connection ends its pending operations; each session
  // then finishes on its own strand. The sessions are let go outside the
  // lock, which their destructors take.
  std::vector<std::shared_ptr<SessionBase>> open;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    for (SessionBase* session : s.sessions) {
      if (std::shared_ptr<SessionBase> alive = session->weak_from_this().lock()) {
        open.push_back(std::move(alive));
      }
    }
  }
  for (const std::shared_ptr<SessionBase>& session : open) session->Evict();
  open.clear();
  // Give the closes a moment to run, then stop whatever still waits (a
  // held-back reply's timer, a handler's work already queued).
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> lock(s.mu);
      if (s.sessions.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  s.ioc.stop();
  for (std::thread& t : s.threads) {
    if (t.joinable()) t.join();
  }
  s.threads.clear();
}

std::uint16_t HttpServer::port() const { return impl_->port; }

bool HttpServer::tls() const { return impl_->tls.has_value(); }

}  // namespace service
}  // namespace vz
