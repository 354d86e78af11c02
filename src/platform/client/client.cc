/*
 * Talks to the review service over HTTP with JSON bodies. An operation checks its arguments,
 * builds a Request and passes it to send, which turns exceptions from exchange into a status;
 * exchange does the network work and parses the reply. The operation then checks the reply's form,
 * and finish turns the status into the returned number and the calling thread's last result.
 * Options, connection, token, observer and generation are shared between threads under mutex_,
 * which is not held while a request runs. The generation tells a late reply whether its token is
 * still current.
 */
#include "platform/client/client.h"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/http_client.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/client/api_keys.h"
#include "platform/client/reply_parsing.h"
#include "platform/framework/file_system.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
#include "platform/framework/thread.h"
#include "platform/utility/settings.h"

namespace wn {

namespace http = web::http;
namespace json = web::json;
namespace params = api::params;
namespace fs = std::filesystem;
using detail::ContentResult;
using detail::HasTextId;
using detail::IsArrayOf;
using detail::IsReviewItem;
using detail::ToCart;
using detail::ToKeyMap;
using detail::ToUser;

// What an operation asks of send(). The token pointer is borrowed, so the string must live until
// send() returns; when it is null, exchange takes the stored token instead.
struct Client::Request {
  Request(http::method method_, std::string target_,
          std::optional<json::value> body_ = std::nullopt, std::string idempotencyKey_ = {},
          const std::string* token_ = nullptr)
      : method(std::move(method_)),
        target(std::move(target_)),
        body(std::move(body_)),
        idempotencyKey(std::move(idempotencyKey_)),
        token(token_) {}

  http::method method;
  std::string target;  // path and query, relative to the service address
  std::optional<json::value> body;
  std::string idempotencyKey;
  // Set by authenticate, which checks a token it has not stored yet.
  const std::string* token;
  // The HTTP library silently sends a request again when a reused
  // connection turns out closed, even after the service acted on it. A
  // request that must not be applied twice and has no idempotency key
  // therefore goes over a connection of its own, which is never resent.
  bool ownConnection = false;
};

// Made only when the reply had the expected status and a body that parsed as JSON, so an operation
// has just the form of the body left to check.
struct Client::Reply {
  json::value body;
};

namespace {

// The upload's files are read into memory and sent in one body; the service
// refuses bodies over 64 MiB, so larger uploads are refused before reading.
constexpr std::uintmax_t kMaxUploadBytes = 64u << 20;
// Counted in UTF-8 bytes. The refusal text in addComment spells the number out, so the two must
// change together.
constexpr std::size_t kMaxIdempotencyKey = 200;

std::string Utf8(const std::wstring& text) { return fw::ToUtf8(text); }
std::wstring Wide(const std::string& text) { return fw::FromUtf8(text); }

// One path segment or query value: UTF-8, then percent-encoded. An id "a/b" becomes "a%2Fb", so it
// cannot add a segment to the path, and '&' or '=' cannot add a query parameter.
std::string Segment(const std::wstring& text) { return web::uri::encode_data_string(Utf8(text)); }

// Accepts '!' to '~', which keeps spaces and line breaks out of a header value. Bytes of non-ASCII
// characters fail whether char is signed (negative, below 0x21) or unsigned (above 0x7E). An empty
// text passes, so callers must decide what empty means.
bool VisibleAscii(const std::string& text) {
  for (char c : text) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// An empty list gives an empty JSON array rather than null, and the order of the texts is kept.
json::value TextArray(const std::vector<std::wstring>& texts) {
  json::value array = json::value::array(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) array[i] = json::value::string(Utf8(texts[i]));
  return array;
}

json::value IntArray(const std::vector<std::int32_t>& numbers) {
  json::value array = json::value::array(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) array[i] = json::value::number(numbers[i]);
  return array;
}

// Writes each listed field even when its text is empty, so the object has the same keys for every
// cart. Item order is kept, and an item's list may be empty.
json::value FromCart(const api::data::RevieweCart& cart) {
  json::value object = json::value::object();
  object[params::TEXT] = json::value::string(Utf8(cart.cartText));
  object[params::REVIEWERS] = TextArray(cart.reviewers);
  object[params::TEXT1] = json::value::string(Utf8(cart.text1));
  object[params::TEXT2] = json::value::string(Utf8(cart.text2));
  object[params::TEXT3] = json::value::string(Utf8(cart.text3));
  object[params::PROJECT_PATH] = json::value::string(Utf8(cart.projectPath));
  object[params::CREATED_TIME] = json::value::string(Utf8(cart.timeText));
  json::value items = json::value::array(cart.items.size());
  for (std::size_t i = 0; i < cart.items.size(); ++i) {
    const api::data::CartItem& item = cart.items[i];
    json::value entry = json::value::object();
    entry[params::SUBJECT_TYPE] = json::value::string(Utf8(item.subjectType));
    entry[params::SUBJECT_KEY] = json::value::string(Utf8(item.subjectKey));
    entry[params::COUNT] = json::value::string(Utf8(item.countText));
    entry[params::TEXT1] = json::value::string(Utf8(item.text1));
    entry[params::TEXT2] = json::value::string(Utf8(item.text2));
    entry[params::TEXT3] = json::value::string(Utf8(item.text3));
    entry[params::TEXT4] = json::value::string(Utf8(item.text4));
    json::value meta = json::value::object();
    meta[params::TEXT] = json::value::string(Utf8(item.metaData.text));
    meta[params::LOCAL_PATH] = json::value::string(Utf8(item.metaData.localPath));
    meta[params::FILE_LABEL] = json::value::string(Utf8(item.metaData.fileLabel));
    entry[params::META_DATA] = std::move(meta);
    entry[params::LIST] = TextArray(item.list);
    items[i] = std::move(entry);
  }
  object[params::ITEMS] = std::move(items);
  return object;
}

// The upload's paths as the protocol carries them: relative to the base
// folder, '/'-separated, with no "." or ".." left. Host paths may use '\'.
bool WirePath(const fs::path& base, const std::wstring& file, std::string* wire) {
  std::string text = Utf8(file);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // An embedded NUL would end the name early in system calls, so the path that was checked and the
  // path that is opened could differ.
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  fs::path path(text);
  // Absolute paths are made relative by their text alone, without asking the file system. With
  // base "/p/docs", "/p/docs/a/../b.txt" becomes "b.txt", while "/p/x.txt" becomes "../x.txt" and
  // is refused below.
  if (text[0] == '/') {
    path = path.lexically_normal().lexically_relative(base);
  } else if (text.size() >= 2 && text[1] == ':') {
    return false;  // a drive letter names no file here
  }
  path = path.lexically_normal();
  // "." would name the base folder itself, which is not a file to upload. An empty path means that
  // no relative form exists.
  if (path.empty() || path == "." || path.is_absolute()) return false;
  // Normalising has already resolved inner steps, so "a/../b" arrives as "b"; any ".." that is
  // still here leads out of the base folder.
  for (const fs::path& part : path) {
    if (part == "..") return false;
  }
  *wire = path.generic_string();
  // Normalising keeps a trailing separator, so "sub/" is sent as "sub".
  if (!wire->empty() && wire->back() == '/') wire->pop_back();
  return !wire->empty();
}

// Removes every occurrence of the token from a text meant for people.
std::wstring Scrub(std::wstring text, const std::string& token) {
  // An empty search text matches at every position, so without this test the loop below would
  // never end.
  if (token.empty()) return text;
  const std::wstring secret = Wide(token);
  for (std::size_t at = text.find(secret); at != std::wstring::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), L"<redacted>");
  }
  return text;
}

// What one request came to: the reply's status and body, or a failure.
struct Exchange {
  // The default matters: FailedExchange sets the status only for HTTP library errors, and other
  // failures keep this one.
  std::uint16_t status = Client::kNoConnection;
  std::string text;
  // exchange() tells a failure from a reply by this text alone, so every failure must fill it.
  std::wstring error;  // set when no reply came
};

// The calling thread's last status and error, per client.
struct ThreadResult {
  std::uint16_t status = 0;
  fw::Status failure;  // success after a success
};

// Keyed by the client's serial number rather than its address, because a new client may be placed
// where a destroyed one was and would then find the old results. The first lookup on a thread
// makes an entry with status 0 and no failure.
ThreadResult& ResultOf(std::uint64_t serial) {
  thread_local std::map<std::uint64_t, ThreadResult> results;
  return results[serial];
}

// The thread the calling thread's requests are made for; a default id: the
// calling thread itself.
std::thread::id& MadeFor() {
  // Returned by reference, so that RequestsMadeFor can set the value and put the old one back.
  thread_local std::thread::id origin;
  return origin;
}

std::thread::id RequestOrigin() {
  const std::thread::id origin = MadeFor();
  return origin == std::thread::id() ? std::this_thread::get_id() : origin;
}

std::uint64_t NextSerial() {
  // Atomic, so clients made on different threads at once still get different numbers: 1, 2, 3 and
  // so on.
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

// The failures the client makes itself, each with the status it answers.
fw::Status Refusal(const std::wstring& why) {
  // For arguments that are rejected before send() is called, so nothing has gone to the service
  // when this is answered.
  return fw::Status(fw::Status::Code::kInvalidArgument, Client::kRefused, Utf8(why));
}

fw::Status NotSignedIn(const std::wstring& why) {
  return fw::Status(fw::Status::Code::kUnavailable, Client::kNotSignedIn, Utf8(why));
}

fw::Status BadReply(const std::wstring& what) {
  // For a reply that came with the expected status but whose body does not have the form the
  // operation needs.
  return fw::Status(fw::Status::Code::kCorruption, Client::kBadReply,
                    Utf8(L"the service's reply is malformed: " + what));
}

Exchange FailedExchange(std::exception_ptr failure) {
  Exchange exchange;
  try {
    // Throwing again inside a try block is the way to sort an exception_ptr by type. The
    // http_exception handler has to come first, since that type derives from std::exception and
    // the next handler would take it.
    std::rethrow_exception(failure);
  } catch (const http::http_exception& e) {
    const bool timed_out = e.error_code() == std::errc::timed_out;
    exchange.status = timed_out ? Client::kTimedOut : Client::kNoConnection;
    exchange.error = timed_out ? L"the request to the review service timed out"
                               : L"no connection to the review service: " + Wide(e.what());
  } catch (const std::exception& e) {
    exchange.error = L"the request to the review service failed: " + Wide(e.what());
  } catch (...) {
    exchange.error = L"the request to the review service failed";
  }
  return exchange;
}

// Hands the result to the waiting thread. Runs inside the library's task
// continuations, where an escaping exception would end the process.
void Deliver(const std::shared_ptr<std::promise<Exchange>>& promise, Exchange exchange) noexcept {
  // Only a second result for the same request lands here; the first stands.
  fw::NoExceptionLeaves([&] { promise->set_value(std::move(exchange)); });
}

}  // namespace

// Keeps the value found, so that nested scopes on one thread restore each other in reverse order.
RequestsMadeFor::RequestsMadeFor(std::thread::id origin) : previous_(MadeFor()) {
  MadeFor() = origin;
}

RequestsMadeFor::~RequestsMadeFor() { MadeFor() = previous_; }

// While a helper thread drains, its requests count as made for the thread whose id is passed in.
// Observers therefore see that thread as the origin, not the helper. The scope object must stay
// alive until drain() returns.
void DrainOnHelpers(std::size_t helpers, const std::function<void()>& drain) {
  fw::DrainOnHelpers(helpers, drain, [&drain](std::thread::id origin) {
    const RequestsMadeFor madeFor(origin);
    drain();
  });
}

ClientOptions DefaultClientOptions() {
  ClientOptions options;
  const int timeout = GetRegistryItem(reg_key::PRODUCT_KEY, reg_key::section::COMMON,
                                      reg_key::value::WENDREL_TIMEOUT_MS, 0);
  // Zero stands for a missing setting, and a negative value is treated alike: both leave the
  // default timeout of ClientOptions in place.
  if (timeout > 0) options.timeout = std::chrono::milliseconds(timeout);
  options.caFile = Utf8(GetRegistryItem(reg_key::PRODUCT_KEY, reg_key::section::COMMON,
                                        reg_key::value::WENDREL_CA_FILE));
  return options;
}

// ---------------------------------------------------------------------------
// Instance, configuration and transport.

Client& Client::instance() {
  // Never destroyed: static destructors run after cpprestsdk's thread pool is
  // gone, and closing the pooled connection then would touch freed memory.
  // The object stays reachable through this pointer until the process ends.
  static Client* const shared = new Client(DefaultClientOptions());
  return *shared;
}

Client& Client::instance(const web::uri& address) {
  Client& shared = instance();
  std::lock_guard<std::mutex> lock(shared.mutex_);
  // Asking again with the same address keeps the connection and the sign-in. A different address
  // signs out, so a token obtained for one service is never sent to another. It changes the one
  // shared client, so callers holding the earlier reference see the new address too.
  if (shared.options_.address != address) {
    shared.options_.address = address;
    shared.connection_ = shared.makeConnection();
    WipeSecret(&shared.token_);
    // Requests still on their way carry the old number, so a late rejection of the old token
    // cannot sign out whoever signs in next.
    ++shared.generation_;
    shared.signedIn = 0;
  }
  return shared;
}

// Reads the status that finish() stored for the calling thread, so two threads using one client
// see their own results. If the lookup itself fails, kNoConnection is answered.
std::uint16_t Client::ThreadStatus::load() const {
  return fw::NoExceptionLeaves<std::uint16_t>(
      kNoConnection, [&]() -> std::uint16_t { return ResultOf(owner_->serial_).status; });
}

Client::Client(ClientOptions options) : options_(std::move(options)), serial_(NextSerial()) {
  // Built in the body, once options_ is filled, because makeConnection reads the address, timeout
  // and CA file from it.
  connection_ = makeConnection();
}

Client::~Client() { WipeSecret(&token_); }

// Starts over with new options and no sign-in. Only the calling thread's last result is cleared;
// other threads keep theirs until their next operation.
void Client::reset(ClientOptions options) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_ = std::move(options);
  connection_ = makeConnection();
  WipeSecret(&token_);
  ++generation_;
  signedIn = 0;
  ResultOf(serial_) = ThreadResult();
}

web::uri Client::address() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_.address;
}

void Client::setTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.timeout = timeout;
  // The timeout is fixed when an http_client is made, so a new one is needed. Requests under way
  // hold their own shared pointer to the old client and finish with the old timeout.
  connection_ = makeConnection();
}

void Client::setRequestObserver(RequestObserver observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Requests that have already copied the previous observer go on reporting to it, so it may still
  // be called after this returns.
  observer_ = std::move(observer);
}

std::wstring Client::lastError() const { return Wide(ResultOf(serial_).failure.message()); }

fw::Status Client::lastResult() const { return ResultOf(serial_).failure; }

// Reads options_ without locking, so the caller must hold mutex_, except in the constructor. Null
// is a regular result for an empty or unusable address: exchange() reports it, and setting such an
// address does not throw.
std::shared_ptr<http::client::http_client> Client::makeConnection() const {
  http::client::http_client_config config;
  config.set_timeout(options_.timeout);
  config.set_validate_certificates(true);
  if (!options_.caFile.empty()) {
    // Captured by value, since the callback runs at connection time, when options_ may have been
    // replaced.
    const std::string ca_file = options_.caFile;
    // Runs after the system's trust store is loaded: the file adds to it.
    config.set_ssl_context_callback([ca_file](boost::asio::ssl::context& context) {
      // The overload with an error code does not throw, so a missing or unreadable file leaves the
      // connection with the system's authorities alone.
      boost::system::error_code ignored;
      context.load_verify_file(ca_file, ignored);
    });
  }
  if (options_.address.is_empty()) return nullptr;
  try {
    return std::make_shared<http::client::http_client>(options_.address, config);
  } catch (const std::exception&) {
    return nullptr;  // not an http or https address; requests report it
  }
}

// Turns a status into an operation's answer: the success number if it is ok, otherwise the number
// it carries. Both are also kept for the calling thread. It locks mutex_, which is not recursive,
// so it must not be called with that lock held.
std::uint16_t Client::finish(const fw::Status& status, std::uint16_t success) noexcept {
  const std::uint16_t answer = status.ok() ? success : static_cast<std::uint16_t>(status.number());
  fw::NoExceptionLeaves([&] {
    ThreadResult& result = ResultOf(serial_);
    // Stored before the words are built, so that the number stands even if there is no memory for
    // the text.
    result.status = answer;
    try {
      if (status.ok()) {
        result.failure = fw::Status::Ok();
      } else {
        // exchange() has cut out the token it sent; here the stored token is cut out as well. The
        // two differ while authenticate checks a new token.
        std::lock_guard<std::mutex> lock(mutex_);
        result.failure =
            fw::Status(status.code(), status.number(), Utf8(Scrub(Wide(status.message()), token_)));
      }
    } catch (...) {
      // Without memory for the words the status still tells.
      result.failure = fw::Status(status.code(), status.number(), std::string());
    }
  });
  return answer;
}

fw::Result<Client::Reply> Client::send(const Request& request, std::uint16_t expected) noexcept {
  // Set by exchange() once the request's outcome is in hand, which decides between a bad reply and
  // no connection in the handler below.
  bool sent = false;
  try {
    return exchange(request, expected, &sent);
  } catch (...) {
    // Out of memory or a failure of the HTTP library: a result like any
    // other failure, with its words as far as they can be had. Caught here
    // rather than by the one guard because the answer depends on whether
    // the request had gone out.
    const fw::Status::Code code =
        sent ? fw::Status::Code::kCorruption : fw::Status::Code::kUnavailable;
    const std::uint16_t status = sent ? kBadReply : kNoConnection;
    try {
      return fw::Status(code, status,
                        sent ? "the service's reply could not be handled"
                             : "the request to the review service could not be made");
    } catch (...) {
      // Without memory for the words the status still tells.
      return fw::Status(code, status, std::string());
    }
  }
}

fw::Result<Client::Reply> Client::exchange(const Request& request, std::uint16_t expected,
                                           bool* sent) {
  std::shared_ptr<http::client::http_client> connection;
  std::string token;
  std::uint64_t generation = 0;
  RequestObserver observer;
  {
    // One lock for all four values, so that connection, token and generation belong to the same
    // sign-in. The copies let the request run unlocked, and other threads can send, sign in or
    // change options meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    connection = request.ownConnection ? makeConnection() : connection_;
    token = request.token != nullptr ? *request.token : token_;
    generation = generation_;
    observer = observer_;
  }
  // Tells the observer of the request's end on every way out, once it was
  // told of its start.
  struct Ending {
    // Stays null until the start has been reported, so an early return tells the observer nothing.
    // It points at the local observer, which is declared before this object and is therefore
    // destroyed after it.
    const RequestObserver* observer = nullptr;
    RequestEvent event;
    ~Ending() {
      if (observer == nullptr) return;
      event.kind = RequestEvent::Kind::kEnd;
      event.bytes = 0;
      fw::NoExceptionLeaves([&] { (*observer)(event); });
    }
  } ending;
  // Tested before anything is sent, so calling an operation without a sign-in costs no network
  // traffic.
  if (token.empty()) return NotSignedIn(L"not signed in to the review service");
  // Error texts come partly from the library and the service; whatever they
  // say, the token sent is cut out of them.
  struct Wipe {
    // Clears this function's copy of the token on every way out, including exceptions.
    std::string* secret;
    ~Wipe() { WipeSecret(secret); }
  } wipe{&token};
  auto report = [&token](fw::Status::Code code, std::uint16_t status, const std::wstring& error) {
    return fw::Status(code, status, Utf8(Scrub(error, token)));
  };
  if (!connection) {
    return report(fw::Status::Code::kUnavailable, kNoConnection,
                  L"no usable review service address (an http or https address)");
  }

  // The exchange runs on the library's worker threads, from sending to the
  // whole reply body or the failure, and hands this thread one plain result
  // through a promise. This thread then never touches the library's shared
  // task state or exception objects, whose hand-over goes through atomics
  // that race checkers cannot see.
  auto promise = std::make_shared<std::promise<Exchange>>();
  // Taken before the request starts. The continuations share ownership of the promise, so it
  // exists for as long as either of them may still deliver.
  std::future<Exchange> result = promise->get_future();
  // Each catch below turns the exception itself into that result: its words
  // (and whether it timed out) are what this thread is told.
  try {
    http::http_request message(request.method);
    message.set_request_uri(request.target);
    message.headers().add(http::header_names::authorization, "Bearer " + token);
    message.headers().add(http::header_names::accept, "application/json");
    if (!request.idempotencyKey.empty()) {
      message.headers().add("Idempotency-Key", request.idempotencyKey);
    }
    // Must come before the observer's part: setting the body also sets the Content-Length header,
    // from which the event's byte count is read. Without a body that count is 0.
    if (request.body) message.set_body(*request.body);
    if (observer) {
      RequestEvent event;
      event.method = request.method;
      event.target = request.target;
      event.bytes = message.headers().content_length();
      // Read on this thread because the origin is thread-local. The progress handler may run on a
      // library thread and gets the value through its copy of the event.
      event.origin = RequestOrigin();
      fw::NoExceptionLeaves([&] { observer(event); });
      ending.event = event;
      ending.observer = &observer;
      message.set_progress_handler(
          [observer, event](http::message_direction::direction direction, std::uint64_t bytes) {
            // Progress is also reported for the reply's download, which would otherwise be counted
            // as bytes sent.
            if (direction != http::message_direction::upload) return;
            RequestEvent progress = event;
            progress.kind = RequestEvent::Kind::kSent;
            progress.bytes = bytes;
            fw::NoExceptionLeaves([&] { observer(progress); });
          });
    }
    // Chained with then() instead of waiting, so no library thread is blocked while the reply is
    // on its way. The inner continuation reads the body, and each path through the two ends in
    // Deliver; a path without it would leave the caller waiting.
    connection->request(message).then([promise](pplx::task<http::http_response> sent) {
      try {
        http::http_response response = sent.get();
        const std::uint16_t status = response.status_code();
        // The true makes the library ignore the reply's content type, so an error page that is not
        // declared as text still yields its bytes.
        response.extract_utf8string(true).then([promise, status](pplx::task<std::string> body) {
          Exchange exchange;
          try {
            exchange.status = status;
            exchange.text = body.get();
          } catch (...) {
            // Replaces the whole result: if the body breaks off, the status already received is
            // dropped and the request counts as failed.
            exchange = FailedExchange(std::current_exception());
          }
          Deliver(promise, std::move(exchange));
        });
      } catch (...) {
        Deliver(promise, FailedExchange(std::current_exception()));
      }
    });
  } catch (...) {
    Deliver(promise, FailedExchange(std::current_exception()));
  }
  // Blocks the calling thread until one of the paths above delivers, so an operation may take as
  // long as the configured timeout allows.
  Exchange answer = result.get();
  *sent = true;
  const std::uint16_t status = answer.status;
  const std::string& text = answer.text;
  const std::wstring& error = answer.error;
  if (!error.empty()) return report(fw::Status::Code::kUnavailable, status, error);

  json::value body;
  // An empty body is no parse error here, since a reply with an unexpected status may have none.
  // For the expected status it is refused further down.
  const bool parse_error = !text.empty() && !fw::ParseJson(text, &body);
  if (status != expected) {
    std::wstring message = L"the review service answered " + std::to_wstring(status);
    // With status 409, code "locked" and detail "in use", the message reads "the review service
    // answered 409 (locked): in use". Without an error object in the body it ends after the
    // number.
    if (!parse_error && body.is_object() && body.has_field(params::ERROR)) {
      std::wstring code;
      std::wstring detail;
      wn::detail::ToServiceError(body, &code, &detail);
      message += L" (" + code + L")";
      if (!detail.empty()) message += L": " + detail;
    }
    if (status == kNotSignedIn) {
      // The service no longer takes the token: sign out, unless a newer
      // sign-in happened meanwhile.
      std::lock_guard<std::mutex> lock(mutex_);
      // If this request began at generation 4 and another thread signed in since, making it 5, the
      // rejection concerns the old token and the new one stays. A request with its own token is
      // authenticate's, which signs out by itself.
      if (generation == generation_ && request.token == nullptr) {
        WipeSecret(&token_);
        ++generation_;
        signedIn = 0;
      }
    }
    return report(fw::Status::Code::kServiceError, status, message);
  }
  if (text.empty() || parse_error) return BadReply(L"not JSON");
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

// ---------------------------------------------------------------------------
// Operations. Each runs its steps as a status and answers it through
// finish(), the one place where a status becomes the HTTP status and the
// calling thread's lastStatus and lastError.

std::uint16_t Client::authenticate(std::wstring& text) {
  // Copied under the lock and called after it is released, because the source is outside code that
  // may be slow or may call the client.
  TokenSource source;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    source = options_.tokenSource;
  }
  std::string token;
  const TokenStatus found = fw::NoExceptionLeaves<TokenStatus>(
      TokenStatus::kUnreadable, [&] { return source ? source(&token) : ReadAccessToken(&token); });
  auto sign_out = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    WipeSecret(&token_);
    ++generation_;
    signedIn = 0;
  };
  // A source that reports success but gives no text is described as a malformed token, since the
  // found status has no failure to describe.
  if (found != TokenStatus::kFound || token.empty()) {
    WipeSecret(&token);
    // finish() comes before sign_out() because it needs the stored token to cut it out of the
    // message; sign_out() wipes it.
    const std::uint16_t status = finish(
        NotSignedIn(
            DescribeTokenStatus(found == TokenStatus::kFound ? TokenStatus::kMalformed : found)),
        kStatusOk);
    sign_out();
    return status;
  }

  // The new token goes with the request and is not stored yet. Other threads keep using the
  // previous sign-in until the service has accepted this one.
  Request request{http::methods::POST, "/api/v1/session", std::nullopt, std::string(), &token};
  api::data::User user;
  const fw::Status checked = [&]() -> fw::Status {
    fw::Result<Reply> reply = send(request, kStatusOk);
    FW_RETURN_IF_ERROR(reply.status());
    if (!ToUser(reply.value().body, &user)) return BadReply(L"no user object");
    return fw::Status::Ok();
  }();
  if (!checked.ok()) {
    WipeSecret(&token);
    // As above, the result is recorded while the stored token can still be cut out of the text,
    // and only then is the old sign-in ended.
    const std::uint16_t status = finish(checked, kStatusOk);
    sign_out();
    return status;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    WipeSecret(&token_);
    token_ = std::move(token);
    // A late rejection of a request sent with the previous token now finds another generation and
    // leaves this sign-in alone.
    ++generation_;
    signedIn = 1;
  }
  std::wstring name = user.firstName;
  // The space is added only between two names: "A" and "B" give "A B", "B" alone gives "B", and
  // with neither the user id is shown.
  if (!user.firstName.empty() && !user.lastName.empty()) name += L' ';
  name += user.lastName;
  text = name.empty() ? user.userId : name;
  return finish(fw::Status::Ok(), kStatusOk);
}

std::uint16_t Client::getUserInfo(std::wstring& firstName, std::wstring& lastName,
                                  std::wstring& userId) {
  // The lambda is called on the spot. FW_RETURN_IF_ERROR returns from the lambda and not from the
  // operation, so every outcome passes through finish(). The other operations use the same
  // pattern.
  return finish(
      [&]() -> fw::Status {
        fw::Result<Reply> reply = send({http::methods::GET, "/api/v1/users/me"}, kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        api::data::User user;
        if (!ToUser(reply.value().body, &user)) return BadReply(L"no user object");
        firstName = user.firstName;
        lastName = user.lastName;
        userId = user.userId;
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

// Returns an empty id on failure. The reason is available from lastStatus, lastError and
// lastResult on the same thread.
std::wstring Client::getDefaultOrgId() {
  std::wstring id;
  finish(
      [&]() -> fw::Status {
        fw::Result<Reply> reply = send({http::methods::GET, "/api/v1/orgs/default"}, kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        if (!detail::ToOrgId(reply.value().body, &id)) {
          // A rejected reply must not hand back whatever the parser had already written.
          id.clear();
          return BadReply(L"no organisation id");
        }
        return fw::Status::Ok();
      }(),
      kStatusOk);
  return id;
}

std::uint16_t Client::sentReviewsEx(const std::wstring& orgId, web::json::value& reviews) {
  return finish(
      [&]() -> fw::Status {
        if (orgId.empty()) return Refusal(L"no organisation id given");
        fw::Result<Reply> reply = send(
            {http::methods::GET, "/api/v1/orgs/" + Segment(orgId) + "/reviews/sent"}, kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        // Each element is checked before the array is handed over, so reviews stays as it was
        // unless the whole reply is good.
        if (!IsArrayOf(reply.value().body, HasTextId)) return BadReply(L"not an array of reviews");
        reviews = std::move(reply.value().body);
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

std::uint16_t Client::getReviewItems(const std::wstring& reviewId, web::json::value& items) {
  return finish(
      [&]() -> fw::Status {
        if (reviewId.empty()) return Refusal(L"no review id given");
        fw::Result<Reply> reply = send(
            {http::methods::GET, "/api/v1/reviews/" + Segment(reviewId) + "/items"}, kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        // One malformed element refuses the whole reply; the caller never gets a partial list.
        if (!IsArrayOf(reply.value().body, IsReviewItem)) {
          return BadReply(L"not an array of review items");
        }
        items = std::move(reply.value().body);
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

std::uint16_t Client::getReviewItem(const std::wstring& reviewItemId, web::json::value& item) {
  return finish(
      [&]() -> fw::Status {
        if (reviewItemId.empty()) return Refusal(L"no review item id given");
        fw::Result<Reply> reply =
            send({http::methods::GET, "/api/v1/review-items/" + Segment(reviewItemId)}, kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        if (!IsReviewItem(reply.value().body)) return BadReply(L"not a review item");
        item = std::move(reply.value().body);
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

std::uint16_t Client::getReviewers(std::vector<api::data::User>& reviewers) {
  return finish(
      [&]() -> fw::Status {
        fw::Result<Reply> reply = send({http::methods::GET, "/api/v1/reviewers"}, kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        // Parsed into a local list first, so the caller's vector keeps its contents when the reply
        // is malformed.
        std::vector<api::data::User> users;
        if (!detail::ToUsers(reply.value().body, &users)) {
          return BadReply(L"not an array of users");
        }
        reviewers = std::move(users);
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

namespace {

// Builds the body shared by upload, checkout and checkin. With `withBytes`
// each file is read from the base folder, refusing any path that resolves
// (through "..", or a symbolic link) outside it; otherwise only the paths
// are listed. A refusal (400) with the reason when it cannot be built.
fw::Status UploadBody(const UploadData& data, bool withBytes, bool withMessage, json::value* body) {
  if (data.name.empty() || data.name.find(L'/') != std::wstring::npos) {
    return Refusal(L"the upload needs a name without '/'");
  }
  if (data.files.empty()) {
    return Refusal(L"the upload names no files");
  }
  std::string base_text = Utf8(data.baseFolder);
  for (char& c : base_text) {
    if (c == '\\') c = '/';
  }
  if (base_text.empty()) {
    return Refusal(L"the upload has no base folder");
  }
  // Fetched once and held for the whole build, so all files are resolved and read through the same
  // file system.
  const std::shared_ptr<fw::FileSystem> fileSystem = fw::CurrentFileSystem();
  // Two forms of the base are kept. The lexical one matches the spelling used in data.files, and
  // the real one, with links resolved, is what files are opened under.
  const fs::path lexical_base = fs::path(base_text).lexically_normal();
  fs::path real_base;
  // A checkout only lists paths, so its base folder need not exist on this machine.
  if (withBytes) {
    std::string resolved;
    fw::FileSystem::Info info;
    if (fileSystem->RealPath(lexical_base.string(), &resolved) != 0 ||
        fileSystem->Stat(resolved, true, &info) != 0 || !info.isFolder) {
      return Refusal(L"the upload's base folder " + data.baseFolder + L" is not a folder");
    }
    real_base = resolved;
  }

  json::value files = json::value::array(data.files.size());
  std::uintmax_t total = 0;
  for (std::size_t i = 0; i < data.files.size(); ++i) {
    std::string wire;
    // Uses the lexical base. If "/p/link" leads to "/q/docs", the file "/p/link/a.txt" gives
    // "a.txt" here and is then looked up as "/q/docs/a.txt"; measured against the real base it
    // would seem to lie outside.
    if (!WirePath(lexical_base, data.files[i], &wire)) {
      return Refusal(L"the upload path " + data.files[i] + L" leaves the base folder");
    }
    if (!withBytes) {
      files[i] = json::value::string(wire);
      continue;
    }
    std::string resolved;
    if (fileSystem->RealPath((real_base / wire).string(), &resolved) != 0) {
      return Refusal(L"the upload file " + data.files[i] + L" cannot be found");
    }
    const fs::path real = resolved;
    // Compares resolved paths, which the textual check cannot do. Under "/q/docs", a link to
    // "/q/other/x" gives "../other/x" and is refused, although its own name looked harmless.
    const fs::path inside = real.lexically_relative(real_base);
    if (inside.empty() || inside == "." || *inside.begin() == "..") {
      return Refusal(L"the upload path " + data.files[i] + L" leaves the base folder");
    }
    const std::wstring unreadable = L"the upload file " + data.files[i] + L" cannot be read";
    fw::FileSystem::Info info;
    // Folders, devices and pipes are refused, since reading them could fail or never end.
    if (fileSystem->Stat(resolved, true, &info) != 0 || !info.isRegular) {
      return Refusal(unreadable);
    }
    // Counts all files together, before the current one is read. Files of 40 and 30 MiB are
    // refused at the second, with only the first in memory.
    total += info.size;
    if (total > kMaxUploadBytes) {
      return Refusal(L"the upload is larger than 64 MiB");
    }
    std::string bytes;
    if (fileSystem->ReadFile(resolved, static_cast<std::size_t>(kMaxUploadBytes), &bytes) != 0) {
      return Refusal(unreadable);
    }
    json::value file = json::value::object();
    file[params::PATH] = json::value::string(wire);
    file[params::CONTENT] = json::value::string(
        utility::conversions::to_base64(std::vector<unsigned char>(bytes.begin(), bytes.end())));
    files[i] = std::move(file);
  }

  json::value object = json::value::object();
  object[params::NAME] = json::value::string(Utf8(data.name));
  object[params::CONTENT_TYPE] = json::value::string(data.contentType);
  object[params::FLAG] = json::value::boolean(data.flag);
  // Carried by checkout and checkin but not by a cart upload, whose extraText is therefore not
  // sent.
  if (withMessage) object[params::MESSAGE] = json::value::string(Utf8(data.extraText));
  object[params::FILES] = std::move(files);
  *body = std::move(object);
  return fw::Status::Ok();
}

}  // namespace

std::uint16_t Client::upload(const std::wstring& cartId, const UploadData& data,
                             std::map<std::wstring, std::wstring>& keys) {
  return finish(
      [&]() -> fw::Status {
        if (cartId.empty()) return Refusal(L"no cart id given");
        json::value body;
        FW_RETURN_IF_ERROR(UploadBody(data, true, false, &body));
        Request request(http::methods::POST, "/api/v1/carts/" + Segment(cartId) + "/uploads",
                        std::move(body));
        request.ownConnection = true;  // each upload adds versions
        // The success status is named twice, here and in finish(), and both must agree: the first
        // decides what is accepted, the second what is returned.
        fw::Result<Reply> reply = send(request, kStatusCreated);
        FW_RETURN_IF_ERROR(reply.status());
        if (!ToKeyMap(reply.value().body, &keys)) return BadReply(L"no upload keys");
        return fw::Status::Ok();
      }(),
      kStatusCreated);
}

std::uint16_t Client::getRevieweCart(const std::wstring& cartId, api::data::RevieweCart& cart) {
  return finish(
      [&]() -> fw::Status {
        if (cartId.empty()) return Refusal(L"no cart id given");
        fw::Result<Reply> reply =
            send({http::methods::GET, "/api/v1/carts/" + Segment(cartId)}, kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        // A separate cart receives the parsed fields, so the caller's cart is replaced as a whole
        // or not at all.
        api::data::RevieweCart fetched;
        if (!ToCart(reply.value().body, &fetched)) return BadReply(L"not a review cart");
        cart = std::move(fetched);
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

std::uint16_t Client::sendForReview(const std::wstring& cartId,
                                    const api::data::RevieweCart& cart) {
  return finish(
      [&]() -> fw::Status {
        if (cartId.empty()) return Refusal(L"no cart id given");
        Request request(http::methods::POST, "/api/v1/carts/" + Segment(cartId) + "/send",
                        FromCart(cart));
        request.ownConnection = true;  // each send creates a review
        fw::Result<Reply> reply = send(request, kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        // The reply must be an object for the new review, but its id is only checked and not
        // handed back to the caller.
        if (!HasTextId(reply.value().body)) return BadReply(L"not a review");
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

std::uint16_t Client::checkout(const std::wstring& itemKey, const UploadData& data) {
  return finish(sendToItem(itemKey, data, false), kStatusOk);
}

std::uint16_t Client::checkin(const std::wstring& itemKey, const UploadData& data) {
  return finish(sendToItem(itemKey, data, true), kStatusOk);
}

// Common part of checkout and checkin. The flag selects four things together: file contents or
// just paths in the body, the end of the address, whether the connection is the request's own, and
// which reply form is expected.
fw::Status Client::sendToItem(const std::wstring& itemKey, const UploadData& data, bool checkin) {
  if (itemKey.empty()) return Refusal(L"no review item given");
  json::value body;
  FW_RETURN_IF_ERROR(UploadBody(data, checkin, true, &body));
  Request request(http::methods::POST,
                  "/api/v1/review-items/" + Segment(itemKey) + (checkin ? "/checkin" : "/checkout"),
                  std::move(body));
  request.ownConnection = checkin;  // each check-in adds a version
  fw::Result<Reply> reply = send(request, kStatusOk);
  FW_RETURN_IF_ERROR(reply.status());
  if (!checkin) {
    if (!IsReviewItem(reply.value().body)) return BadReply(L"not a review item");
    return fw::Status::Ok();
  }
  // The keys are parsed only to prove that the reply has the right form; a check-in gives the
  // caller no more than its status.
  std::map<std::wstring, std::wstring> keys;
  if (!ToKeyMap(reply.value().body, &keys)) return BadReply(L"no upload keys");
  return fw::Status::Ok();
}

std::uint16_t Client::latestVersion(const std::wstring& itemKey, const std::wstring& fileId,
                                    std::wstring& version) {
  return finish(
      [&]() -> fw::Status {
        // Only the file id is required. An empty itemKey is still sent, as "item=" with no value.
        if (fileId.empty()) return Refusal(L"no file id given");
        fw::Result<Reply> reply =
            send({http::methods::GET,
                  "/api/v1/files/latest?file=" + Segment(fileId) + "&item=" + Segment(itemKey)},
                 kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        std::wstring found;
        if (!detail::ToVersion(reply.value().body, &found)) return BadReply(L"no version");
        version = std::move(found);
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

std::uint16_t Client::getFileContent(const std::wstring& itemKey, const std::wstring& fileId,
                                     const std::wstring& version, std::wstring& content) {
  return finish(
      [&]() -> fw::Status {
        if (fileId.empty() || version.empty()) return Refusal(L"no file id or version given");
        fw::Result<Reply> reply = send(
            {http::methods::GET, "/api/v1/files/content?file=" + Segment(fileId) +
                                     "&version=" + Segment(version) + "&item=" + Segment(itemKey)},
            kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        std::wstring decoded;
        // Missing content and text that does not decode are told apart in the error words, though
        // both answer the same status. The caller's string is written only after the switch has
        // let the decoded text through.
        switch (detail::ToContent(reply.value().body, &decoded)) {
          case ContentResult::kOk:
            break;
          case ContentResult::kNoContent:
            return BadReply(L"no content");
          case ContentResult::kNotBase64:
            return BadReply(L"the content is not base64");
        }
        content = std::move(decoded);
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

std::uint16_t Client::updateReviewItem(const std::wstring& reviewItemId,
                                       const std::wstring& version, const std::wstring& localPath) {
  return finish(
      [&]() -> fw::Status {
        if (reviewItemId.empty()) return Refusal(L"no review item id given");
        json::value body = json::value::object();
        // Empty arguments are left out of the body, so this call cannot set a field to empty text.
        // With both empty, an empty object is sent.
        if (!version.empty()) body[params::VERSION] = json::value::string(Utf8(version));
        if (!localPath.empty()) body[params::LOCAL_PATH] = json::value::string(Utf8(localPath));
        fw::Result<Reply> reply =
            send({http::methods::PATCH, "/api/v1/review-items/" + Segment(reviewItemId),
                  std::move(body)},
                 kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        if (!IsReviewItem(reply.value().body)) return BadReply(L"not a review item");
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

std::uint16_t Client::addComment(const std::wstring& annotationId, const std::wstring& text,
                                 web::json::value& comment, const std::wstring& localId) {
  return finish(
      [&]() -> fw::Status {
        if (annotationId.empty()) return Refusal(L"no annotation id given");
        const std::string key = Utf8(localId);
        // An empty local id passes both tests and means that no key is sent. Size is measured in
        // bytes, which equals characters for anything the second test lets through.
        if (key.size() > kMaxIdempotencyKey || !VisibleAscii(key)) {
          return Refusal(L"the reply's local id is not 1 to 200 visible ASCII characters");
        }
        json::value body = json::value::object();
        body[params::TEXT] = json::value::string(Utf8(text));
        Request request(http::methods::POST,
                        "/api/v1/annotations/" + Segment(annotationId) + "/comments",
                        std::move(body), key);
        // Without a key a resent reply would be stored twice.
        request.ownConnection = key.empty();
        fw::Result<Reply> reply = send(request, kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        if (!HasTextId(reply.value().body)) return BadReply(L"not a comment");
        comment = std::move(reply.value().body);
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

std::uint16_t Client::resolveAnnotation(const std::wstring& annotationId) {
  return finish(
      [&]() -> fw::Status {
        if (annotationId.empty()) return Refusal(L"no annotation id given");
        fw::Result<Reply> reply =
            send({http::methods::POST, "/api/v1/annotations/" + Segment(annotationId) + "/resolve"},
                 kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        if (!HasTextId(reply.value().body)) return BadReply(L"not an annotation");
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

std::uint16_t Client::updateAnnotation(const std::wstring& annotationId,
                                       const rs::Annotation& annotation) {
  return finish(
      [&]() -> fw::Status {
        if (annotationId.empty()) return Refusal(L"no annotation id given");
        // Only the position is sent, as two integer arrays and two offsets. Other changes to the
        // annotation object do not reach the service through this call.
        json::value bookmark = json::value::object();
        bookmark[params::START_DATA] = IntArray(annotation.startData);
        bookmark[params::START_OFFSET] = json::value::number(annotation.startOffset);
        bookmark[params::END_DATA] = IntArray(annotation.endData);
        bookmark[params::END_OFFSET] = json::value::number(annotation.endOffset);
        json::value body = json::value::object();
        body[params::BOOKMARK] = std::move(bookmark);
        fw::Result<Reply> reply =
            send({http::methods::PUT, "/api/v1/annotations/" + Segment(annotationId) + "/bookmark",
                  std::move(body)},
                 kStatusOk);
        FW_RETURN_IF_ERROR(reply.status());
        if (!HasTextId(reply.value().body)) return BadReply(L"not an annotation");
        return fw::Status::Ok();
      }(),
      kStatusOk);
}

}  // namespace wn
