// The local review service: an HTTP/1.1 server that speaks the protocol of
// docs/service-protocol.md, keeps its state in a database (a file, or memory
// only) written in one transaction per change before the change's reply, and
// offers tests a reviewer side, fault switches, a request log and seeding.
// Open, Start and Stop belong to the owning thread; every other member is
// safe to call from any thread, also while requests are being served.
#ifndef VZ_SERVICE_LOCAL_SERVICE_H_
#define VZ_SERVICE_LOCAL_SERVICE_H_

#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http_server.h"

namespace vz {
namespace service {

// A user as the service knows it (the author or a reviewer).
struct ServiceUser {
  std::string id;
  std::string first_name;
  std::string last_name;
  std::string email;
  std::string picture_url;
};

// A reviewer's link to the reviewer page, made when a review is sent to them
// (and for every open review when the links are issued afresh). The link
// holds the reviewer's credential in its fragment; show it to that reviewer
// only.
struct ReviewerLink {
  std::string review_id;
  std::string review_description;
  std::string reviewer_id;
  std::string reviewer_name;  // "First Last"
  std::string url;            // "http://127.0.0.1:<port>/review/#key=...&review=rv-1"
};

struct ServiceOptions {
  std::string host = "127.0.0.1";  // address to listen on
  std::uint16_t port = 0;          // 0 takes an ephemeral port; see port()
  std::string token;               // the one accepted bearer token; must not be empty
  // The database file; empty: memory only. A JSON data file of earlier
  // versions found there is imported once (the JSON is kept beside it).
  std::string data_file;
  // Keep the bodies of authorized requests in the request log (for tests
  // that inspect what a client sent); the log never keeps other bodies.
  bool log_bodies = false;
  // The request log keeps the latest this many requests.
  std::size_t request_log_size = 4096;
  // Connection limits, timeouts and TLS (server.tls_cert_file and
  // server.tls_key_file: serve HTTPS).
  HttpServerOptions server;
  // Serve plain HTTP on an address other than loopback. Without it such an
  // address needs TLS: the access token and reviewer credentials would
  // otherwise cross the network in the clear.
  bool allow_plain_http = false;
  // Used when no data file exists yet (a loaded data file brings its own).
  std::string org_id = "org-1";
  ServiceUser author{"u-1", "Ada", "Lovelace", "ada@example.org", ""};
  std::vector<ServiceUser> reviewers{{"u-2", "Grace", "Hopper", "grace@example.org", ""},
                                     {"u-3", "Alan", "Turing", "alan@example.org", ""}};
  // Called (on a serving thread, with the service busy) with the reviewer
  // links made when a review is sent, one per reviewer of it.
  std::function<void(const std::vector<ReviewerLink>&)> on_reviewer_links;
};

// What an operation answered: the HTTP status and the JSON reply body (the
// object, array or error body of the protocol).
struct Reply {
  unsigned status = 0;
  web::json::value body;
  // When not empty, the body's compact text, written straight from the
  // service's own nodes (a large list without a copy of them); body is then
  // null.
  std::string body_text = std::string();
  bool ok() const { return status == 200 || status == 201; }
  // The reply's "id" member, empty when there is none.
  std::string id() const;
};

// One protocol request as received. The Authorization header's value is
// replaced by "<redacted>" so that the log never holds the token; whether
// the token matched is kept in `authorized`. `body` is empty unless the
// options ask for bodies (authorized requests only).
struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool authorized = false;
  unsigned status = 0;   // status answered; 0 when the connection was dropped
  bool dropped = false;  // handled, reply never sent
};

// Fault switches. Counting starts afresh each time they are set and covers
// every protocol request (author and reviewer routes), 401s included; the
// control routes are not counted.
struct Faults {
  int fail_nth = 0;  // > 0: answer the Nth request with fail_status, unapplied (once)
  unsigned fail_status = 500;
  int delay_ms = 0;  // > 0: hold every reply back this long
  int drop_nth = 0;  // > 0: apply the Nth request, then close without reply (once)
  // Non-empty: fail_nth and drop_nth count only the requests whose target
  // (path and query) begins with it, so that a fault can pick one request
  // out of several sent at the same time. Set in process only.
  std::string target_prefix;
};

struct Counts {
  std::size_t reviews = 0;
  std::size_t review_items = 0;
  std::size_t annotations = 0;
  std::size_t comments = 0;
  std::size_t files = 0;     // upload keys
  std::size_t requests = 0;  // protocol requests received
};

// An annotation position.
struct Bookmark {
  std::vector<std::int32_t> start_data;
  std::int32_t start_offset = 0;
  std::vector<std::int32_t> end_data;
  std::int32_t end_offset = 0;
};

// Seeding: one review item and, when content is set, version 1 of its
// document stored under subject_id.
struct SeedItem {
  std::string subject_id;  // "prefix/relative/path"
  std::string local_path;
  std::string file_label;
  std::optional<std::string> content;
  std::string content_type = "text/html";
};

struct SeedReview {
  std::string description;
  std::string project_path;
  std::vector<std::string> reviewers;  // user ids; empty: all reviewers
  bool completed = false;
  std::vector<SeedItem> items;
};

// One route of the protocol, as in the routes table of the protocol document.
struct RouteEntry {
  const char* operation;  // "getReviewItems", "reviewer.addReply", ...
  const char* method;     // "GET", "POST", "PUT", "PATCH"
  const char* path;       // "/api/v1/reviews/{review_id}/items" (no query)
};
const std::vector<RouteEntry>& Routes();

class LocalService {
 public:
  explicit LocalService(ServiceOptions options);
  ~LocalService();  // stops the server
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // Opens the data (a missing file starts from the options' defaults; a file
  // that cannot be read fails and is left as it is) without serving.
  // False with a reason in *error on failure; the reason never holds the token.
  bool Open(std::string* error = nullptr);
  // Opens the data when not yet open, binds and starts serving.
  bool Start(std::string* error = nullptr);
  // Closes the listener and every connection and waits for them, then closes
  // the data file (the state stays queryable; file contents need the
  // service open). Idempotent.
  void Stop();
  bool running() const;
  std::uint16_t port() const;    // the bound port once started
  std::string base_url() const;  // "http://127.0.0.1:<port>/" ("https://" with TLS)

  // Answers one HTTP request as the server does, without a socket; needs
  // Open. Never throws.
  HttpOutcome Handle(const HttpExchange& exchange);

  // Reviewer side (same rules and replies as the /reviewer routes).
  Reply AddAnnotation(const std::string& review_item_id, const std::string& type,
                      const std::string& text, const std::string& quote, const Bookmark& bookmark,
                      const std::string& reviewer_id = "");
  Reply AddReply(const std::string& annotation_id, const std::string& text,
                 const std::string& reviewer_id = "");
  Reply CompleteReview(const std::string& review_id);

  // Forgets every reviewer credential and makes one per reviewer of each
  // review not completed: the links printed before stop working. Needs a
  // started service (the links hold its address).
  std::vector<ReviewerLink> IssueReviewerLinks();

  // Seeding. SeedReviewWithItems answers 200 with
  // {"review": Review, "items": [Review item, ...]}.
  Reply SeedReviewWithItems(const SeedReview& seed);
  // Stores bytes as the next version of key; answers {"id": key, "version": "N"}.
  Reply SeedFile(const std::string& key, const std::string& bytes,
                 const std::string& content_type = "text/html");

  // Faults.
  void SetFaults(const Faults& faults);
  void ClearFaults();
  Faults faults() const;

  // State and request queries.
  std::vector<RecordedRequest> requests() const;
  void ClearRequests();
  Counts counts() const;
  web::json::value reviews() const;                           // array of Review objects
  web::json::value review_items() const;                      // array of Review item objects
  web::json::value review(const std::string& id) const;       // null when unknown
  web::json::value review_item(const std::string& id) const;  // null when unknown
  web::json::value annotation(const std::string& id) const;   // null when unknown
  web::json::value cart(const std::string& id) const;         // null when unknown
  std::size_t version_count(const std::string& key) const;    // 0 when unknown
  std::optional<std::string> file_bytes(const std::string& key, std::size_t version) const;
  bool checked_out(const std::string& review_item_id) const;
  std::string org_id() const;
  ServiceUser author() const;
  std::vector<ServiceUser> reviewer_users() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_LOCAL_SERVICE_H_
