/*
 * Runs operations on one in-memory state and writes each change to a SQLite database before the
 * reply is returned. HTTP requests come in through Handle and in-process calls through Apply; both
 * hold the same mutex from the operation to the end of Commit, which takes the changed rows out of
 * the state and stores them. If that fails or the operation throws, Revert reloads memory from the
 * store. Open has to succeed first, because a null storage pointer makes operations answer 500.
 * Start opens the data when needed, and Stop closes a database file but leaves the memory state
 * readable.
 */
#include "local_service.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>

#include "fair_mutex.h"
#include "http_server.h"
#include "input_check.h"
#include "platform/framework/file_system.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/no_exception.h"
#include "protocol_keys.h"
#include "reviewer_page.h"
#include "router.h"
#include "service_state.h"
#include "sqlite_storage.h"

namespace vz {
namespace service {

using web::json::value;

std::string Reply::id() const {
  // The kind is checked first because as_string throws on anything but a string. A reply that
  // carries its text in body_text has a null body and so gives an empty id.
  if (body.is_object() && body.has_field(keys::ID) && body.at(keys::ID).is_string()) {
    return body.at(keys::ID).as_string();
  }
  return std::string();
}

namespace {

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Compares two secrets without a timing signal: both are hashed first, so
// neither their bytes nor their lengths steer how long the comparison takes.
bool SecretsEqual(const std::string& a, const std::string& b) {
  unsigned char ha[SHA256_DIGEST_LENGTH];
  unsigned char hb[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), ha);
  SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), hb);
  return CRYPTO_memcmp(ha, hb, sizeof ha) == 0;
}

// Gives an injected fault the error code that goes with its status. A status outside the list,
// such as 503, is reported as "internal".
const char* CodeForStatus(unsigned status) {
  switch (status) {
    case 400:
      return "bad_request";
    case 401:
      return "unauthorized";
    case 404:
      return "not_found";
    case 405:
      return "method_not_allowed";
    case 409:
      return "conflict";
    case 413:
      return "payload_too_large";
    default:
      return "internal";
  }
}

// A rename survives a power loss only once the folder holding the name is flushed too. "data.db"
// flushes ".", "/data.db" flushes "/" and "a/b.db" flushes "a".
void SyncFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  fw::CurrentFileSystem()->SyncFolder(folder);
}

// SQLite keeps its write-ahead log and shared memory index beside the database under these
// suffixes. They need not exist, so the results of the removals are ignored.
void RemoveDatabase(const std::string& path) {
  const std::shared_ptr<fw::FileSystem> fs = fw::CurrentFileSystem();
  fs->Remove(path);
  fs->Remove(path + "-wal");
  fs->Remove(path + "-shm");
}

// Turns the JSON data file of earlier versions at path into a database at
// the same path. The database is built beside it and renamed over it only
// when complete, so a crash leaves the JSON file (imported again at the next
// start) or the whole database; the JSON file stays as path + ".imported.json".
bool ImportJsonDataFile(const std::string& path, const ServiceOptions& options,
                        std::string* error) {
  const std::shared_ptr<fw::FileSystem> fs = fw::CurrentFileSystem();
  std::string text;
  if (fs->ReadFile(path, std::numeric_limits<std::size_t>::max(), &text) != 0) {
    *error = "cannot read the data file " + path;
    return false;
  }
  value data;
  if (!fw::ParseJson(text, &data)) {
    *error = "the data file " + path + " is neither a database nor a JSON data file";
    return false;
  }
  // The import runs in a scratch state, so a file that is refused halfway leaves the live state as
  // it was. The rows taken from it afterwards are what goes into the new database.
  ServiceState state(options);
  std::string why;
  if (!state.FromJson(data, &why)) {
    *error = why + " (" + path + ")";
    return false;
  }
  StateRows rows;
  if (!state.TakeChanges(&rows)) {
    *error = "the data file " + path + " holds texts that cannot be stored";
    return false;
  }
  std::string tmp = path + ".import-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable buffer that ends in NUL.
  // Being in the same folder as path, the new file can later be renamed over it without crossing
  // file systems.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create a file beside the data file " + path + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  tmp = name.data();
  {
    // The rename below moves a single file, so the database has to be closed by the end of this
    // block; rows still in a write-ahead log would be left behind under the temporary name.
    std::unique_ptr<SqliteStorage> db = SqliteStorage::Open(tmp, true, error);
    if (!db || !db->Apply(rows, error)) {
      // Closes the database before its files are deleted.
      db.reset();
      RemoveDatabase(tmp);
      return false;
    }
  }  // closing checkpoints everything into the file itself
  const std::string backup = path + ".imported.json";
  const std::string backup_tmp = backup + ".tmp";
  // link fails when its target exists, so a leftover from an interrupted import has to go first.
  fs->Remove(backup_tmp);
  // The backup is a second hard link to the JSON file, so path exists at every moment. Renaming
  // the database over path comes last: a crash before it still finds the JSON there, and a crash
  // after it finds the database, with the JSON under the backup name.
  int failed = ::link(path.c_str(), backup_tmp.c_str()) == 0 ? 0 : errno;
  if (failed == 0) failed = fs->Rename(backup_tmp, backup);
  if (failed == 0) failed = fs->Rename(tmp, path);
  if (failed != 0) {
    *error = "cannot replace the data file " + path + ": " + std::strerror(failed);
    fs->Remove(backup_tmp);
    RemoveDatabase(tmp);
    return false;
  }
  SyncFolder(path);
  return true;
}

}  // namespace

// The state and the page hold raw pointers to the storage, handed over by Open and taken back by
// Stop. Members are destroyed in reverse order, so storage is declared before both of them and
// server after everything its handlers use.
class LocalService::Impl {
 public:
  // The state is built from the member, not from o, which has been moved from by then. This relies
  // on options being declared before state.
  explicit Impl(ServiceOptions o) : options(std::move(o)), state(options) {}

  bool Open(std::string* error);
  HttpOutcome Handle(const HttpExchange& exchange);
  Reply Control(const RouteMatch& match, const value& body);
  bool Authorized(const HttpExchange& exchange) const;
  // Stores what the last operation changed, in one transaction. When that
  // fails the change is undone in memory too and the reply becomes a 500.
  void Commit(Reply* reply);
  // Drops changes not yet stored: memory is reloaded from the store.
  void Revert();
  template <typename F>
  Reply Apply(F&& operation) {
    // The lock spans the operation and its commit, so no other caller sees a change that may still
    // be undone.
    std::lock_guard<FairMutex> lock(mu);
    if (!storage) return ErrorReply(500, "internal", "the service is not open");
    Reply reply;
    try {
      reply = operation(state);
    } catch (const std::exception&) {
      // The operation may have thrown halfway through its changes; they must not be stored with
      // the next commit.
      Revert();
      return ErrorReply(500, "internal", "the request could not be handled");
    }
    // Runs for error replies as well; with no changed rows it leaves the reply as it is.
    Commit(&reply);
    return reply;
  }
  void Record(RecordedRequest request);

  ServiceOptions options;
  mutable FairMutex mu;  // requests take turns in the order they came
  // Null means not open: operations check it, Open sets it as its last step and Stop clears it for
  // a database file.
  std::unique_ptr<Storage> storage;
  ServiceState state;
  Faults faults;
  // Requests counted since the faults were last set, by HTTP or in process.
  int fault_count = 0;
  std::deque<RecordedRequest> log;
  // Goes on counting when the log drops old entries, so it can exceed log.size().
  std::size_t received = 0;
  ReviewerPage page;
  std::unique_ptr<HttpServer> server;
  std::string base_url;  // set once started
};

// Reads nothing but the options, which do not change while serving, so it can run without the
// lock. The first Authorization header decides and later ones are not looked at. The scheme
// matches in any case, the token exactly: "BEARER abc" passes the 7-character prefix check and
// leaves "abc" to compare.
bool LocalService::Impl::Authorized(const HttpExchange& exchange) const {
  static const std::string kScheme = "bearer ";
  for (const auto& [name, val] : exchange.headers) {
    if (!EqualsNoCase(name, "Authorization")) continue;
    if (val.size() < kScheme.size() ||
        strncasecmp(val.c_str(), kScheme.c_str(), kScheme.size()) != 0) {
      return false;
    }
    return SecretsEqual(val.substr(kScheme.size()), options.token);
  }
  return false;
}

// Call with mu held and storage set.
void LocalService::Impl::Revert() {
  StateRows stored;
  std::string ignored;
  StateRows dropped;
  // Pending changes are taken and thrown away first; otherwise the next commit could store what is
  // being undone here.
  state.TakeChanges(&dropped);
  if (storage->Load(&stored, &ignored)) state.Restore(stored, &ignored);
}

void LocalService::Impl::Commit(Reply* reply) {
  StateRows rows;
  std::string why;
  bool ok = state.TakeChanges(&rows);
  // An operation that changed nothing skips the store, so plain reads cost no transaction.
  if (ok && !rows.empty()) ok = storage->Apply(rows, &why);
  if (ok) return;
  Revert();
  *reply = ErrorReply(500, "internal", "the service could not store the change");
}

void LocalService::Impl::Record(RecordedRequest request) {
  // With a size of 0 the loop below would never end its condition and would pop from an empty
  // deque.
  if (options.request_log_size == 0) return;
  while (log.size() >= options.request_log_size) log.pop_front();
  log.push_back(std::move(request));
}

bool LocalService::Impl::Open(std::string* error) {
  std::string why;
  if (!error) error = &why;
  // Makes a second call harmless: Start can follow an explicit Open without loading the data
  // again.
  if (storage) return true;
  const std::string& path = options.data_file;
  std::unique_ptr<SqliteStorage> opened;
  if (path.empty()) {
    opened = SqliteStorage::Open(":memory:", false, error);
  } else {
    fw::FileSystem::Info info;
    const int looked = fw::CurrentFileSystem()->Stat(path, true, &info);
    if (looked == 0) {
      // An empty file is not imported; SQLite takes it as a new database, just like a missing one.
      // A non-empty file that does not look like a database must be a JSON data file, or opening
      // fails.
      if (info.size > 0 && !SqliteStorage::LooksLikeDatabase(path) &&
          !ImportJsonDataFile(path, options, error)) {
        return false;
      }
    } else if (looked != ENOENT) {
      *error = "cannot open the data file " + path + ": " + std::strerror(looked);
      return false;
    }
    opened = SqliteStorage::Open(path, true, error);
  }
  if (!opened) return false;
  StateRows rows;
  if (!opened->Load(&rows, error)) return false;
  std::lock_guard<FairMutex> lock(mu);
  if (!state.Restore(rows, error)) {
    if (!path.empty()) *error += " (" + path + ")";
    return false;
  }
  // From here the state points into opened, so each failure below has to detach it before opened
  // is destroyed on return.
  state.AttachStorage(opened.get());
  // A new database takes the configured organisation and users now.
  StateRows fresh;
  if (!state.TakeChanges(&fresh) || !opened->Apply(fresh, error)) {
    state.AttachStorage(nullptr);
    return false;
  }
  page.AttachDigests(opened.get());
  // Published last, under the lock, so that requests see either no storage or one that is loaded
  // and complete.
  storage = std::move(opened);
  return true;
}

// Called by Handle with mu already held, which is why it reads and sets the shared members without
// locking.
Reply LocalService::Impl::Control(const RouteMatch& match, const value& body) {
  const std::string op = match.route->operation;
  if (op == "control.state") {
    Counts c = state.counts();
    // The state does not see requests, so the number comes from here. Control calls are not
    // counted, so polling this route does not change it.
    c.requests = received;
    value v = value::object();
    v["reviews"] = value::number(static_cast<std::uint64_t>(c.reviews));
    v["review_items"] = value::number(static_cast<std::uint64_t>(c.review_items));
    v["annotations"] = value::number(static_cast<std::uint64_t>(c.annotations));
    v["comments"] = value::number(static_cast<std::uint64_t>(c.comments));
    v["files"] = value::number(static_cast<std::uint64_t>(c.files));
    v["requests"] = value::number(static_cast<std::uint64_t>(c.requests));
    return Reply{200, v};
  }
  // control.faults
  if (!body.is_object()) return ErrorReply(400, "bad_request", "the body must be a JSON object");
  Faults f;
  struct Field {
    const char* name;
    long long low, high;
    long long* out;
  };
  // Defaults for members the body leaves out. An empty object therefore switches all faults off,
  // and since f is new it also clears a target prefix set in process.
  long long fail_nth = 0, fail_status = 500, delay_ms = 0, drop_nth = 0;
  const Field fields[] = {{"fail_nth", 0, 1 << 30, &fail_nth},
                          {"fail_status", 100, 599, &fail_status},
                          {"delay_ms", 0, 60000, &delay_ms},
                          {"drop_nth", 0, 1 << 30, &drop_nth}};
  for (const Field& field : fields) {
    if (!body.has_field(field.name)) continue;
    const value& v = body.at(field.name);
    // The kind is tested before as_number, which throws on other values. A fail_status of 600 is
    // refused with a 400 and, because faults is assigned after the loop, the switches in force
    // stay unchanged. The upper bounds all fit an int, so the casts below lose nothing.
    if (!v.is_integer() || !v.as_number().is_int64() || v.as_number().to_int64() < field.low ||
        v.as_number().to_int64() > field.high) {
      return ErrorReply(400, "bad_request", std::string(field.name) + " is out of range");
    }
    *field.out = v.as_number().to_int64();
  }
  f.fail_nth = static_cast<int>(fail_nth);
  f.fail_status = static_cast<unsigned>(fail_status);
  f.delay_ms = static_cast<int>(delay_ms);
  f.drop_nth = static_cast<int>(drop_nth);
  faults = f;
  fault_count = 0;
  value v = value::object();
  v["fail_nth"] = value::number(f.fail_nth);
  v["fail_status"] = value::number(static_cast<int>(f.fail_status));
  v["delay_ms"] = value::number(f.delay_ms);
  v["drop_nth"] = value::number(f.drop_nth);
  return Reply{200, v};
}

HttpOutcome LocalService::Impl::Handle(const HttpExchange& exchange) {
  // Calls of the reviewer page go around the bearer token, the fault switches and the request log.
  // The page gets Commit as a callback and stores its changes through it.
  if (ReviewerPage::Handles(exchange.target)) {
    std::lock_guard<FairMutex> lock(mu);
    if (!storage) {
      HttpOutcome closed;
      closed.status = 500;
      closed.body = R"({"error":"internal","message":"the service is not open"})";
      return closed;
    }
    try {
      return page.Handle(exchange, state, [this](Reply* reply) { Commit(reply); });
    } catch (const std::exception&) {
      Revert();  // whatever the call changed and did not store
      HttpOutcome failed;
      failed.status = 500;
      failed.body = R"({"error":"internal","message":"the request could not be handled"})";
      return failed;
    }
  }
  RouteMatch match;
  Reply reply;
  // When no route matches, reply already holds the error to send. It is kept only if no earlier
  // branch below applies: an unknown path without a valid token is answered with 401.
  const bool matched = MatchRoute(exchange.method, exchange.target, &match, &reply);
  const bool control = exchange.target.compare(0, std::strlen("/control/"), "/control/") == 0;
  const bool authorized = Authorized(exchange);
  std::optional<std::string> idempotency_key;
  for (const auto& [name, val] : exchange.headers) {
    // If the header is repeated, the last one wins.
    if (EqualsNoCase(name, keys::kIdempotencyHeader)) idempotency_key = val;
  }

  // Everything above works on the request and the fixed options alone; the lock is needed from
  // here on for the counters, the faults and the state.
  std::lock_guard<FairMutex> lock(mu);
  bool fail = false, drop = false;
  int delay = 0;
  if (!control) {
    ++received;
    // An empty prefix matches every target. With fail_nth 2 the first counted request passes, the
    // second fails and the third passes again, because the count has moved on to 3.
    const bool counted =
        exchange.target.compare(0, faults.target_prefix.size(), faults.target_prefix) == 0;
    if (counted) ++fault_count;
    fail = counted && faults.fail_nth > 0 && fault_count == faults.fail_nth;
    drop = counted && faults.drop_nth > 0 && fault_count == faults.drop_nth;
    delay = faults.delay_ms;
  }

  // Tested before the token, so an injected failure also hits unauthorized requests, and the
  // operation is not run. A dropped request is different: it goes through the normal branches and
  // is applied.
  if (fail) {
    reply = ErrorReply(faults.fail_status, CodeForStatus(faults.fail_status), "injected fault");
  } else if (!authorized) {
    reply = ErrorReply(401, "unauthorized", "a valid bearer token is required");
  } else if (!storage) {
    reply = ErrorReply(500, "internal", "the service is not open");
  } else if (matched) {
    value body;  // null when the request has none
    std::string why;
    // The raw bytes are checked before parsing, and the strings again after it, because an escape
    // sequence, such as one for NUL in a member name, turns into bytes only in the parser.
    if (!exchange.body.empty() && !IsUtf8(exchange.body)) {
      reply = ErrorReply(400, "bad_request", "the body is not UTF-8");
    } else if (!exchange.body.empty() && !fw::ParseJson(exchange.body, &body)) {
      reply = ErrorReply(400, "bad_request", "the body is not JSON");
    } else if (!CheckBodyStrings(body, &why)) {
      reply = ErrorReply(400, "bad_request", why);
    } else if (control) {
      reply = Control(match, body);
    } else {
      bool threw = false;
      try {
        reply = Invoke(state, match, body, idempotency_key);
      } catch (const std::exception&) {
        threw = true;
      }
      if (threw) {
        // Without this, a half-finished operation would stay visible in memory and reach the
        // database with the next commit.
        Revert();
        reply = ErrorReply(500, "internal", "the request could not be handled");
      } else {
        Commit(&reply);
      }
      // Comes after Commit, which turns the reply into a 500 when storing fails, so links are made
      // only for a review that is in the database.
      if (reply.ok() && std::strcmp(match.route->operation, "sendForReview") == 0) {
        const std::vector<ReviewerLink> links = page.IssueForReview(reply.body, state, base_url);
        // The callback runs while mu is held; other requests wait until it returns.
        if (options.on_reviewer_links && !links.empty()) options.on_reviewer_links(links);
      }
    }
  }
  if (!control) {
    RecordedRequest r;
    r.method = exchange.method;
    r.target = exchange.target;
    for (const auto& [name, val] : exchange.headers) {
      // The header stays in the log by name, so a reader can still tell that credentials were
      // sent.
      const bool secret =
          EqualsNoCase(name, "Authorization") || EqualsNoCase(name, "Proxy-Authorization");
      r.headers.emplace_back(name, secret ? "<redacted>" : val);
    }
    if (options.log_bodies && authorized) r.body = exchange.body;
    r.authorized = authorized;
    r.status = drop ? 0 : reply.status;
    r.dropped = drop;
    Record(std::move(r));
  }
  HttpOutcome outcome;
  outcome.status = reply.status;
  // Large lists arrive as finished text in body_text; other replies are serialized here.
  outcome.body = reply.body_text.empty() ? reply.body.serialize() : std::move(reply.body_text);
  // The delay is handed back instead of being waited out here, where it would hold mu and stall
  // other requests.
  outcome.delay_ms = delay;
  outcome.drop = drop;
  return outcome;
}

LocalService::LocalService(ServiceOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// The server's handlers use this object, so serving has to end before impl_ is destroyed.
LocalService::~LocalService() { Stop(); }

bool LocalService::Open(std::string* error) {
  // With an empty token, a header of "Bearer " with nothing after it would compare equal and be
  // accepted.
  if (impl_->options.token.empty()) {
    if (error) *error = "no access token was given";
    return false;
  }
  return impl_->Open(error);
}

HttpOutcome LocalService::Handle(const HttpExchange& exchange) {
  // The fallback outcome is built before the call, so nothing has to be put together once an
  // exception has been caught.
  return fw::NoExceptionLeaves<HttpOutcome>(InternalErrorOutcome(),
                                            [&] { return impl_->Handle(exchange); });
}

bool LocalService::Start(std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (impl_->server) return fail("the service is already started");
  const ServiceOptions& o = impl_->options;
  const bool tls = !o.server.tls_cert_file.empty() || !o.server.tls_key_file.empty();
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(o.host, ec);
  if (ec) return fail("not an IP address: " + o.host);
  if (!address.is_loopback() && !tls && !o.allow_plain_http) {
    return fail("refusing to serve plain HTTP on " + o.host +
                ": the access token and the reviewers' credentials would cross the network "
                "in the clear. Give a TLS certificate and key, or allow plain HTTP explicitly "
                "when something else (a TLS proxy, a VPN) protects the connection");
  }
  std::string why;
  if (!Open(&why)) return fail(why);
  HttpServerOptions server_options = o.server;
  // The hook below runs without the lock and keeps a raw pointer; Stop ends the server before
  // impl_ can go away.
  Impl* impl = impl_.get();
  // The reviewer page's calls carry a reviewer's credential instead of the
  // token; their bodies are bounded by the body limit and budget alone.
  server_options.wants_body = [impl](const HttpExchange& head) {
    return ReviewerPage::Handles(head.target) || impl->Authorized(head);
  };
  auto server = std::make_unique<HttpServer>(
      [this](const HttpExchange& exchange) { return Handle(exchange); }, server_options);
  // On failure the new server is dropped and the data stays open, so Start can be tried again.
  if (!server->Start(o.host, o.port, &why)) return fail(why);
  // Has to come before base_url(), which asks the server for the scheme and the port; with port 0
  // in the options only the bound server knows the number.
  impl_->server = std::move(server);
  // Requests may already be in Handle, which reads it under the lock.
  const std::string url = base_url();
  std::lock_guard<FairMutex> lock(impl_->mu);
  impl_->base_url = url;
  return true;
}

void LocalService::Stop() {
  // The server is stopped before mu is taken: its Stop waits for running requests, and those need
  // mu to finish, so holding it here would deadlock.
  if (impl_->server) {
    impl_->server->Stop();
    impl_->server.reset();
  }
  // A database file is closed (which folds its journal back into it), and
  // opened again by the next Start; an in-memory one lives as long as the
  // service object.
  std::lock_guard<FairMutex> lock(impl_->mu);
  if (impl_->storage && !impl_->options.data_file.empty()) {
    // The raw pointers are cleared before the storage they point to is destroyed. Later operations
    // find storage null and answer 500, while the getters still read memory.
    impl_->state.AttachStorage(nullptr);
    impl_->page.AttachDigests(nullptr);
    impl_->storage.reset();
  }
}

bool LocalService::running() const { return impl_->server != nullptr; }

std::uint16_t LocalService::port() const { return impl_->server ? impl_->server->port() : 0; }

std::string LocalService::base_url() const {
  const std::string& host = impl_->options.host;
  std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
  const bool tls = impl_->server && impl_->server->tls();
  return (tls ? "https://" : "http://") + shown + ":" + std::to_string(port()) + "/";
}

Reply LocalService::AddAnnotation(const std::string& review_item_id, const std::string& type,
                                  const std::string& text, const std::string& quote,
                                  const Bookmark& bookmark, const std::string& reviewer_id) {
  // Builds the JSON body a reviewer's HTTP call would carry, so that the state applies the same
  // rules to both.
  value body = value::object();
  body[keys::TYPE] = value::string(type);
  body[keys::TEXT] = value::string(text);
  body[keys::QUOTE] = value::string(quote);
  value b = value::object();
  value start = value::array(), end = value::array();
  for (std::size_t i = 0; i < bookmark.start_data.size(); ++i) {
    // Assigning one past the end grows a cpprest array, so the numbers are appended in order;
    // empty data gives an empty array.
    start[i] = value::number(bookmark.start_data[i]);
  }
  for (std::size_t i = 0; i < bookmark.end_data.size(); ++i) {
    end[i] = value::number(bookmark.end_data[i]);
  }
  b[keys::START_DATA] = std::move(start);
  b[keys::START_OFFSET] = value::number(bookmark.start_offset);
  b[keys::END_DATA] = std::move(end);
  b[keys::END_OFFSET] = value::number(bookmark.end_offset);
  body[keys::BOOKMARK] = std::move(b);
  if (!reviewer_id.empty()) body[keys::REVIEWER_ID] = value::string(reviewer_id);
  return impl_->Apply(
      [&](ServiceState& s) { return s.ReviewerAddAnnotation(review_item_id, body); });
}

Reply LocalService::AddReply(const std::string& annotation_id, const std::string& text,
                             const std::string& reviewer_id) {
  value body = value::object();
  body[keys::TEXT] = value::string(text);
  if (!reviewer_id.empty()) body[keys::REVIEWER_ID] = value::string(reviewer_id);
  return impl_->Apply([&](ServiceState& s) { return s.ReviewerAddReply(annotation_id, body); });
}

Reply LocalService::CompleteReview(const std::string& review_id) {
  return impl_->Apply([&](ServiceState& s) { return s.CompleteReview(review_id); });
}

std::vector<ReviewerLink> LocalService::IssueReviewerLinks() {
  std::lock_guard<FairMutex> lock(impl_->mu);
  // Without a server there is no address to put into the links, so none are issued and the
  // existing ones are left alone.
  if (!impl_->server) return {};
  return impl_->page.IssueForAll(impl_->state, impl_->base_url);
}

Reply LocalService::SeedReviewWithItems(const SeedReview& seed) {
  return impl_->Apply([&](ServiceState& s) { return s.Seed(seed); });
}

Reply LocalService::SeedFile(const std::string& key, const std::string& bytes,
                             const std::string& content_type) {
  return impl_->Apply([&](ServiceState& s) { return s.SeedFile(key, bytes, content_type); });
}

void LocalService::SetFaults(const Faults& faults) {
  std::lock_guard<FairMutex> lock(impl_->mu);
  impl_->faults = faults;
  // Restarts the count, so the Nth request is counted from this call on.
  impl_->fault_count = 0;
}

void LocalService::ClearFaults() { SetFaults(Faults{}); }

Faults LocalService::faults() const {
  std::lock_guard<FairMutex> lock(impl_->mu);
  return impl_->faults;
}

std::vector<RecordedRequest> LocalService::requests() const {
  std::lock_guard<FairMutex> lock(impl_->mu);
  // Copied under the lock, oldest request first.
  return std::vector<RecordedRequest>(impl_->log.begin(), impl_->log.end());
}

void LocalService::ClearRequests() {
  std::lock_guard<FairMutex> lock(impl_->mu);
  impl_->log.clear();
  // Resets the number counts() reports but not fault_count, so a fault that is still waiting keeps
  // its place.
  impl_->received = 0;
}

Counts LocalService::counts() const {
  std::lock_guard<FairMutex> lock(impl_->mu);
  Counts c = impl_->state.counts();
  c.requests = impl_->received;
  return c;
}

// Defines a getter that forwards to the ServiceState method of the same name. The result is
// returned by value, and so is made before the lock is released. Parameters and arguments come in
// parentheses, which lets a list with commas pass as one macro argument; a return type with a
// comma in it would be split.
#define VZ_STATE_GETTER(type, name, params, args) \
  type LocalService::name params const {          \
    std::lock_guard<FairMutex> lock(impl_->mu);   \
    return impl_->state.name args;                \
  }

VZ_STATE_GETTER(value, reviews, (), ())
VZ_STATE_GETTER(value, review_items, (), ())
VZ_STATE_GETTER(value, review, (const std::string& id), (id))
VZ_STATE_GETTER(value, review_item, (const std::string& id), (id))
VZ_STATE_GETTER(value, annotation, (const std::string& id), (id))
VZ_STATE_GETTER(value, cart, (const std::string& id), (id))
VZ_STATE_GETTER(std::size_t, version_count, (const std::string& key), (key))
VZ_STATE_GETTER(std::optional<std::string>, file_bytes,
                (const std::string& key, std::size_t version), (key, version))
VZ_STATE_GETTER(bool, checked_out, (const std::string& id), (id))
VZ_STATE_GETTER(std::string, org_id, (), ())
VZ_STATE_GETTER(ServiceUser, author, (), ())
VZ_STATE_GETTER(std::vector<ServiceUser>, reviewer_users, (), ())

#undef VZ_STATE_GETTER

}  // namespace service
}  // namespace vz
