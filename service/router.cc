#include "router.h"

#include "input_check.h"
#include "protocol_keys.h"

namespace vz {
namespace service {

const std::vector<RouteEntry>& Routes() {
  static const std::vector<RouteEntry> routes = {
      {"authenticate", "POST", "/api/v1/session"},
      {"getUserInfo", "GET", "/api/v1/users/me"},
      {"getDefaultOrgId", "GET", "/api/v1/orgs/default"},
      {"sentReviewsEx", "GET", "/api/v1/orgs/{org_id}/reviews/sent"},
      {"getReviewItems", "GET", "/api/v1/reviews/{review_id}/items"},
      {"getReviewItem", "GET", "/api/v1/review-items/{review_item_id}"},
      {"getReviewers", "GET", "/api/v1/reviewers"},
      {"upload", "POST", "/api/v1/carts/{cart_id}/uploads"},
      {"getRevieweCart", "GET", "/api/v1/carts/{cart_id}"},
      {"sendForReview", "POST", "/api/v1/carts/{cart_id}/send"},
      {"checkout", "POST", "/api/v1/review-items/{item_key}/checkout"},
      {"checkin", "POST", "/api/v1/review-items/{item_key}/checkin"},
      {"latestVersion", "GET", "/api/v1/files/latest"},
      {"getFileContent", "GET", "/api/v1/files/content"},
      {"updateReviewItem", "PATCH", "/api/v1/review-items/{review_item_id}"},
      {"addComment", "POST", "/api/v1/annotations/{annotation_id}/comments"},
      {"resolveAnnotation", "POST", "/api/v1/annotations/{annotation_id}/resolve"},
      {"updateAnnotation", "PUT", "/api/v1/annotations/{annotation_id}/bookmark"},
      {"reviewer.addAnnotation", "POST", "/reviewer/v1/review-items/{review_item_id}/annotations"},
      {"reviewer.addReply", "POST", "/reviewer/v1/annotations/{annotation_id}/comments"},
      {"reviewer.completeReview", "POST", "/reviewer/v1/reviews/{review_id}/complete"},
      {"control.faults", "PUT", "/control/v1/faults"},
      {"control.state", "GET", "/control/v1/state"},
  };
  return routes;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 1;  // path begins with '/'
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

// Matches decoded segments against a pattern; {name} takes a non-empty segment.
bool MatchPattern(const std::vector<std::string>& pattern, const std::vector<std::string>& segs,
                  std::vector<std::string>* params) {
  if (pattern.size() != segs.size()) return false;
  std::vector<std::string> found;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::string& p = pattern[i];
    if (!p.empty() && p.front() == '{') {
      if (segs[i].empty()) return false;
      found.push_back(segs[i]);
    } else if (p != segs[i]) {
      return false;
    }
  }
  *params = std::move(found);
  return true;
}

std::optional<std::string> Query(const RouteMatch& m, const char* name) {
  auto it = m.query.find(name);
  if (it == m.query.end()) return std::nullopt;
  return it->second;
}

}  // namespace

bool PercentDecode(const std::string& text, std::string* out) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int hi = HexValue(text[i + 1]);
    int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return false;
    result.push_back(c);
    i += 2;
  }
  *out = std::move(result);
  return true;
}

bool MatchRoute(const std::string& method, const std::string& target, RouteMatch* match,
                Reply* error) {
  if (target.empty() || target.front() != '/') {
    *error = ErrorReply(404, "no_route", "no such route");
    return false;
  }
  std::size_t q = target.find('?');
  std::string raw_path = target.substr(0, q);
  std::string raw_query = q == std::string::npos ? "" : target.substr(q + 1);

  std::vector<std::string> segments;
  for (const std::string& raw : SplitPath(raw_path)) {
    std::string decoded;
    if (!PercentDecode(raw, &decoded)) {
      *error = ErrorReply(400, "bad_request", "malformed percent-encoding in the path");
      return false;
    }
    if (!IsValidId(decoded)) {
      *error = ErrorReply(400, "bad_request", "a path segment is not UTF-8 or is too long");
      return false;
    }
    segments.push_back(std::move(decoded));
  }
  std::map<std::string, std::string> query;
  std::size_t start = 0;
  while (!raw_query.empty() && start <= raw_query.size()) {
    std::size_t amp = raw_query.find('&', start);
    if (amp == std::string::npos) amp = raw_query.size();
    std::string pair = raw_query.substr(start, amp - start);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      std::string name, val;
      if (!PercentDecode(pair.substr(0, eq), &name) ||
          !PercentDecode(eq == std::string::npos ? "" : pair.substr(eq + 1), &val)) {
        *error = ErrorReply(400, "bad_request", "malformed percent-encoding in the query");
        return false;
      }
      if (!IsValidId(name) || !IsValidId(val)) {
        *error = ErrorReply(400, "bad_request", "a query value is not UTF-8 or is too long");
        return false;
      }
      query.emplace(std::move(name), std::move(val));  // the first of repeated names holds
    }
    start = amp + 1;
  }

  bool path_known = false;
  for (const RouteEntry& route : Routes()) {
    std::vector<std::string> params;
    if (!MatchPattern(SplitPath(route.path), segments, &params)) continue;
    path_known = true;
    if (method != route.method) continue;
    match->route = &route;
    match->params = std::move(params);
    match->query = std::move(query);
    return true;
  }
  *error = path_known ? ErrorReply(405, "method_not_allowed", "method not allowed on this path")
                      : ErrorReply(404, "no_route", "no such route");
  return false;
}

Reply Invoke(ServiceState& state, const RouteMatch& m, const web::json::value& body,
             const std::optional<std::string>& idempotency_key) {
  const std::string op = m.route->operation;
  const std::string p0 = m.params.empty() ? std::string() : m.params[0];
  if (op == "authenticate") return state.Session();
  if (op == "getUserInfo") return state.UserMe();
  if (op == "getDefaultOrgId") return state.DefaultOrg();
  if (op == "sentReviewsEx") return state.SentReviews(p0);
  if (op == "getReviewItems") return state.ReviewItems(p0);
  if (op == "getReviewItem") return state.GetReviewItem(p0);
  if (op == "getReviewers") return state.Reviewers();
  if (op == "upload") return state.Upload(p0, body);
  if (op == "getRevieweCart") return state.GetCart(p0);
  if (op == "sendForReview") return state.SendCart(p0, body);
  if (op == "checkout") return state.Checkout(p0, body);
  if (op == "checkin") return state.Checkin(p0, body);
  if (op == "latestVersion") {
    return state.LatestVersion(Query(m, keys::kQueryFile), Query(m, keys::kQueryItem));
  }
  if (op == "getFileContent") {
    return state.FileContent(Query(m, keys::kQueryFile), Query(m, keys::kQueryVersion),
                             Query(m, keys::kQueryItem));
  }
  if (op == "updateReviewItem") return state.UpdateReviewItem(p0, body);
  if (op == "addComment") return state.AddComment(p0, body, idempotency_key);
  if (op == "resolveAnnotation") return state.Resolve(p0);
  if (op == "updateAnnotation") return state.UpdateBookmark(p0, body);
  if (op == "reviewer.addAnnotation") return state.ReviewerAddAnnotation(p0, body);
  if (op == "reviewer.addReply") return state.ReviewerAddReply(p0, body);
  if (op == "reviewer.completeReview") return state.CompleteReview(p0);
  return ErrorReply(404, "no_route", "no such route");
}

}  // namespace service
}  // namespace vz
