/*
 * Serves reviewers their page, the JSON calls behind it and the uploaded documents, and makes the
 * links that let them in. Handle divides requests by path: /page/ needs a bearer credential and
 * goes on to Api, /frame/ goes to Frame, and the rest are page assets served without a credential.
 * Frame requests are admitted by a token in the path instead, so a view must first be made through
 * Api, where NewView records it in views_. Access to items, annotations and frame files is checked
 * against the current state on every request, so a review withdrawn from a reviewer closes views
 * already open.
 */
#include "reviewer_page.h"

#include <cpprest/asyncrt_utils.h>
#include <strings.h>

#include <cctype>
#include <map>
#include <utility>

#include "platform/framework/json_member.h"
#include "platform/framework/json_parse.h"
#include "protocol_keys.h"
#include "router.h"
#include "web_assets.h"

namespace vz {
namespace service {

namespace k = keys;
using web::json::value;

namespace {

// Bounds the memory that open views can take; NewView makes room before it adds one.
constexpr std::size_t kMaxViews = 1000;
constexpr std::chrono::hours kViewLifetime{12};

// The page may load its own files and call its own service; nothing else.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Header names are compared without regard to case, as HTTP requires, and the first match wins.
std::optional<std::string> HeaderOf(const HttpExchange& exchange, const char* name) {
  for (const auto& [n, v] : exchange.headers) {
    if (strcasecmp(n.c_str(), name) == 0) return v;
  }
  return std::nullopt;
}

// nosniff holds the browser to the declared type, which matters for uploaded files. no-referrer
// keeps frame addresses, which contain a view token, out of requests to other places.
void AddCommonHeaders(HttpOutcome* outcome) {
  outcome->headers.emplace_back("X-Content-Type-Options", "nosniff");
  outcome->headers.emplace_back("Referrer-Policy", "no-referrer");
  outcome->headers.emplace_back("Cache-Control", "no-store");
}

HttpOutcome JsonOutcome(const Reply& reply) {
  HttpOutcome outcome;
  outcome.status = reply.status;
  outcome.body = reply.body.serialize();
  AddCommonHeaders(&outcome);
  return outcome;
}

HttpOutcome TextOutcome(unsigned status, const std::string& text) {
  HttpOutcome outcome;
  outcome.status = status;
  outcome.body = text + "\n";
  outcome.content_type = "text/plain; charset=utf-8";
  AddCommonHeaders(&outcome);
  outcome.headers.emplace_back("Content-Security-Policy", "default-src 'none'; sandbox");
  return outcome;
}

// Starts at 1 to skip the leading slash: "/page/v1/me" gives "page", "v1", "me". A trailing slash
// adds an empty segment, so "/page/v1/me/" has four and does not match the three-segment route.
std::vector<std::string> SplitSegments(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

bool Contains(const value& list, const std::string& text) {
  if (!list.is_array()) return false;
  for (const value& v : list.as_array()) {
    if (v.is_string() && v.as_string() == text) return true;
  }
  return false;
}

// The review of a review item when it was sent to the reviewer; null otherwise.
value VisibleReview(const ServiceState& state, const value& item, const std::string& reviewer) {
  // A null item is accepted, so callers can pass a lookup result straight in. Unknown and not sent
  // to this reviewer both come back as null, which lets callers give one answer that does not
  // reveal which ids exist.
  if (item.is_null()) return value::null();
  value review = state.review(fw::StringMember(item, k::REVIEW_ID));
  if (review.is_null() || !review.has_field(k::REVIEWERS) ||
      !Contains(review.at(k::REVIEWERS), reviewer)) {
    return value::null();
  }
  return review;
}

// "u1/docs/a.html" gives "u1"; a key without a slash is returned whole.
std::string UploadPrefix(const std::string& key) { return key.substr(0, key.find('/')); }

std::string EncodeSegment(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Explicit ranges keep the result independent of the locale. Every other byte is escaped, so a
    // space becomes "%20" and a slash "%2F".
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Encodes each segment but leaves the slashes, so "u1/my file.html" becomes "u1/my%20file.html"
// and relative links inside a document still resolve against its folders.
std::string EncodeKeyPath(const std::string& key) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = key.find('/', start);
    out += EncodeSegment(key.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) return out;
    out.push_back('/');
    start = slash + 1;
  }
}

std::string ContentTypeOf(const std::string& key) {
  // The last dot of the whole key is taken, not of the file name: "a.b/readme" yields "b/readme",
  // which is not in the table and so falls back to application/octet-stream.
  const std::size_t dot = key.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : key.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // XHTML is sent as text/html, so the browser uses its HTML parser, which tolerates the script
  // tag Frame appends after the document's end; an XML parser would reject it.
  static const std::map<std::string, std::string> kTypes = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"xhtml", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain; charset=utf-8"},
  };
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// The page's origin as the browser addressed it, for the policies of the
// documents; only a plain host[:port] is taken, anything else falls back.
std::string OriginOf(const HttpExchange& exchange) {
  std::optional<std::string> host = HeaderOf(exchange, "Host");
  if (!host || host->empty()) return std::string();
  // The result goes into a Content-Security-Policy header in Frame, where a space or a semicolon
  // would start another source or directive. The square brackets are allowed for IPv6 addresses.
  for (char c : *host) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                    c == ':' || c == '[' || c == ']';
    if (!ok) return std::string();
  }
  return "http://" + *host;
}

// A write must come from the page itself: JSON (which a cross-site form
// cannot send), and, where the browser says where it comes from, from the
// page's own origin.
bool SameOriginWrite(const HttpExchange& exchange) {
  std::optional<std::string> type = HeaderOf(exchange, "Content-Type");
  // Only the first 16 characters are compared, so "application/json; charset=utf-8" passes too.
  if (!type || strncasecmp(type->c_str(), "application/json", 16) != 0) return false;
  // Browsers send "none" for requests the user started directly. A request without this header, or
  // without Origin below, is not refused for that, since not every client sends them.
  if (std::optional<std::string> site = HeaderOf(exchange, "Sec-Fetch-Site")) {
    if (*site != "same-origin" && *site != "none") return false;
  }
  if (std::optional<std::string> origin = HeaderOf(exchange, "Origin")) {
    if (*origin != OriginOf(exchange)) return false;
  }
  return true;
}

// Copies just these four fields, so anything else a ServiceUser holds does not reach the page.
// Null means the id is not among the current reviewer users, which Handle also uses to turn away a
// credential whose user is gone.
value UserValue(const ServiceState& state, const std::string& id) {
  for (const ServiceUser& u : state.reviewer_users()) {
    if (u.id != id) continue;
    value v = value::object();
    v[k::ID] = value::string(u.id);
    v[k::FIRST_NAME] = value::string(u.first_name);
    v[k::LAST_NAME] = value::string(u.last_name);
    v[k::EMAIL] = value::string(u.email);
    return v;
  }
  return value::null();
}

}  // namespace

bool ReviewerPage::Handles(const std::string& target) {
  const std::string path = target.substr(0, target.find('?'));
  // The bare "/review" is compared whole and the others with their slash, so a path such as
  // "/reviews" is not claimed.
  return path == "/review" || path.rfind("/review/", 0) == 0 || path.rfind("/page/", 0) == 0 ||
         path.rfind("/frame/", 0) == 0;
}

// Gives one link for each listed reviewer who is a known user, skipping ids that are not strings
// or not known. Every call issues new credentials and clears none, so links made earlier go on
// working.
std::vector<ReviewerLink> ReviewerPage::IssueForReview(const value& review,
                                                       const ServiceState& state,
                                                       const std::string& base_url) {
  std::vector<ReviewerLink> links;
  const std::string review_id = fw::StringMember(review, k::ID);
  if (review_id.empty() || !review.has_field(k::REVIEWERS) || !review.at(k::REVIEWERS).is_array()) {
    return links;
  }
  for (const value& id : review.at(k::REVIEWERS).as_array()) {
    if (!id.is_string()) continue;
    value user = UserValue(state, id.as_string());
    if (user.is_null()) continue;
    const std::string credential = credentials_.Issue(id.as_string(), review_id);
    if (credential.empty()) continue;
    ReviewerLink link;
    link.review_id = review_id;
    link.review_description = fw::StringMember(review, k::DESCRIPTION);
    link.reviewer_id = id.as_string();
    link.reviewer_name =
        fw::StringMember(user, k::FIRST_NAME) + " " + fw::StringMember(user, k::LAST_NAME);
    // The credential follows the '#', a part of the address that browsers do not send, so it stays
    // out of request lines. It needs no escaping because RandomToken's alphabet is URL-safe.
    // base_url has to end in a slash.
    link.url = base_url + "review/#key=" + credential + "&review=" + EncodeSegment(review_id);
    links.push_back(std::move(link));
  }
  return links;
}

std::vector<ReviewerLink> ReviewerPage::IssueForAll(const ServiceState& state,
                                                    const std::string& base_url) {
  // All old links stop working here, including those of completed reviews, which get no new one
  // below. The views go as well, because a view is honoured without its credential and would
  // otherwise last until it expires.
  credentials_.Clear();
  views_.clear();
  std::vector<ReviewerLink> links;
  // Held in a local because the loop walks an array that lives inside this value.
  const value reviews = state.reviews();
  for (const value& review : reviews.as_array()) {
    // Only a boolean true counts as completed; a missing field or another type leaves the review
    // open.
    if (review.has_field(k::COMPLETED) && review.at(k::COMPLETED).is_boolean() &&
        review.at(k::COMPLETED).as_bool()) {
      continue;
    }
    for (ReviewerLink& link : IssueForReview(review, state, base_url)) {
      links.push_back(std::move(link));
    }
  }
  return links;
}

HttpOutcome ReviewerPage::Handle(const HttpExchange& exchange, ServiceState& state,
                                 const std::function<void(Reply*)>& save) {
  const std::string path = exchange.target.substr(0, exchange.target.find('?'));
  if (path.rfind("/page/", 0) == 0) {
    std::optional<std::string> reviewer;
    if (std::optional<std::string> auth = HeaderOf(exchange, "Authorization")) {
      reviewer = credentials_.ReviewerOfHeader(*auth);
    }
    // A valid credential is not enough: its reviewer must still be among the users.
    if (!reviewer || UserValue(state, *reviewer).is_null()) {
      return JsonOutcome(
          ErrorReply(401, "unauthorized", "a reviewer's credential from a review link is needed"));
    }
    // Anything but GET counts as a write here, before Api looks at the route or the method.
    if (exchange.method != "GET" && !SameOriginWrite(exchange)) {
      return JsonOutcome(ErrorReply(403, "forbidden", "a write must come from the reviewer page"));
    }
    return JsonOutcome(Api(exchange, *reviewer, state, save));
  }
  if (exchange.method != "GET" && exchange.method != "HEAD") {
    return TextOutcome(405, "method not allowed");
  }
  if (path.rfind("/frame/", 0) == 0) return Frame(exchange, path, state);

  // "/review/" has 8 characters, so "/review/frame.js" gives "frame.js". The bare "/review" must
  // be tested first, since substr(8) on a shorter string throws; Handle therefore relies on
  // Handles having accepted the target.
  std::string name = path == "/review" || path == "/review/" ? "page.html" : path.substr(8);
  const WebAsset* asset = name.find('/') == std::string::npos ? FindWebAsset(name) : nullptr;
  if (asset == nullptr) return TextOutcome(404, "no such page");
  HttpOutcome outcome;
  outcome.status = 200;
  outcome.body = asset->text();
  outcome.content_type = asset->content_type;
  AddCommonHeaders(&outcome);
  outcome.headers.emplace_back("Content-Security-Policy", kPagePolicy);
  outcome.headers.emplace_back("X-Frame-Options", "DENY");
  return outcome;
}

Reply ReviewerPage::Api(const HttpExchange& exchange, const std::string& reviewer,
                        ServiceState& state, const std::function<void(Reply*)>& save) {
  std::vector<std::string> segs;
  // Segments are split first and decoded afterwards, so an id containing "%2F" stays one segment
  // instead of changing the route.
  for (const std::string& raw :
       SplitSegments(exchange.target.substr(0, exchange.target.find('?')))) {
    std::string decoded;
    if (!PercentDecode(raw, &decoded)) {
      return ErrorReply(400, "bad_request", "malformed percent-encoding in the path");
    }
    segs.push_back(std::move(decoded));
  }
  // segs[0] == "page", segs[1] == "v1"
  if (segs.size() < 3 || segs[1] != "v1") return ErrorReply(404, "no_route", "no such route");
  const std::string& method = exchange.method;
  value body;
  // An empty body leaves the value null, which suits GET and the view call; the routes that store
  // something ask for an object and refuse null.
  if (!exchange.body.empty() && !fw::ParseJson(exchange.body, &body)) {
    return ErrorReply(400, "bad_request", "the body is not JSON");
  }

  if (segs.size() == 3 && segs[2] == "me") {
    if (method != "GET") return ErrorReply(405, "method_not_allowed", "method not allowed");
    value me = value::object();
    me["user"] = UserValue(state, reviewer);
    value reviews = value::array();
    const value all_items = state.review_items();
    const value all_reviews = state.reviews();
    for (const value& review : all_reviews.as_array()) {
      if (!review.has_field(k::REVIEWERS) || !Contains(review.at(k::REVIEWERS), reviewer)) continue;
      // r and i are copies, so the fields added here appear in the answer and not in the stored
      // state.
      value r = review;
      value items = value::array();
      for (const value& item : all_items.as_array()) {
        if (fw::StringMember(item, k::REVIEW_ID) != fw::StringMember(review, k::ID)) continue;
        value i = item;
        const std::string subject = fw::StringMember(item, k::SUBJECT_ID);
        const std::size_t slash = subject.find('/');
        // Drops the upload prefix for display: "u1/docs/a.html" becomes "docs/a.html".
        i["path"] = value::string(slash == std::string::npos ? subject : subject.substr(slash + 1));
        i["latest_version"] = value::string(std::to_string(state.version_count(subject)));
        // Assigning at index size() appends, because a JSON array grows to fit the index.
        items[items.size()] = std::move(i);
      }
      r[k::ITEMS] = std::move(items);
      reviews[reviews.size()] = std::move(r);
    }
    me["reviews"] = std::move(reviews);
    return Reply{200, me};
  }

  if (segs.size() == 5 && segs[2] == "review-items") {
    const std::string& item_id = segs[3];
    const value item = state.review_item(item_id);
    if (VisibleReview(state, item, reviewer).is_null()) {
      return ErrorReply(404, "not_found", "unknown review item");
    }
    if (segs[4] == "annotations") {
      if (method != "POST") return ErrorReply(405, "method_not_allowed", "method not allowed");
      if (!body.is_object())
        return ErrorReply(400, "bad_request", "the body must be a JSON object");
      // Overwrites whatever reviewer id the client sent, so a reviewer can write only under their
      // own name. It must come before the state sees the body.
      body[k::REVIEWER_ID] = value::string(reviewer);
      Reply reply = state.ReviewerAddAnnotation(item_id, body);
      // Called whatever the status of the reply, and given a pointer to it, so save can still
      // change what the client receives.
      save(&reply);
      return reply;
    }
    if (segs[4] == "view") {
      if (method != "POST") return ErrorReply(405, "method_not_allowed", "method not allowed");
      return NewView(reviewer, item);
    }
    if (segs[4] == "content") {
      if (method != "GET") return ErrorReply(405, "method_not_allowed", "method not allowed");
      const std::string subject = fw::StringMember(item, k::SUBJECT_ID);
      // The version count doubles as the number of the latest version.
      const std::size_t latest = state.version_count(subject);
      std::optional<std::string> bytes = state.file_bytes(subject, latest);
      if (!bytes) return ErrorReply(404, "not_found", "the document has no uploaded version");
      value v = value::object();
      v[k::ID] = value::string(subject);
      v[k::VERSION] = value::string(std::to_string(latest));
      // Sent as base64 because a document may hold bytes that are not valid text in a JSON string.
      std::vector<unsigned char> raw(bytes->begin(), bytes->end());
      v[k::CONTENT] = value::string(utility::conversions::to_base64(raw));
      return Reply{200, v};
    }
  }

  if (segs.size() == 5 && segs[2] == "annotations" && segs[4] == "comments") {
    if (method != "POST") return ErrorReply(405, "method_not_allowed", "method not allowed");
    const value annotation = state.annotation(segs[3]);
    // Access to an annotation follows from its item and that item's review; a break anywhere in
    // the chain gives the same 404.
    if (annotation.is_null() ||
        VisibleReview(state, state.review_item(fw::StringMember(annotation, k::REVIEW_ITEM_ID)),
                      reviewer)
            .is_null()) {
      return ErrorReply(404, "not_found", "unknown annotation");
    }
    if (!body.is_object()) return ErrorReply(400, "bad_request", "the body must be a JSON object");
    body[k::REVIEWER_ID] = value::string(reviewer);
    // Stops only a text that is present and empty; a missing one or another type is left to
    // ReviewerAddReply.
    if (body.has_field(k::TEXT) && body.at(k::TEXT).is_string() &&
        body.at(k::TEXT).as_string().empty()) {
      return ErrorReply(400, "bad_request", "a reply needs a text");
    }
    Reply reply = state.ReviewerAddReply(segs[3], body);
    save(&reply);
    return reply;
  }
  return ErrorReply(404, "no_route", "no such route");
}

Reply ReviewerPage::NewView(const std::string& reviewer, const value& item) {
  const auto now = clock_->Monotonic();
  for (auto it = views_.begin(); it != views_.end();) {
    // erase returns the following iterator, which keeps the walk valid while expired views are
    // removed.
    it = it->second.expires < now ? views_.erase(it) : std::next(it);
  }
  // With 1000 live views one is dropped, so the insertion below ends at 1000 again. It is
  // whichever entry comes first, not the oldest, and its reviewer has to open the document anew.
  if (views_.size() >= kMaxViews) views_.erase(views_.begin());
  // 24 bytes make exactly 32 characters, none of them a slash, so Frame can take the next slash as
  // the token's end.
  const std::string token = RandomToken(24);
  if (token.empty()) return ErrorReply(500, "internal", "no random bytes");
  View view;
  view.reviewer_id = reviewer;
  view.review_id = fw::StringMember(item, k::REVIEW_ID);
  view.item_id = fw::StringMember(item, k::ID);
  view.subject_id = fw::StringMember(item, k::SUBJECT_ID);
  // Fixed when the view is made: using it does not extend it, and the monotonic clock keeps
  // changes to the system time from affecting it.
  view.expires = now + kViewLifetime;
  views_[token] = view;
  value v = value::object();
  // The token comes before the key, so relative links in the document lead to addresses that carry
  // it too.
  v["url"] = value::string("/frame/" + token + "/" + EncodeKeyPath(view.subject_id));
  return Reply{200, v};
}

HttpOutcome ReviewerPage::Frame(const HttpExchange& exchange, const std::string& path,
                                const ServiceState& state) {
  // /frame/<view token>/<upload key>
  const std::size_t token_end = path.find('/', 7);
  // "/frame/" has 7 characters: in "/frame/abc/u1/a.html" the slash is found at 10, the token is
  // "abc" and the key "u1/a.html".
  if (token_end == std::string::npos) return TextOutcome(404, "no such file");
  const std::string token = path.substr(7, token_end - 7);
  auto view = views_.find(token);
  // An expired view is refused but left in place; NewView removes it on its next sweep.
  if (view == views_.end() || view->second.expires < clock_->Monotonic()) {
    return TextOutcome(404, "no such file");
  }
  std::string key;
  if (!PercentDecode(path.substr(token_end + 1), &key)) return TextOutcome(400, "bad path");
  // Only the files uploaded with the document, and only while the review
  // is still sent to the reviewer.
  const value item = state.review_item(view->second.item_id);
  // Both path tests work on the decoded key, because escapes could hide a slash or dots. A view of
  // "u1/docs/a.html" also opens "u1/css/s.css" but nothing under "u2"; the prefix test alone would
  // let "u1/../u2/x" through.
  if (UploadPrefix(key) != UploadPrefix(view->second.subject_id) || !IsSafeRelativePath(key) ||
      VisibleReview(state, item, view->second.reviewer_id).is_null()) {
    return TextOutcome(404, "no such file");
  }
  // Looked up per request, so a reload shows a version uploaded after the view was made.
  const std::size_t latest = state.version_count(key);
  std::optional<std::string> bytes = latest > 0 ? state.file_bytes(key, latest) : std::nullopt;
  if (!bytes) return TextOutcome(404, "no such file");

  HttpOutcome outcome;
  outcome.status = 200;
  outcome.body = std::move(*bytes);
  outcome.content_type = ContentTypeOf(key);
  AddCommonHeaders(&outcome);
  const std::string origin = OriginOf(exchange);
  // The closing slash makes the policy cover everything below this view's path, so the document
  // can load its own files but not those of another view. Without a usable Host it falls back to
  // the whole origin.
  const std::string files =
      origin.empty() ? std::string("'self'") : origin + "/frame/" + token + "/";
  std::string policy =
      "default-src 'none'; style-src " + files + " 'unsafe-inline'; img-src " + files +
      " data:; font-src " + files + "; media-src " + files +
      "; connect-src 'none'; form-action 'none'; base-uri 'none'; frame-ancestors " +
      (origin.empty() ? std::string("'self'") : origin);
  if (key == view->second.subject_id) {
    // The document itself gets the page's helper script (selections,
    // highlights), allowed by a nonce that none of the document's own
    // scripts carry; it is appended so that the tree before it is the
    // document's own, and it removes itself before it reads the tree.
    const std::string nonce = RandomToken(18);
    outcome.body += "<script nonce=\"" + nonce + "\" src=\"/review/frame.js\"></script>";
    // Without allow-same-origin the sandbox gives the document an origin of its own, so its frame
    // cannot reach the reviewer page or its storage. Adding that keyword would remove the
    // separation.
    policy += "; script-src 'nonce-" + nonce + "'; sandbox allow-scripts";
  } else {
    // Other files, including further HTML pages of the upload, run no scripts at all.
    policy += "; script-src 'none'; sandbox";
  }
  outcome.headers.emplace_back("Content-Security-Policy", policy);
  return outcome;
}

}  // namespace service
}  // namespace vz
