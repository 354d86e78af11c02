// Test peers for the client: a loopback HTTP server that answers every
// request with what a handler says (replies the local service would never
// give: malformed JSON, a wrong shape, a late 401), optionally over TLS with
// a certificate made at run time; and a port that refuses connections.
#ifndef VZ_TESTS_CLIENT_CANNED_SERVER_H_
#define VZ_TESTS_CLIENT_CANNED_SERVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz_test {

// A self-signed certificate (CA:TRUE, subjectAltName IP:127.0.0.1) with its
// key, valid from a day ago to a day ahead. It lives in an OpenSSL library
// context of its own, so that the server side of a test shares no OpenSSL
// objects with the client's worker threads.
class TestCertificate {
 public:
  TestCertificate() {
    lib_ = OSSL_LIB_CTX_new();
    key_ = EVP_PKEY_Q_keygen(lib_, nullptr, "EC", "P-256");
    cert_ = X509_new_ex(lib_, nullptr);
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 86400);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("vz-client-test"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
    AddExtension(&ctx, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(&ctx, NID_subject_alt_name, "IP:127.0.0.1");
    EVP_MD* sha256 = EVP_MD_fetch(lib_, "SHA256", nullptr);
    X509_sign(cert_, key_, sha256);
    EVP_MD_free(sha256);
  }
  ~TestCertificate() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
    OSSL_LIB_CTX_free(lib_);
  }
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  OSSL_LIB_CTX* library() const { return lib_; }
  X509* cert() const { return cert_; }
  EVP_PKEY* key() const { return key_; }
  std::string pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert_);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
  }

 private:
  void AddExtension(X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    X509_add_ext(cert_, ext, -1);
    X509_EXTENSION_free(ext);
  }
  OSSL_LIB_CTX* lib_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
};

// A bound, never listening socket: connecting to its port is refused.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

struct CannedResponse {
  int status = 200;
  std::string body;
};

// Serves each connection on a thread of its own. Plain connections are kept
// open for further requests; TLS connections close after one reply.
class CannedServer {
 public:
  using Handler = std::function<CannedResponse(const std::string& request)>;

  explicit CannedServer(Handler handler, const TestCertificate* tls = nullptr)
      : handler_(std::move(handler)) {
    if (tls != nullptr) {
      ctx_ = SSL_CTX_new_ex(tls->library(), nullptr, TLS_server_method());
      SSL_CTX_use_certificate(ctx_, tls->cert());
      SSL_CTX_use_PrivateKey(ctx_, tls->key());
    }
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Run(); });
  }
  ~CannedServer() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    ::close(listen_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port_) + "/";
  }
  // The raw requests received: request line, headers and body.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // For each request in requests(), the number of the connection it came on
  // (1 for the first connection accepted).
  std::vector<int> connection_of_requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connection_of_requests_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd waiting{listen_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      const int number = ++accepted_;
      connections_.emplace_back([this, fd, number] {
        Serve(fd, number);
        ::close(fd);
      });
    }
  }

  // Waits for bytes until the server stops; false when it stopped.
  bool Readable(int fd) {
    while (!stop_) {
      pollfd waiting{fd, POLLIN, 0};
      if (::poll(&waiting, 1, 20) > 0) return true;
    }
    return false;
  }

  void Serve(int fd, int number) {
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL* ssl = nullptr;
    if (ctx_ != nullptr) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {  // the client refused the certificate
        SSL_free(ssl);
        ERR_clear_error();
        return;
      }
    }
    auto read_some = [&](char* buf, int size) {
      if (ssl != nullptr) return SSL_read(ssl, buf, size);
      return Readable(fd) ? static_cast<int>(::read(fd, buf, size)) : 0;
    };
    std::string pending;
    bool open = true;
    while (open && !stop_) {
      std::string request;
      std::size_t header_end = std::string::npos;
      std::size_t wanted = 0;
      while (true) {
        if (header_end == std::string::npos) {
          header_end = pending.find("\r\n\r\n");
          if (header_end != std::string::npos) {
            wanted = header_end + 4 + ContentLength(pending.substr(0, header_end));
          }
        }
        if (header_end != std::string::npos && pending.size() >= wanted) break;
        char buf[4096];
        const int got = read_some(buf, sizeof buf);
        if (got <= 0) {
          open = false;
          break;
        }
        pending.append(buf, static_cast<std::size_t>(got));
      }
      if (!open) break;
      request = pending.substr(0, wanted);
      pending.erase(0, wanted);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        connection_of_requests_.push_back(number);
      }
      const CannedResponse response = handler_(request);
      const std::string reply = "HTTP/1.1 " + std::to_string(response.status) +
                                " Canned\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(response.body.size()) +
                                "\r\nConnection: " + (ssl != nullptr ? "close" : "keep-alive") +
                                "\r\n\r\n" + response.body;
      if (ssl != nullptr) {
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        SSL_shutdown(ssl);
        open = false;
      } else {
        open = ::write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
      }
    }
    if (ssl != nullptr) SSL_free(ssl);
  }

  static std::size_t ContentLength(const std::string& headers) {
    std::string lower;
    for (char c : headers) {
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    const std::size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
  }

  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> connection_of_requests_;
  std::vector<std::thread> connections_;  // touched by the acceptor thread, then the destructor
  std::thread acceptor_;
};

}  // namespace vz_test

#endif  // VZ_TESTS_CLIENT_CANNED_SERVER_H_
