// The service's input rules on their own: version texts, upload paths,
// percent-decoding and route matching.
#include <gtest/gtest.h>

#include "router.h"
#include "service_state.h"

namespace vz {
namespace service {
namespace {

// The accepted form is a whole number of at least 1, optionally followed by a dot and one or more
// zeros: "12.0" gives 12, while "3." has no digit after its dot and "3.5" has a fraction. Text
// that is too long for std::size_t gives nullopt instead of wrapping round.
TEST(ServiceRules, VersionTexts) {
  struct Case {
    const char* text;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"1", 1},
      {"3.000000", 3},
      {"12.0", 12},
      {"0", std::nullopt},
      {"0.000", std::nullopt},
      {"", std::nullopt},
      {"3.", std::nullopt},
      {"3.5", std::nullopt},
      {"-1", std::nullopt},
      {" 2", std::nullopt},
      {"2x", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseVersion(c.text), c.expected) << c.text;
}

TEST(ServiceRules, UploadPathsStayInsideTheBaseFolder) {
  // Dots are refused only when a whole segment is "." or "..", so "..a/b" and "..." pass while
  // "a/.." does not.
  const char* safe[] = {"a.html", "ch/a.html", "img/x.y.png", "..a/b", "a../b", "...", "ü/ß.css"};
  const char* unsafe[] = {"",     "/abs", "\\abs", "C:/x", "c:x", "../x", "a/../b",
                          "a/..", "./a",  "a/./b", "a//b", "a/",  "a\\b"};
  for (const char* p : safe) EXPECT_TRUE(IsSafeRelativePath(p)) << p;
  for (const char* p : unsafe) EXPECT_FALSE(IsSafeRelativePath(p)) << p;
  // The explicit length 3 keeps the NUL inside the string; built from the literal alone it would
  // end at "a" and test nothing.
  EXPECT_FALSE(IsSafeRelativePath(std::string("a\0b", 3)));
}

TEST(ServiceRules, PercentDecoding) {
  std::string out;
  EXPECT_TRUE(PercentDecode("up%2Fa%20b.html", &out));
  EXPECT_EQ(out, "up/a b.html");
  EXPECT_TRUE(PercentDecode("a+b", &out));
  EXPECT_EQ(out, "a+b");  // '+' is not a space
  EXPECT_TRUE(PercentDecode("%7b%7D", &out));
  EXPECT_EQ(out, "{}");
  // The first four escapes lack a digit or hold one that is not hexadecimal. "%00" is well formed
  // but stands for a NUL, which is refused as well.
  for (const char* bad : {"%", "%2", "%zz", "a%0", "%00"}) {
    EXPECT_FALSE(PercentDecode(bad, &out)) << bad;
  }
}

TEST(ServiceRules, RouteMatching) {
  RouteMatch m;
  Reply error;
  // The path is split into segments before decoding, so "rv%2F1" stays one segment and arrives as
  // the single parameter "rv/1". Decoding first would add a segment and lose the route.
  ASSERT_TRUE(MatchRoute("GET", "/api/v1/reviews/rv%2F1/items", &m, &error));
  EXPECT_STREQ(m.route->operation, "getReviewItems");
  EXPECT_EQ(m.params, std::vector<std::string>{"rv/1"});

  // The empty pair inside "&&" does not spoil the match, and "item=" is kept as a key with an
  // empty value, so at() finds it.
  ASSERT_TRUE(
      MatchRoute("GET", "/api/v1/files/content?file=up%2Fa.html&version=2&&item=", &m, &error));
  EXPECT_STREQ(m.route->operation, "getFileContent");
  EXPECT_EQ(m.query.at("file"), "up/a.html");
  EXPECT_EQ(m.query.at("version"), "2");
  EXPECT_EQ(m.query.at("item"), "");

  ASSERT_TRUE(MatchRoute("PATCH", "/api/v1/review-items/ri-1", &m, &error));
  EXPECT_STREQ(m.route->operation, "updateReviewItem");

  struct Miss {
    const char* method;
    const char* target;
    unsigned status;
    const char* code;
  };
  // A path that fits no route gives 404, a path known only under other methods gives 405, and a
  // broken escape in a segment gives 400.
  const Miss misses[] = {
      {"GET", "/api/v1/reviews//items", 404, "no_route"},  // an empty id is no id
      {"GET", "/api/v1/reviews/x/items/", 404, "no_route"},
      {"GET", "/api/v2/users/me", 404, "no_route"},
      {"GET", "", 404, "no_route"},
      {"GET", "*", 404, "no_route"},
      {"DELETE", "/api/v1/review-items/ri-1", 405, "method_not_allowed"},
      {"GET", "/api/v1/session", 405, "method_not_allowed"},
      {"GET", "/api/v1/reviews/%zz/items", 400, "bad_request"},
  };
  for (const Miss& miss : misses) {
    EXPECT_FALSE(MatchRoute(miss.method, miss.target, &m, &error)) << miss.target;
    EXPECT_EQ(error.status, miss.status) << miss.target;
    EXPECT_EQ(error.body.at("error").as_string(), miss.code) << miss.target;
  }
}

}  // namespace
}  // namespace service
}  // namespace vz
