// The routes table of docs/service-protocol.md agrees with the service: each
// documented route is served (not "no such route", not "method not
// allowed"), and the service serves no route the document leaves out.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "service_fixture.h"

namespace vz {
namespace service {
namespace testing {
namespace {

// Parses the Markdown routes table into operation, method and path, and checks it in three ways:
// by sending requests, against Routes(), and against a fixed list of operations. Each test reads
// the document afresh, so they share no parsed state.
struct DocRoute {
  std::string operation, method, path;  // path may hold "?query"
};

std::vector<DocRoute> ReadDocumentedRoutes() {
  std::ifstream in(VZ_PROTOCOL_DOC);
  std::vector<DocRoute> routes;
  // The whole line must match: three cells, the first in backticks. Header and separator rows drop
  // out, but so does a route whose operation holds a digit or underscore.
  const std::regex row(R"(^\|\s*`([A-Za-z.]+)`\s*\|\s*([A-Z]+)\s*\|\s*(/\S*)\s*\|\s*$)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, row)) routes.push_back({m[1], m[2], m[3]});
  }
  return routes;
}

// "/a/{id}/b?file={file_id}&item={x}" -> "/a/x/b?file=x&item=x"
std::string Concrete(const std::string& path) {
  // Only lower-case letters and underscores count as a placeholder; {fileId} would be sent as it
  // stands.
  return std::regex_replace(path, std::regex(R"(\{[a-z_]+\})"), "x");
}

std::string WithoutQuery(const std::string& path) { return path.substr(0, path.find('?')); }

TEST_F(ServiceTest, EveryDocumentedRouteIsServed) {
  const std::vector<DocRoute> documented = ReadDocumentedRoutes();
  ASSERT_FALSE(documented.empty()) << "no routes table in " << VZ_PROTOCOL_DOC;
  for (const DocRoute& r : documented) {
    // The ids are made up and the body is empty, so other error replies are accepted.
    HttpResult reply = Send(r.method, Concrete(r.path), web::json::value::object());
    EXPECT_NE(reply.status, 0u) << r.operation;
    EXPECT_NE(reply.status, 405u) << r.operation << " " << r.method << " " << r.path;
    EXPECT_NE(reply.error(), "no_route") << r.operation << " " << r.method << " " << r.path;
    EXPECT_NE(reply.status, 401u) << r.operation;
  }
}

TEST(ProtocolDoc, RoutesTableMatchesTheServiceRoutes) {
  std::set<std::tuple<std::string, std::string, std::string>> doc, code;
  for (const DocRoute& r : ReadDocumentedRoutes()) {
    // Placeholder names count here: /a/{id} and /a/{x} differ. Row order and repeated rows do not.
    doc.emplace(r.operation, r.method, WithoutQuery(r.path));
  }
  for (const RouteEntry& r : Routes()) code.emplace(r.operation, r.method, r.path);
  EXPECT_EQ(doc, code);
}

TEST(ProtocolDoc, DocumentsEveryClientOperation) {
  std::set<std::string> documented;
  for (const DocRoute& r : ReadDocumentedRoutes()) documented.insert(r.operation);
  // Catches an operation dropped from both document and service, which the comparison of the two
  // sets would pass.
  for (const char* op :
       {"authenticate", "getUserInfo", "getDefaultOrgId", "sentReviewsEx", "getReviewItems",
        "getReviewItem", "getReviewers", "upload", "getRevieweCart", "sendForReview", "checkout",
        "checkin", "latestVersion", "getFileContent", "updateReviewItem", "addComment",
        "resolveAnnotation", "updateAnnotation"}) {
    EXPECT_TRUE(documented.count(op)) << op;
  }
}

}  // namespace
}  // namespace testing
}  // namespace service
}  // namespace vz
