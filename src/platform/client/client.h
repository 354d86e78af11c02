// wn::Client: the component's only road to the review service. It speaks the
// HTTP+JSON protocol of docs/service-protocol.md over reused connections
// (cpprestsdk's http_client: one while requests go one at a time, one per
// request in flight when several threads send at once), with a timeout on
// every request and verified TLS certificates. The requests that would
// change the service twice if sent twice and carry no idempotency key
// (upload, sendForReview, checkin, a reply without a local id) each use a
// connection of their own: the HTTP library resends a request by itself
// when a reused connection turns out closed.
//
// Every operation returns the HTTP status of its request and writes its out
// arguments only when that status is the operation's success status (200;
// 201 for upload); otherwise they are left as passed. Nothing throws to the
// caller. When no usable answer came, the status is one the client makes:
//   0    no connection: no usable address set, refused, unreachable, name
//        not resolved, TLS handshake or certificate check failed, or the
//        connection closed before a reply;
//   400  refused before sending: an argument the protocol cannot carry (an
//        empty id, an upload path that leaves its base folder, a file that
//        cannot be read, an upload over 64 MiB, a bad idempotency key);
//   401  not signed in: no access token is held (for authenticate: none
//        could be read), so nothing was sent; the service itself also
//        answers 401 to a wrong token;
//   408  the request timed out;
//   502  the reply was not the JSON the operation expects.
//
// The access token is read by authenticate() from the token source (by
// default $VUVUZA_TOKEN, else the credentials file; see credentials.h), kept
// in memory only, and sent only in the Authorization header. A 401 from the
// service signs the client out.
#ifndef VZ_PLATFORM_CLIENT_CLIENT_H_
#define VZ_PLATFORM_CLIENT_CLIENT_H_

#include <cpprest/json.h>
#include <cpprest/uri.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/client/credentials.h"
#include "platform/framework/status.h"
#include "platform/utility/editor_annotation.h"
#include "platform/utility/review_records.h"

namespace web {
namespace http {
namespace client {
class http_client;
}  // namespace client
}  // namespace http
}  // namespace web

namespace wn {

// The success statuses of the operations: 200, and 201 for upload.
inline constexpr std::uint16_t kStatusOk = 200;
inline constexpr std::uint16_t kStatusCreated = 201;

// Fills *token and answers kFound, or answers why there is none.
using TokenSource = std::function<TokenStatus(std::string* token)>;

// One step of a request, for a host that shows progress. kStart and kEnd
// come on the thread that made the request; kSent comes on one of the HTTP
// library's threads while the request body goes out.
struct RequestEvent {
  enum class Kind { kStart, kSent, kEnd };
  Kind kind = Kind::kStart;
  std::string method;       // "GET", "POST", ...
  std::string target;       // path and query, as sent
  std::uint64_t bytes = 0;  // kStart: the body's size; kSent: the body bytes sent so far
  // The thread the request is made for: the one that made it, or the one
  // whose operation a worker thread is doing part of (see RequestsMadeFor).
  std::thread::id origin;
};
// Called for every request; it must not call the client, and it may be
// called on several threads at once.
using RequestObserver = std::function<void(const RequestEvent& event)>;

// While it lives, the requests that the calling thread makes on any client
// are reported to the request observer as made for `origin`: a worker thread
// doing part of another thread's operation (a push on several connections)
// is then seen as that thread. Nests; the previous origin comes back at the
// end.
class RequestsMadeFor {
 public:
  explicit RequestsMadeFor(std::thread::id origin);
  ~RequestsMadeFor();
  RequestsMadeFor(const RequestsMadeFor&) = delete;
  RequestsMadeFor& operator=(const RequestsMadeFor&) = delete;

 private:
  std::thread::id previous_;
};

// Runs drain on the calling thread and on up to `helpers` more threads, whose
// requests are reported as the calling thread's (RequestsMadeFor), and
// returns once every one of them has ended; fewer helpers run when the system
// refuses a thread. drain must be safe on several threads at once and end on
// its own (each request is bounded by the client's timeout).
void DrainOnHelpers(std::size_t helpers, const std::function<void()>& drain);

// How a client reaches the service.
struct ClientOptions {
  // The service address; requests append their paths to its path. There is
  // no built-in service: until an address is set (the setting
  // wn::reg_key::value::WENDREL_PATH at start-up) requests answer 0.
  web::uri address;
  // Bound on each request's silence: connecting, sending, or waiting for
  // the next bytes of the reply.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // Empty: ReadAccessToken (environment, then credentials file).
  TokenSource tokenSource;
  // A PEM file of further certificate authorities to trust for HTTPS, for a
  // service with a private CA. Verification itself always stays on.
  std::string caFile;
};

// The options the shared client starts with: no address, the timeout of the
// setting wn::reg_key::value::WENDREL_TIMEOUT_MS when that is positive (else
// 30 s), the default token source, and the CA file of the setting
// wn::reg_key::value::WENDREL_CA_FILE (none when absent).
ClientOptions DefaultClientOptions();

class Client {
 public:
  using UploadData = wn::UploadData;

  static constexpr std::uint16_t kNoConnection = 0;
  static constexpr std::uint16_t kRefused = 400;
  static constexpr std::uint16_t kNotSignedIn = 401;
  static constexpr std::uint16_t kTimedOut = 408;
  static constexpr std::uint16_t kBadReply = 502;

  // The shared client, made on first use with DefaultClientOptions(). Safe
  // to call from any thread.
  static Client& instance();
  // The shared client, with its service address set to `address`. A change
  // of address signs the client out (the token was checked by another
  // service); the same address again changes nothing.
  static Client& instance(const web::uri& address);

  explicit Client(ClientOptions options = ClientOptions());
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Replaces the address, timeout, token source and CA file, drops the
  // connection and signs out. Tests use it to point the shared client at a
  // local service and a token of their own.
  void reset(ClientOptions options);
  web::uri address() const;
  // Applies to the requests that follow, over a new connection.
  void setTimeout(std::chrono::milliseconds timeout);
  // Installs the observer of every request that follows (an empty function
  // removes it).
  void setRequestObserver(RequestObserver observer);
  // What went wrong in the calling thread's latest request on this client,
  // in words; empty after a success. Never contains the token.
  std::wstring lastError() const;
  // The calling thread's latest request on this client as a status: success
  // after a success; else the failure, with lastStatus as its number,
  // lastError's words as its message and its kind as its code (unavailable:
  // no connection, timed out or not signed in; invalid argument: refused
  // before sending; corruption: a malformed reply; service error: the
  // service's own failure answer).
  fw::Status lastResult() const;

  // The status of the calling thread's most recent request (or local
  // refusal) on this client, 0 before any. Each thread reads only its own,
  // so a request on another thread (the monitor's) never changes what an
  // operation reads after its own request.
  class ThreadStatus {
   public:
    explicit ThreadStatus(const Client* owner) : owner_(owner) {}
    std::uint16_t load() const;
    operator std::uint16_t() const { return load(); }  // NOLINT(google-explicit-constructor)

   private:
    const Client* owner_;
  };

  // 1 while signed in, else 0.
  std::atomic<int> signedIn{0};
  const ThreadStatus lastStatus{this};

  // Reads the token and checks it with the service; on 200 the client is
  // signed in and `text` is the author's display name.
  std::uint16_t authenticate(std::wstring& text);
  // The author's first name, last name and user id.
  std::uint16_t getUserInfo(std::wstring& firstName, std::wstring& lastName, std::wstring& userId);
  // The author's default organisation id; empty when the request fails (its
  // status is in lastStatus).
  std::wstring getDefaultOrgId();
  // The reviews the author sent in the organisation: an array of objects.
  std::uint16_t sentReviewsEx(const std::wstring& orgId, web::json::value& reviews);
  // The review's items, each with its annotations and their comments.
  std::uint16_t getReviewItems(const std::wstring& reviewId, web::json::value& items);
  std::uint16_t getReviewItem(const std::wstring& reviewItemId, web::json::value& item);
  // The people the author may ask to review (altId is their e-mail).
  std::uint16_t getReviewers(std::vector<api::data::User>& reviewers);
  // Sends the upload's files, read from its base folder, into the cart. On
  // 201 `keys` maps each upload key to the version stored under it.
  std::uint16_t upload(const std::wstring& cartId, const UploadData& data,
                       std::map<std::wstring, std::wstring>& keys);
  std::uint16_t getRevieweCart(const std::wstring& cartId, api::data::RevieweCart& cart);
  // Creates a review from the cart.
  std::uint16_t sendForReview(const std::wstring& cartId, const api::data::RevieweCart& cart);
  // Marks the item's document as being edited (no file bytes are sent).
  std::uint16_t checkout(const std::wstring& itemKey, const UploadData& data);
  // Sends the new version of a checked-out document, read as for upload;
  // the message is the upload's extra text.
  std::uint16_t checkin(const std::wstring& itemKey, const UploadData& data);
  // The latest version text of the file (an upload key / subject id).
  std::uint16_t latestVersion(const std::wstring& itemKey, const std::wstring& fileId,
                              std::wstring& version);
  // The file's content at that version, decoded from UTF-8.
  std::uint16_t getFileContent(const std::wstring& itemKey, const std::wstring& fileId,
                               const std::wstring& version, std::wstring& content);
  // Sets the item's version and local path; an empty text leaves that one.
  std::uint16_t updateReviewItem(const std::wstring& reviewItemId, const std::wstring& version,
                                 const std::wstring& localPath);
  // Adds the author's reply; `comment` receives the new comment object. A
  // non-empty `localId` (1 to 200 visible ASCII characters) is sent as the
  // idempotency key, so a retry after a lost answer stores no second reply;
  // a reply without one goes over a connection of its own.
  std::uint16_t addComment(const std::wstring& annotationId, const std::wstring& text,
                           web::json::value& comment, const std::wstring& localId = L"");
  std::uint16_t resolveAnnotation(const std::wstring& annotationId);
  // Moves the annotation to the record's bookmark.
  std::uint16_t updateAnnotation(const std::wstring& annotationId,
                                 const rs::Annotation& annotation);

 private:
  struct Request;
  struct Reply;

  // The client's steps answer a status whose number is the HTTP status (or
  // one the client makes) and whose message is the words for lastError.

  // Sends one request: its reply, with the parsed JSON body, when the
  // service answered `expected`; otherwise the failure, kBadReply when that
  // body is not JSON. Never throws: whatever goes wrong in handling the
  // reply is kBadReply, in sending it kNoConnection.
  fw::Result<Reply> send(const Request& request, std::uint16_t expected) noexcept;
  fw::Result<Reply> exchange(const Request& request, std::uint16_t expected, bool* sent);
  // The exported edge: records the status for the calling thread (its
  // words without the token) and answers `success` or the failure's number.
  std::uint16_t finish(const fw::Status& status, std::uint16_t success) noexcept;
  // Check-out and check-in, which differ only in what they send and are
  // answered: the check-in sends the files' bytes (a new version, so over a
  // connection of its own) and is answered with the upload keys.
  fw::Status sendToItem(const std::wstring& itemKey, const UploadData& data, bool checkin);
  std::shared_ptr<web::http::client::http_client> makeConnection() const;

  mutable std::mutex mutex_;
  ClientOptions options_;
  std::shared_ptr<web::http::client::http_client> connection_;
  std::string token_;
  RequestObserver observer_;
  // Counts sign-ins and sign-outs, so a 401 to a request made with an old
  // token does not sign out a newer sign-in.
  std::uint64_t generation_ = 0;
  // Names this client's entry in each thread's last status and error, so a
  // later client at the same address never reads an earlier one's.
  const std::uint64_t serial_;
};

}  // namespace wn

#endif  // VZ_PLATFORM_CLIENT_CLIENT_H_
