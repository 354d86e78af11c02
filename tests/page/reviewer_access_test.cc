// The reviewer page's rules over HTTP: each reviewer's credential acts as
// that reviewer only, on reviews sent to them only; the author's token is not
// a reviewer credential; writes from other sites are refused; documents are
// served sandboxed; credentials are never kept or logged in the clear.
#include <cpprest/http_client.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "local_service.h"
#include "platform/framework/json_parse.h"
#include "reviewer_credentials.h"

namespace vz {
namespace service {
namespace {

using web::json::value;

// The author's token. Some tests also present it to the page's calls, where it must be refused.
const std::string kToken = "author-token-7c21";

// Headers sit in a plain map, so lookup here is case-sensitive, and operator[] on a missing name
// yields an empty string.
struct Answer {
  unsigned status = 0;
  std::map<std::string, std::string> headers;
  std::string text;
  value body;
};

// Takes the credential out of a reviewer link: "...#key=abc&x=1" gives "abc", where 5 is the
// length of "#key=". Without "#key=" the result is empty, and without "&" it runs to the end.
std::string KeyOf(const std::string& url) {
  const std::size_t at = url.find("#key=");
  if (at == std::string::npos) return std::string();
  const std::size_t end = url.find('&', at);
  return url.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

class ReviewerAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceOptions options;
    options.token = kToken;
    options.data_file = ::testing::TempDir() + "page-access-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
    // Stored data outlives the service, so a file left by an earlier run must go before Start, or
    // its reviews and credentials could leak into this test.
    std::remove(options.data_file.c_str());
    data_file_ = options.data_file;
    // Links made by sending a review arrive through this callback; those made by
    // IssueReviewerLinks are taken from its return value in Keys().
    options.on_reviewer_links = [this](const std::vector<ReviewerLink>& links) {
      for (const ReviewerLink& link : links) sent_links_.push_back(link);
    };
    service_ = std::make_unique<LocalService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << error;
  }

  // Sends one request on a new client and blocks until the whole answer is in. Both get() calls
  // throw on a transport failure, so a returned status is one the service really gave.
  Answer Call(const std::string& method, const std::string& target,
              const std::optional<std::string>& key, const std::string& body = "",
              const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    web::http::client::http_client client(service_->base_url());
    web::http::http_request request(method);
    request.set_request_uri(target);
    // No key means no Authorization header at all, while an empty key still sends "Bearer " with
    // nothing after it. The tests use both as separate cases.
    if (key) request.headers().add("Authorization", "Bearer " + *key);
    bool typed = false;
    for (const auto& [n, v] : headers) {
      request.headers().add(n, v);
      typed = typed || n == "Content-Type";
    }
    // JSON is the default type. A Content-Type passed by the caller replaces it, which lets a test
    // post the same body as text/plain.
    if (!body.empty()) request.set_body(body, typed ? "" : "application/json");
    if (!body.empty() && typed) {
      // Set again once the body is in place, so that the caller's type is the one sent whatever
      // set_body did to the header.
      for (const auto& [n, v] : headers) {
        if (n == "Content-Type") request.headers().set_content_type(v);
      }
    }
    Answer answer;
    web::http::http_response response = client.request(request).get();
    answer.status = response.status_code();
    for (const auto& [n, v] : response.headers()) answer.headers[n] = v;
    // The argument true ignores the content type; without it, extract_string would throw on
    // answers whose type is not textual.
    answer.text = response.extract_string(true).get();
    // The parse result is dropped on purpose: pages, scripts and stylesheets are not JSON, and
    // tests of those read only text.
    if (!answer.text.empty()) fw::ParseJson(answer.text, &answer.body);
    return answer;
  }

  // A review of one item (plus a stylesheet in its upload) for the reviewers.
  std::pair<std::string, std::string> Seed(const std::string& prefix,
                                           std::vector<std::string> reviewers) {
    // The stylesheet shares the document's prefix, which places it in the same upload; the sandbox
    // test fetches it through the document's frame address.
    service_->SeedFile(prefix + "/css/a.css", "p{}", "text/css");
    SeedReview seed;
    seed.description = "Review of " + prefix;
    seed.reviewers = std::move(reviewers);
    seed.items.push_back(SeedItem{prefix + "/doc.html", "doc.html", "Doc", "<p>Hello world</p>"});
    Reply r = service_->SeedReviewWithItems(seed);
    EXPECT_EQ(r.status, 200u);
    // Returns the review's id first, then the id of its single item.
    return {r.body.at("review").at("id").as_string(),
            r.body.at("items").at(0).at("id").as_string()};
  }

  // Each call issues new credentials and ends the earlier ones, so seed first, call this once and
  // keep the result. A second call is how a test makes a credential stale.
  std::map<std::string, std::string> Keys() {
    std::map<std::string, std::string> keys;  // reviewer id -> credential
    for (const ReviewerLink& link : service_->IssueReviewerLinks()) {
      keys[link.reviewer_id] = KeyOf(link.url);
    }
    return keys;
  }

  // Offsets 0 to 5 cover the five letters of the quote "Hello", which opens the document that Seed
  // makes. The type is pasted in unescaped, so it must be a plain word.
  std::string Annotation(const std::string& type = "comment") {
    return R"({"type":")" + type +
           R"(","text":"t","quote":"Hello","bookmark":{"start_data":[1,0,0],"start_offset":0,)"
           R"("end_data":[1,0,0],"end_offset":5}})";
  }

  std::unique_ptr<LocalService> service_;
  std::vector<ReviewerLink> sent_links_;
  std::string data_file_;
};

TEST_F(ReviewerAccessTest, SendingAReviewMakesOneLinkPerReviewerThatActsAsThatReviewer) {
  // The upload comes first because the send refers to its file by subject_key "up/doc.html", the
  // upload's name joined with the file's path.
  Call("POST", "/api/v1/carts/c1/uploads", kToken,
       R"({"name":"up","content_type":"text/html","flag":true,)"
       R"("files":[{"path":"doc.html","content":"PHA+SGk8L3A+"}]})");
  Answer sent =
      Call("POST", "/api/v1/carts/c1/send", kToken,
           R"({"text":"Pass","reviewers":["u-2","u-3"],"items":[{"subject_type":"document",)"
           R"("subject_key":"up/doc.html","meta_data":{"local_path":"doc.html"}}]})");
  ASSERT_EQ(sent.status, 200u) << sent.text;
  ASSERT_EQ(sent_links_.size(), 2u);
  std::set<std::string> keys;
  for (const ReviewerLink& link : sent_links_) {
    EXPECT_EQ(link.review_id, sent.body.at("id").as_string());
    // rfind with position 0 can only match at the start, so this is a prefix test. The key sits in
    // the fragment, which a browser does not send to the server.
    EXPECT_EQ(link.url.rfind(service_->base_url() + "review/#key=", 0), 0u) << link.url;
    const std::string key = KeyOf(link.url);
    EXPECT_GE(key.size(), 40u);
    EXPECT_NE(key, kToken);
    keys.insert(key);
    Answer me = Call("GET", "/page/v1/me", key);
    ASSERT_EQ(me.status, 200u);
    EXPECT_EQ(me.body.at("user").at("id").as_string(), link.reviewer_id);
    // The item id comes from this reviewer's own "me" answer, so the step also proves that the
    // review listed there can be annotated with the same key.
    Answer added = Call("POST",
                        "/page/v1/review-items/" +
                            me.body.at("reviews").at(0).at("items").at(0).at("id").as_string() +
                            "/annotations",
                        key, Annotation());
    ASSERT_EQ(added.status, 201u) << added.text;
    EXPECT_EQ(added.body.at("created_by").at("id").as_string(), link.reviewer_id);
  }
  // The set drops duplicates, so two entries mean that the two reviewers got different keys.
  EXPECT_EQ(keys.size(), 2u);
  // Neither the data file nor the request log holds a credential.
  std::ifstream in(data_file_);
  std::stringstream saved;
  saved << in.rdbuf();
  for (const std::string& key : keys) {
    EXPECT_EQ(saved.str().find(key), std::string::npos);
    // The log covers the calls made above, which carried these keys in their Authorization header,
    // so a header stored unmasked would be found here.
    for (const RecordedRequest& r : service_->requests()) {
      for (const auto& [n, v] : r.headers) EXPECT_EQ(v.find(key), std::string::npos);
    }
  }
}

TEST_F(ReviewerAccessTest, AReviewerCannotReadOrWriteAnotherReviewersReview) {
  const auto [mine, my_item] = Seed("mine", {"u-2"});
  const auto [theirs, their_item] = Seed("theirs", {"u-3"});
  // Made directly on the service as u-3, so the comment case below aims at an annotation that
  // exists, and its 404 is about access and not about a wrong id.
  const std::string their_annotation =
      service_->AddAnnotation(their_item, "comment", "theirs", "", Bookmark{{1}, 0, {1}, 0}, "u-3")
          .id();
  std::map<std::string, std::string> keys = Keys();
  const std::string grace = keys.at("u-2");

  Answer me = Call("GET", "/page/v1/me", grace);
  ASSERT_EQ(me.status, 200u);
  ASSERT_EQ(me.body.at("reviews").size(), 1u);
  EXPECT_EQ(me.body.at("reviews").at(0).at("id").as_string(), mine);
  // Seed puts the prefix into the review's description and file key, so searching the raw text
  // catches a leak in any field, not just in the list of reviews.
  EXPECT_EQ(me.text.find("theirs"), std::string::npos);

  struct Case {
    const char* method;
    std::string target;
    std::string body;
  };
  // Four cases aim at things that exist in u-3's review and the last at an item id that is not
  // u-2's either. All must give the same 404, so the answer does not tell a foreign item from a
  // missing one.
  const Case cases[] = {
      {"POST", "/page/v1/review-items/" + their_item + "/annotations", Annotation()},
      {"POST", "/page/v1/review-items/" + their_item + "/view", "{}"},
      {"GET", "/page/v1/review-items/" + their_item + "/content", ""},
      {"POST", "/page/v1/annotations/" + their_annotation + "/comments", R"({"text":"hi"})"},
      {"POST", "/page/v1/review-items/ri-999/annotations", Annotation()},
  };
  for (const Case& c : cases) {
    Answer a = Call(c.method, c.target, grace, c.body);
    EXPECT_EQ(a.status, 404u) << c.target << " " << a.text;
  }
  // The single annotation is the one added directly for u-3, so none of the refused posts left
  // anything behind.
  EXPECT_EQ(service_->counts().annotations, 1u);
  EXPECT_EQ(service_->counts().comments, 0u);

  // Naming another reviewer in the body does not change who acts.
  Answer added =
      Call("POST", "/page/v1/review-items/" + my_item + "/annotations", grace,
           R"({"type":"comment","text":"t","reviewer_id":"u-3",)"
           R"("bookmark":{"start_data":[],"start_offset":0,"end_data":[],"end_offset":0}})");
  ASSERT_EQ(added.status, 201u);
  EXPECT_EQ(added.body.at("created_by").at("id").as_string(), "u-2");
}

TEST_F(ReviewerAccessTest, OnlyAReviewersCredentialOpensThePageCalls) {
  Seed("up", {"u-2"});
  const std::string grace = Keys().at("u-2");
  // In order: no header, the author's token, an unknown key, a real key with one character added,
  // and an empty key. The fourth shows that a matching prefix is not enough.
  const std::optional<std::string> refused[] = {std::nullopt, kToken, std::string("nope"),
                                                grace + "x", std::string()};
  for (const auto& key : refused) {
    EXPECT_EQ(Call("GET", "/page/v1/me", key).status, 401u) << key.value_or("(none)");
  }
  // The author's routes do not take a reviewer's credential either.
  EXPECT_EQ(Call("GET", "/api/v1/users/me", grace).status, 401u);
  // Shows that the key still works on the page's calls, so the 401 just before comes from the
  // route and not from a dead key.
  EXPECT_EQ(Call("GET", "/page/v1/me", grace).status, 200u);
  // Issuing the links afresh ends the old ones.
  const std::string fresh = Keys().at("u-2");
  EXPECT_EQ(Call("GET", "/page/v1/me", grace).status, 401u);
  EXPECT_EQ(Call("GET", "/page/v1/me", fresh).status, 200u);
}

TEST_F(ReviewerAccessTest, CredentialsOutliveARestartAndOnlyTheirDigestIsStored) {
  Seed("up", {"u-2"});
  const std::string grace = Keys().at("u-2");
  service_->Stop();
  std::string error;
  ASSERT_TRUE(service_->Start(&error)) << error;
  EXPECT_EQ(Call("GET", "/page/v1/me", grace).status, 200u);
  // Stopped before the file is read, so the service cannot be writing it at the same time.
  service_->Stop();
  std::ifstream in(data_file_, std::ios::binary);
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(stored.str().find(grace), std::string::npos);
  // Finding the digest proves that the credential's record is in this file; otherwise an empty or
  // wrong file would satisfy the check before it.
  EXPECT_NE(stored.str().find(Sha256Hex(grace)), std::string::npos);
}

TEST_F(ReviewerAccessTest, WritesFromOtherSitesAreRefused) {
  const auto [review, item] = Seed("up", {"u-2"});
  const std::string grace = Keys().at("u-2");
  const std::string target = "/page/v1/review-items/" + item + "/annotations";
  // Each entry changes one header of an otherwise acceptable request. Browsers send the origin
  // "null" from sandboxed frames, and the last two content types are ones a plain HTML form can
  // post to another site without a preflight.
  const std::vector<std::pair<std::string, std::string>> refused[] = {
      {{"Origin", "http://evil.example"}},
      {{"Origin", "null"}},
      {{"Sec-Fetch-Site", "cross-site"}},
      {{"Content-Type", "text/plain"}},
      {{"Content-Type", "application/x-www-form-urlencoded"}},
  };
  for (const auto& headers : refused) {
    // The credential is valid throughout, so the 403 comes from the header check; a bad key would
    // give 401.
    Answer a = Call("POST", target, grace, Annotation(), headers);
    EXPECT_EQ(a.status, 403u) << headers[0].first << ": " << headers[0].second;
  }
  EXPECT_EQ(service_->counts().annotations, 0u);
  // The page's own request: same origin.
  const std::string origin = service_->base_url().substr(0, service_->base_url().size() - 1);
  Answer ok = Call("POST", target, grace, Annotation(),
                   {{"Origin", origin}, {"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(ok.status, 201u) << ok.text;
}

TEST_F(ReviewerAccessTest, DocumentsAreServedSandboxedAndOnlyFromTheirUpload) {
  const auto [review, item] = Seed("up", {"u-2"});
  // A second upload for the same reviewer. Its refusal below therefore depends on the frame token
  // being bound to one upload, not on what the reviewer may see.
  Seed("other", {"u-2"});
  const std::string grace = Keys().at("u-2");
  Answer view = Call("POST", "/page/v1/review-items/" + item + "/view", grace, "{}");
  ASSERT_EQ(view.status, 200u);
  const std::string url = view.body.at("url").as_string();
  ASSERT_EQ(url.rfind("/frame/", 0), 0u);

  // No credential is sent: the token in the path is what grants access to the document and its
  // stylesheet.
  Answer doc = Call("GET", url, std::nullopt);
  ASSERT_EQ(doc.status, 200u);
  // A missing header would read as an empty string and pass the allow-same-origin check below; the
  // three searches before that check rule this out.
  const std::string policy = doc.headers["Content-Security-Policy"];
  EXPECT_NE(policy.find("sandbox allow-scripts"), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'nonce-"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'none'"), std::string::npos) << policy;
  // Together with allow-scripts, allow-same-origin would let a document run in the service's own
  // origin and undo its sandbox.
  EXPECT_EQ(policy.find("allow-same-origin"), std::string::npos) << policy;
  // The uploaded text must come first and unchanged; the frame script is looked for separately,
  // since it is added to the document.
  EXPECT_EQ(doc.text.rfind("<p>Hello world</p>", 0), 0u);
  EXPECT_NE(doc.text.find("/review/frame.js"), std::string::npos);
  EXPECT_EQ(doc.headers["X-Content-Type-Options"], "nosniff");

  // Cuts the file name off, "/frame/T1/up/doc.html" to "/frame/T1/up", so the stylesheet is
  // requested as a relative link in the document would be.
  const std::string base = url.substr(0, url.rfind("/doc.html"));
  Answer css = Call("GET", base + "/css/a.css", std::nullopt);
  EXPECT_EQ(css.status, 200u);
  EXPECT_EQ(css.text, "p{}");
  EXPECT_NE(css.headers["Content-Security-Policy"].find("script-src 'none'; sandbox"),
            std::string::npos);
  // 7 is the length of "/frame/". In "/frame/T1/up/doc.html" the next slash is at 9, so 9 - 7 = 2
  // characters are taken: "T1".
  const std::string token = url.substr(7, url.find('/', 7) - 7);
  // The first three use a valid token with a path outside its upload or not in it; "%2E%2E" is
  // ".." in percent-encoding. The last has a good path but an unknown token.
  const std::string refused[] = {
      "/frame/" + token + "/other/doc.html",   // another upload
      "/frame/" + token + "/up/missing.html",  // not uploaded
      "/frame/" + token + "/up/%2E%2E/other/doc.html",
      "/frame/not-a-token/up/doc.html",
  };
  for (const std::string& target : refused) {
    EXPECT_EQ(Call("GET", target, std::nullopt).status, 404u) << target;
  }
}

TEST_F(ReviewerAccessTest, ThePageIsServedFromTheBinaryWithItsPolicy) {
  // These load without a credential, as they must: the key is in the link's fragment, so the
  // server cannot see it when the page is first requested.
  for (const char* target :
       {"/review/", "/review/page.js", "/review/page.css", "/review/frame.js"}) {
    Answer a = Call("GET", target, std::nullopt);
    ASSERT_EQ(a.status, 200u) << target;
    EXPECT_FALSE(a.text.empty());
    EXPECT_NE(a.headers["Content-Security-Policy"].find("default-src 'none'"), std::string::npos);
    // Keeps browsers from showing the page inside another site's frame.
    EXPECT_NE(a.headers["Content-Security-Policy"].find("frame-ancestors 'none'"),
              std::string::npos);
  }
  EXPECT_NE(Call("GET", "/review/", std::nullopt).headers["Content-Type"].find("text/html"),
            std::string::npos);
  EXPECT_EQ(Call("GET", "/review/nothing.js", std::nullopt).status, 404u);
  // The author's route answers a bad credential with 401, so a 404 shows that the path did not
  // climb out of /review/ to reach it.
  EXPECT_EQ(Call("GET", "/review/../api/v1/users/me", std::nullopt).status, 404u);
}

}  // namespace
}  // namespace service
}  // namespace vz
