// The local service over loopback: every route as documented, errors,
// authentication, idempotent replies, the fault switches and concurrency.
#include <cpprest/asyncrt_utils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <set>
#include <thread>

#include "protocol_keys.h"
#include "service_fixture.h"

namespace vz {
namespace service {
namespace testing {
namespace {

using web::json::value;

// Drives a running service through its author, reviewer and control routes and checks both the
// replies and what was stored. The helpers build request bodies and targets; the tests send them
// with the fixture's calls and then look at the service directly, through its counts, annotations
// and request log, to prove that a refused or failed request changed nothing. Tests that need data
// seed a review first and pass its ids on to later steps. Faults are set after seeding, since
// their counters run over the protocol requests that follow.
std::string B64(const std::string& bytes) {
  return utility::conversions::to_base64(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}
std::string FromB64(const std::string& text) {
  auto raw = utility::conversions::from_base64(text);
  return std::string(raw.begin(), raw.end());
}
std::string Enc(const std::string& s) { return web::uri::encode_data_string(s); }
// Takes a copy, so the caller's id is unchanged. The cast to unsigned char matters because toupper
// is undefined for negative char values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
// A documented path with every {placeholder} replaced by "x".
std::string Concrete(const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '{') {
      // Moves to the closing brace, which the loop's own increment then steps over: "/a/{id}/b"
      // becomes "/a/x/b". Braces in the path must come in pairs.
      i = path.find('}', i);
      out += "x";
    } else {
      out += path[i];
    }
  }
  return out;
}

// Each pair is a relative path and its raw content. The content is sent as base64, so callers pass
// plain text and compare plain text after FromB64.
value UploadBody(const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& files) {
  value body = value::object();
  body["name"] = value::string(name);
  body["content_type"] = value::string("text/html");
  body["flag"] = value::boolean(true);
  value list = value::array();
  for (std::size_t i = 0; i < files.size(); ++i) {
    value f = value::object();
    f["path"] = value::string(files[i].first);
    f["content"] = value::string(B64(files[i].second));
    // Assigning one past the end grows the JSON array, so the entries keep the order of the
    // argument.
    list[i] = f;
  }
  body["files"] = list;
  return body;
}

value CommentBody(const std::string& text) {
  value v = value::object();
  v["text"] = value::string(text);
  return v;
}

// Every comment and annotation the service hands out carries dirty == false.
void ExpectCleanItem(const value& item) {
  // A fatal failure leaves only this helper, which is enough to stop the loop from reading a
  // member that is not an array.
  ASSERT_TRUE(item.at("annotations").is_array());
  for (const value& a : item.at("annotations").as_array()) {
    EXPECT_EQ(a.at("dirty"), value::boolean(false));
    EXPECT_EQ(a.at("review_item_id"), item.at("id"));
    ASSERT_TRUE(a.at("comments").is_array());
    for (const value& c : a.at("comments").as_array()) {
      EXPECT_EQ(c.at("dirty"), value::boolean(false));
    }
  }
}

// One long scenario on purpose: each stage uses ids or versions produced by the stage before, so
// the steps cannot be reordered. Fatal assertions guard the replies whose members are read next.
TEST_F(ServiceTest, AuthorRoutesFromUploadToNewVersion) {
  // Upload two files of a new review.
  HttpResult up =
      Send("POST", "/api/v1/carts/cart-1/uploads",
           UploadBody("review_upload_x", {{"ch/a.html", "<html>A1</html>"}, {"css/s.css", "p{}"}}));
  ASSERT_EQ(up.status, 201u) << up.text;
  // Keys are the upload name joined to the file path, and versions are strings. The first upload
  // of "ch/a.html" under "review_upload_x" is therefore "review_upload_x/ch/a.html" at "1".
  EXPECT_EQ(up.body.at("keys"), Json(R"({"review_upload_x/ch/a.html":"1",
                                         "review_upload_x/css/s.css":"1"})"));

  HttpResult cart = Get("/api/v1/carts/cart-1");
  ASSERT_EQ(cart.status, 200u);
  EXPECT_EQ(cart.body.at("id").as_string(), "cart-1");
  // Uploading stores files but puts no items in the cart; the items are named in the send request.
  EXPECT_EQ(cart.body.at("items").size(), 0u);

  HttpResult reviewers = Get("/api/v1/reviewers");
  ASSERT_EQ(reviewers.status, 200u);
  ASSERT_EQ(reviewers.body.size(), 2u);
  EXPECT_EQ(reviewers.body.at(0).at("id").as_string(), "u-2");
  EXPECT_EQ(reviewers.body.at(0).at("email").as_string(), "grace@example.org");

  value sent = Json(R"({"text":"Chapter A","reviewers":["u-2"],"text1":"t1","text2":"","text3":"",
    "project_path":"C:\\P\\","created_time":"2026-03-01T09:05:07.000Z",
    "items":[{"subject_type":"document","subject_key":"review_upload_x/ch/a.html","count":"1",
              "text1":"","text2":"","text3":"","text4":"",
              "meta_data":{"text":"","local_path":"C:/P/ch/a.html","file_label":"A"},"list":[]}]})");
  HttpResult review = Send("POST", "/api/v1/carts/cart-1/send", sent);
  ASSERT_EQ(review.status, 200u) << review.text;
  const std::string review_id = review.body.at("id").as_string();
  EXPECT_EQ(review.body.at("description").as_string(), "Chapter A");
  EXPECT_EQ(review.body.at("completed"), value::boolean(false));
  EXPECT_EQ(review.body.at("meta_data").at("project_path").as_string(), "C:\\P\\");
  EXPECT_EQ(review.body.at("created_time").as_string(), "2026-03-01T09:05:07.000Z");
  EXPECT_EQ(review.body.at("reviewers"), Json(R"(["u-2"])"));
  EXPECT_EQ(Get("/api/v1/carts/cart-1").body.at("items").size(), 0u);

  HttpResult org = Get("/api/v1/orgs/default");
  ASSERT_EQ(org.status, 200u);
  // The organisation id comes from the reply for "default", so the listing is asked for under the
  // real id and not the alias.
  HttpResult reviews = Get("/api/v1/orgs/" + Enc(org.body.at("id").as_string()) + "/reviews/sent");
  ASSERT_EQ(reviews.status, 200u);
  ASSERT_EQ(reviews.body.size(), 1u);
  // The listing must give the same review object as the send reply, member for member.
  EXPECT_EQ(reviews.body.at(0), review.body);

  HttpResult items = Get("/api/v1/reviews/" + Enc(review_id) + "/items");
  ASSERT_EQ(items.status, 200u);
  ASSERT_EQ(items.body.size(), 1u);
  const value item = items.body.at(0);
  const std::string item_id = item.at("id").as_string();
  EXPECT_EQ(item.at("review_id").as_string(), review_id);
  EXPECT_EQ(item.at("subject_id").as_string(), "review_upload_x/ch/a.html");
  // The item shows the text of the whole review, not its own file_label "A".
  EXPECT_EQ(item.at("description").as_string(), "Chapter A");
  EXPECT_EQ(item.at("data").at("local_path").as_string(), "C:/P/ch/a.html");
  EXPECT_EQ(item.at("data").at("version").as_string(), "1");
  EXPECT_EQ(item.at("annotations").size(), 0u);

  // A reviewer annotates and replies over the reviewer routes.
  HttpResult ann = Send("POST", "/reviewer/v1/review-items/" + Enc(item_id) + "/annotations",
                        Json(R"({"type":"replace","text":"colour","quote":"color",
                                 "bookmark":{"start_data":[0,3,1],"start_offset":4,
                                             "end_data":[0,3,1],"end_offset":9},
                                 "reviewer_id":"u-3"})"));
  ASSERT_EQ(ann.status, 201u) << ann.text;
  const std::string ann_id = ann.body.at("id").as_string();
  EXPECT_EQ(ann.body.at("data").at("quote").as_string(), "color");
  // The reviewer_id in the request decides who is recorded as the creator: "u-3" comes back as
  // Alan.
  EXPECT_EQ(ann.body.at("created_by").at("first_name").as_string(), "Alan");
  HttpResult reply = Send("POST", "/reviewer/v1/annotations/" + Enc(ann_id) + "/comments",
                          CommentBody("Please check"));
  ASSERT_EQ(reply.status, 201u);

  // The author answers, resolves and moves the annotation.
  HttpResult mine =
      Send("POST", "/api/v1/annotations/" + Enc(ann_id) + "/comments", CommentBody("Done"));
  // The author's route answers a new comment with 200, while the reviewer's route above answers
  // 201. Callers must not expect one status for both.
  ASSERT_EQ(mine.status, 200u) << mine.text;
  EXPECT_EQ(mine.body.at("text").as_string(), "Done");
  EXPECT_EQ(mine.body.at("dirty"), value::boolean(false));
  // The author's request names no user; the comment is credited to u-1, the same id the session
  // route reports further down.
  EXPECT_EQ(mine.body.at("created_by").at("id").as_string(), "u-1");
  HttpResult resolved = Send("POST", "/api/v1/annotations/" + Enc(ann_id) + "/resolve");
  ASSERT_EQ(resolved.status, 200u);
  EXPECT_EQ(resolved.body.at("resolved"), value::boolean(true));
  HttpResult moved = Send("PUT", "/api/v1/annotations/" + Enc(ann_id) + "/bookmark",
                          Json(R"({"bookmark":{"start_data":[0,4],"start_offset":1,
                                               "end_data":[0,4],"end_offset":7}})"));
  ASSERT_EQ(moved.status, 200u) << moved.text;
  EXPECT_EQ(moved.body.at("data").at("bookmark"),
            Json(R"({"start_data":[0,4],"start_offset":1,"end_data":[0,4],"end_offset":7})"));
  // Moving replaces the whole bookmark but leaves the quoted text as it was.
  EXPECT_EQ(moved.body.at("data").at("quote").as_string(), "color");

  HttpResult fetched = Get("/api/v1/review-items/" + Enc(item_id));
  ASSERT_EQ(fetched.status, 200u);
  ASSERT_EQ(fetched.body.at("annotations").size(), 1u);
  // The two are the reviewer's "Please check" and the author's "Done". The annotation's own text,
  // "colour", is not counted as a comment.
  EXPECT_EQ(fetched.body.at("annotations").at(0).at("comments").size(), 2u);
  ExpectCleanItem(fetched.body);

  // A new version: check out, check in, ask for it, point the item at it.
  value co = Json(R"({"name":"review_upload_x","content_type":"text/html","flag":true,
                      "message":"","files":["ch/a.html"]})");
  // The checkout has to come first, because a check-in without one is refused with 409.
  ASSERT_EQ(Send("POST", "/api/v1/review-items/" + Enc(item_id) + "/checkout", co).status, 200u);
  EXPECT_TRUE(service_->checked_out(item_id));
  value ci = UploadBody("review_upload_x", {{"ch/a.html", "<html>A2</html>"}});
  ci["message"] = value::string("Content Updated");
  HttpResult in = Send("POST", "/api/v1/review-items/" + Enc(item_id) + "/checkin", ci);
  ASSERT_EQ(in.status, 200u) << in.text;
  // The check-in stores a further version under the same key, so "1" is followed by "2", and it
  // also ends the checkout.
  EXPECT_EQ(in.body.at("keys"), Json(R"({"review_upload_x/ch/a.html":"2"})"));
  EXPECT_FALSE(service_->checked_out(item_id));

  const std::string file = Enc("review_upload_x/ch/a.html");
  HttpResult latest = Get("/api/v1/files/latest?file=" + file + "&item=" + Enc(item_id));
  ASSERT_EQ(latest.status, 200u) << latest.text;
  EXPECT_EQ(latest.body.at("version").as_string(), "2");
  // A version written with a zero fraction is accepted: "2.000000" selects version 2. A true
  // fraction such as 1.5 is a bad request.
  HttpResult v2 =
      Get("/api/v1/files/content?file=" + file + "&version=2.000000&item=" + Enc(item_id));
  ASSERT_EQ(v2.status, 200u) << v2.text;
  EXPECT_EQ(FromB64(v2.body.at("content").as_string()), "<html>A2</html>");
  // The earlier version stays readable after the check-in, and the item parameter may be left out.
  HttpResult v1 = Get("/api/v1/files/content?file=" + file + "&version=1");
  ASSERT_EQ(v1.status, 200u);
  EXPECT_EQ(FromB64(v1.body.at("content").as_string()), "<html>A1</html>");

  HttpResult patched = Send("PATCH", "/api/v1/review-items/" + Enc(item_id),
                            Json(R"({"version":"2","local_path":"C:/P/ch/b.html"})"));
  ASSERT_EQ(patched.status, 200u) << patched.text;
  EXPECT_EQ(patched.body.at("data").at("version").as_string(), "2");
  EXPECT_EQ(patched.body.at("data").at("local_path").as_string(), "C:/P/ch/b.html");
  // Empty members leave the values alone.
  patched = Send("PATCH", "/api/v1/review-items/" + Enc(item_id),
                 Json(R"({"version":"","local_path":""})"));
  EXPECT_EQ(patched.body.at("data").at("local_path").as_string(), "C:/P/ch/b.html");

  // Who is signed in.
  HttpResult me = Get("/api/v1/users/me");
  ASSERT_EQ(me.status, 200u);
  EXPECT_EQ(me.body.at("first_name").as_string(), "Ada");
  HttpResult session = Send("POST", "/api/v1/session");
  ASSERT_EQ(session.status, 200u);
  EXPECT_EQ(session.body.at("id").as_string(), "u-1");

  HttpResult state = Get("/control/v1/state");
  ASSERT_EQ(state.status, 200u);
  // The totals match the scenario: one annotation with two comments, the moves and resolves having
  // added none.
  EXPECT_EQ(state.body.at("annotations").as_integer(), 1);
  EXPECT_EQ(state.body.at("comments").as_integer(), 2);
}

// An id or version that is well formed but not stored gives 404. Malformed values are a different
// matter and give 400 in the next test.
TEST_F(ServiceTest, UnknownIdsAnswerNotFound) {
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  const std::string file = Enc("up/doc.html");
  struct Case {
    const char* method;
    std::string target;
    std::optional<value> body;
  };
  // Where a case needs a body, it is a valid one, so the unknown id is the reason for the refusal.
  // Cases with a known item or file vary just one thing: version 7 on the seeded item, or version
  // 2 of a file that has only version 1.
  const std::vector<Case> cases = {
      {"GET", "/api/v1/orgs/org-9/reviews/sent", std::nullopt},
      {"GET", "/api/v1/reviews/rv-404/items", std::nullopt},
      {"GET", "/api/v1/review-items/ri-404", std::nullopt},
      {"POST", "/api/v1/review-items/ri-404/checkout", std::nullopt},
      {"POST", "/api/v1/review-items/ri-404/checkin", UploadBody("up", {{"doc.html", "x"}})},
      {"GET", "/api/v1/files/latest?file=" + Enc("up/none.html"), std::nullopt},
      {"GET", "/api/v1/files/latest?file=" + file + "&item=ri-404", std::nullopt},
      {"GET", "/api/v1/files/content?file=" + file + "&version=2", std::nullopt},
      {"GET", "/api/v1/files/content?file=" + Enc("up/none.html") + "&version=1", std::nullopt},
      {"PATCH", "/api/v1/review-items/ri-404", Json(R"({"local_path":"x"})")},
      {"PATCH", "/api/v1/review-items/" + Enc(item_id), Json(R"({"version":"7"})")},
      {"POST", "/api/v1/annotations/an-404/comments", CommentBody("x")},
      {"POST", "/api/v1/annotations/an-404/resolve", std::nullopt},
      {"PUT", "/api/v1/annotations/an-404/bookmark",
       Json(R"({"bookmark":{"start_data":[],"start_offset":0,"end_data":[],"end_offset":0}})")},
      {"POST", "/reviewer/v1/review-items/ri-404/annotations",
       Json(R"({"type":"comment","text":"x","bookmark":{"start_data":[],"start_offset":0,
                "end_data":[],"end_offset":0}})")},
      {"POST", "/reviewer/v1/annotations/an-404/comments", CommentBody("x")},
      {"POST", "/reviewer/v1/reviews/rv-404/complete", std::nullopt},
      // An id differing only in letter case is another id.
      {"GET", "/api/v1/review-items/" + Enc(Upper(item_id)), std::nullopt},
  };
  // Taken after seeding, so the comparison below is between stores that hold data. Equal counts
  // show that a POST or PUT to an unknown id created nothing on the side.
  const Counts before = service_->counts();
  for (const Case& c : cases) {
    HttpResult r = Send(c.method, c.target, c.body);
    EXPECT_EQ(r.status, 404u) << c.method << " " << c.target << " " << r.text;
    EXPECT_EQ(r.error(), "not_found") << c.target;
  }
  const Counts after = service_->counts();
  EXPECT_EQ(after.annotations, before.annotations);
  EXPECT_EQ(after.comments, before.comments);
  EXPECT_EQ(after.files, before.files);
  EXPECT_FALSE(ann.empty());
}

TEST_F(ServiceTest, MalformedRequestsAnswerBadRequestAndStoreNothing) {
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  const std::string file = Enc("up/doc.html");
  // A valid bookmark shared by the annotation cases, so that each of them fails for its type,
  // text, quote or reviewer and not for its position.
  const std::string bm =
      R"("bookmark":{"start_data":[0],"start_offset":0,"end_data":[0],"end_offset":1})";
  struct Case {
    const char* method;
    std::string target;
    std::string body;  // raw JSON text (may be malformed)
  };
  // Each entry breaks one rule. Upload paths must be relative, use forward slashes, and have no
  // "..", drive prefix or empty segment. The upload with "ok.html" and "../x" shows that one bad
  // path refuses the whole request, the good file included. The offset 4294967296 is 2 to the
  // power 32, one more than 32 unsigned bits can hold. Version 0 is malformed, since versions
  // start at 1, whereas a well-formed version that is not stored gives 404.
  const std::vector<Case> cases = {
      {"POST", "/api/v1/carts/c/uploads", "{not json"},
      {"POST", "/api/v1/carts/c/uploads", R"({"files":[]})"},  // no name
      {"POST", "/api/v1/carts/c/uploads", R"({"name":"a/b","files":[]})"},
      {"POST", "/api/v1/carts/c/uploads",
       R"({"name":"up","files":[{"path":"ok.html","content":"PGE+"},{"path":"../x","content":""}]})"},
      {"POST", "/api/v1/carts/c/uploads",
       R"({"name":"up","files":[{"path":"/etc/x","content":""}]})"},
      {"POST", "/api/v1/carts/c/uploads",
       R"({"name":"up","files":[{"path":"a\\b","content":""}]})"},
      {"POST", "/api/v1/carts/c/uploads", R"({"name":"up","files":[{"path":"C:x","content":""}]})"},
      {"POST", "/api/v1/carts/c/uploads",
       R"({"name":"up","files":[{"path":"a//b","content":""}]})"},
      {"POST", "/api/v1/carts/c/uploads",
       R"({"name":"up","files":[{"path":"a.html","content":"***"}]})"},
      {"POST", "/api/v1/carts/c/send", R"({"items":[]})"},
      {"POST", "/api/v1/carts/c/send", R"({"items":[{"subject_key":"up/missing.html"}]})"},
      {"POST", "/api/v1/carts/c/send",
       R"({"reviewers":["u-99"],"items":[{"subject_key":"up/doc.html"}]})"},
      {"POST", "/api/v1/carts/c/send", R"({"text":5,"items":[{"subject_key":"up/doc.html"}]})"},
      {"GET", "/api/v1/files/latest", ""},
      {"GET", "/api/v1/files/content?file=" + file, ""},
      {"GET", "/api/v1/files/content?file=" + file + "&version=1.5", ""},
      {"GET", "/api/v1/files/content?file=" + file + "&version=0", ""},
      {"GET", "/api/v1/files/content?file=" + file + "&version=abc", ""},
      {"GET", "/api/v1/files/content?file=%zz&version=1", ""},
      {"PATCH", "/api/v1/review-items/" + Enc(item_id), R"({"version":"x1"})"},
      {"PATCH", "/api/v1/review-items/" + Enc(item_id), R"({"local_path":3})"},
      {"POST", "/api/v1/annotations/" + Enc(ann) + "/comments", R"({"text":3})"},
      {"POST", "/api/v1/annotations/" + Enc(ann) + "/comments", R"({})"},
      {"PUT", "/api/v1/annotations/" + Enc(ann) + "/bookmark",
       R"({"bookmark":{"start_data":[0]}})"},
      {"PUT", "/api/v1/annotations/" + Enc(ann) + "/bookmark",
       R"({"bookmark":{"start_data":["a"],"start_offset":0,"end_data":[0],"end_offset":1}})"},
      {"PUT", "/api/v1/annotations/" + Enc(ann) + "/bookmark",
       R"({"bookmark":{"start_data":[0],"start_offset":4294967296,"end_data":[0],"end_offset":1}})"},
      {"POST", "/reviewer/v1/review-items/" + Enc(item_id) + "/annotations",
       "{\"type\":\"scribble\"," + bm + "}"},
      {"POST", "/reviewer/v1/review-items/" + Enc(item_id) + "/annotations",
       R"({"type":"comment"})"},
      {"POST", "/reviewer/v1/review-items/" + Enc(item_id) + "/annotations",
       "{\"type\":\"comment\",\"text\":\"x\",\"reviewer_id\":\"u-1\"," + bm +
           "}"},  // the author is no reviewer
      {"POST", "/reviewer/v1/review-items/" + Enc(item_id) + "/annotations",
       "{\"type\":\"comment\",\"text\":\"\"," + bm + "}"},  // an annotation needs a text
      {"POST", "/reviewer/v1/review-items/" + Enc(item_id) + "/annotations",
       "{\"type\":\"remove\",\"quote\":\"\"," + bm + "}"},  // nor a removal of nothing
      {"PUT", "/control/v1/faults", R"({"fail_status":42})"},
  };
  const Counts before = service_->counts();
  for (const Case& c : cases) {
    // Send takes a parsed JSON value and so could not carry text such as "{not json"; the request
    // is built by hand to send the raw characters.
    web::http::client::http_client client(service_->base_url());
    web::http::http_request request(c.method);
    request.set_request_uri(c.target);
    request.headers().add("Authorization", "Bearer " + kToken);
    // An empty string means that no body is sent, as in the GET cases. The content type is named
    // because a plain string body would otherwise go out as text.
    if (!c.body.empty()) request.set_body(c.body, "application/json");
    web::http::http_response response = client.request(request).get();
    EXPECT_EQ(response.status_code(), 400) << c.method << " " << c.target << " " << c.body;
    // Nothing catches here: a dropped connection or a reply that is not JSON throws and fails the
    // test instead of passing as a refusal.
    EXPECT_EQ(response.extract_json(true).get().at("error").as_string(), "bad_request");
  }
  const Counts after = service_->counts();
  // The files count also covers the mixed upload: "ok.html" comes before the bad path and must
  // still not be stored.
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.reviews, before.reviews);
  EXPECT_EQ(after.annotations, before.annotations);
  EXPECT_EQ(after.comments, before.comments);
}

// These requests are well formed and name known ids; it is the state of the item or review that
// forbids them, hence 409 and not 400 or 404.
TEST_F(ServiceTest, StateConflictsAnswer409) {
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  // A check-in without a checkout.
  HttpResult r = Send("POST", "/api/v1/review-items/" + Enc(item_id) + "/checkin",
                      UploadBody("up", {{"doc.html", "v2"}}));
  EXPECT_EQ(r.status, 409u);
  // The refused check-in left the single seeded version in place.
  EXPECT_EQ(service_->version_count("up/doc.html"), 1u);

  // A completed review takes no reviewer annotations, replies or checkouts.
  ASSERT_EQ(Send("POST", "/reviewer/v1/reviews/" + Enc(review_id) + "/complete").status, 200u);
  EXPECT_EQ(service_->review(review_id).at("completed"), value::boolean(true));
  // The empty bookmark does not matter here, as the completed review decides the answer.
  EXPECT_EQ(service_->AddAnnotation(item_id, "insert", "x", "", Bookmark{}).status, 409u);
  EXPECT_EQ(service_->AddReply(ann, "late").status, 409u);
  EXPECT_EQ(Send("POST", "/api/v1/review-items/" + Enc(item_id) + "/checkout").status, 409u);
  // Completed reviews are still listed.
  EXPECT_EQ(Get("/api/v1/orgs/org-1/reviews/sent").body.size(), 1u);
}

TEST_F(ServiceTest, ReviewerAddsEveryKindWithBookmarkAndQuote) {
  auto [review_id, item_id] = SeedOneItem();
  // Text and quote are built from the kind, so "t-insert" can only belong to the insert annotation
  // and a mix-up between kinds would show.
  for (const char* kind : {"comment", "insert", "remove", "replace"}) {
    Reply r =
        service_->AddAnnotation(item_id, kind, std::string("t-") + kind, std::string("q-") + kind,
                                Bookmark{{1, 2, 3}, 4, {1, 2}, 0}, "u-2");
    ASSERT_EQ(r.status, 201u) << kind << " " << r.body.serialize();
    EXPECT_EQ(r.body.at("type").as_string(), kind);
    EXPECT_EQ(r.body.at("data").at("quote").as_string(), std::string("q-") + kind);
    // The two paths have different lengths and the end offset is 0, so swapped ends, a cut path or
    // a zero treated as missing would all fail this comparison.
    EXPECT_EQ(r.body.at("data").at("bookmark"),
              Json(R"({"start_data":[1,2,3],"start_offset":4,"end_data":[1,2],"end_offset":0})"));
    EXPECT_EQ(r.body.at("created_by").at("id").as_string(), "u-2");
    EXPECT_EQ(r.body.at("resolved"), value::boolean(false));
  }
  const value item = service_->review_item(item_id);
  ASSERT_EQ(item.at("annotations").size(), 4u);
  ExpectCleanItem(item);
  EXPECT_EQ(service_->AddReply(item.at("annotations").at(2).at("id").as_string(), "why").status,
            201u);
  // Four annotations and one reply give a count of 1: annotations are not counted as comments.
  EXPECT_EQ(service_->counts().comments, 1u);
}

TEST_F(ServiceTest, EveryRouteRefusesMissingOrWrongTokens) {
  struct Auth {
    const char* label;
    std::optional<std::string> header;  // nullopt: no header at all
  };
  // The near misses matter most: the token less its last character and the token plus one
  // character fail only if the whole value is compared, length included. The bare token shows that
  // the scheme is required too.
  const Auth refused[] = {
      {"no header", std::nullopt},
      {"wrong token", "Bearer not-the-token"},
      {"token prefix", "Bearer " + kToken.substr(0, kToken.size() - 1)},
      {"token with suffix", "Bearer " + kToken + "x"},
      {"other scheme", "Basic " + kToken},
      {"bare token", kToken},
      {"empty bearer", "Bearer "},
  };
  auto [review_id, item_id] = SeedOneItem();
  const Counts before = service_->counts();
  // Walks the service's own route table, so a route added to that table is tested here without a
  // new case.
  for (const RouteEntry& route : Routes()) {
    // The "x" put in for each id matches nothing seeded, yet the answer has to be 401 and not 404:
    // the token is checked before the lookup.
    const std::string target = Concrete(route.path);
    for (const Auth& a : refused) {
      CallOptions o;
      // In CallOptions an unset authorization means the valid default token, so the "no header"
      // case has to be asked for through the separate flag.
      if (a.header) {
        o.authorization = a.header;
      } else {
        o.no_authorization = true;
      }
      HttpResult r = Send(route.method, target, std::nullopt, o);
      EXPECT_EQ(r.status, 401u) << route.operation << " with " << a.label;
      EXPECT_EQ(r.error(), "unauthorized");
      // The reply to a refused request must not repeat the expected token, not even when the
      // request contained it.
      EXPECT_EQ(r.text.find(kToken), std::string::npos);
    }
  }
  EXPECT_EQ(service_->counts().reviews, before.reviews);
  // The scheme name is case-insensitive.
  CallOptions lower;
  lower.authorization = "bearer " + kToken;
  EXPECT_EQ(Get("/api/v1/users/me", lower).status, 200u);
  // Unknown routes also want the token first.
  CallOptions none;
  none.no_authorization = true;
  EXPECT_EQ(Get("/api/v1/nowhere", none).status, 401u);
  // With a valid token an unknown path is reported as "no_route", while a known path with the
  // wrong method gets 405 below.
  EXPECT_EQ(Get("/api/v1/nowhere").error(), "no_route");
  EXPECT_EQ(Send("DELETE", "/api/v1/users/me").status, 405u);
}

TEST_F(ServiceTest, RequestLogRedactsTheAuthorizationHeader) {
  auto [review_id, item_id] = SeedOneItem();
  Get("/api/v1/reviews/" + Enc(review_id) + "/items");
  CallOptions wrong;
  wrong.authorization = "Bearer guess";
  Get("/api/v1/users/me", wrong);
  const std::vector<RecordedRequest> log = service_->requests();
  // Exactly the two requests sent above, oldest first; seeding went directly to the service and
  // left no entry.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].authorized);
  EXPECT_EQ(log[0].status, 200u);
  EXPECT_FALSE(log[1].authorized);
  EXPECT_EQ(log[1].status, 401u);
  for (const RecordedRequest& r : log) {
    bool saw_authorization = false;
    for (const auto& [name, val] : r.headers) {
      // Every header value is searched, not just Authorization, so a copy of the real or the
      // guessed credential under another name would be found.
      EXPECT_EQ(val.find(kToken), std::string::npos) << name;
      EXPECT_EQ(val.find("guess"), std::string::npos) << name;
      if (name == "Authorization") {
        saw_authorization = true;
        EXPECT_EQ(val, "<redacted>");
      }
    }
    // Redaction replaces the value but keeps the header, so the log still shows that a credential
    // was sent.
    EXPECT_TRUE(saw_authorization);
    EXPECT_EQ(r.target.find(kToken), std::string::npos);
    EXPECT_EQ(r.body.find(kToken), std::string::npos);
  }
  service_->ClearRequests();
  EXPECT_TRUE(service_->requests().empty());
}

// The log has a fixed size and keeps bodies only when asked to, and then
// only those of authorized requests.
TEST_F(ServiceTest, RequestLogIsBoundedAndKeepsBodiesOnlyWhenAsked) {
  // Each round starts its own service, because the log settings are start options; the request
  // count and the log therefore begin at zero both times.
  for (bool log_bodies : {false, true}) {
    ServiceOptions o;
    o.request_log_size = 3;
    o.log_bodies = log_bodies;
    StartService(o);
    CallOptions wrong;
    wrong.authorization = "Bearer guess";
    const value body = Json(R"({"name":"up","files":[]})");
    // Sent first so that the later requests push it out of the log: with it, five requests arrive
    // for three places, and those from c1, c2 and c3 remain.
    Send("POST", "/api/v1/carts/c/uploads", body, wrong);
    for (int i = 0; i < 4; ++i)
      Send("POST", "/api/v1/carts/c" + std::to_string(i) + "/uploads", body);
    const std::vector<RecordedRequest> log = service_->requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.back().target, "/api/v1/carts/c3/uploads");  // the latest are kept
    EXPECT_EQ(service_->counts().requests, 5u);                // all are counted
    // All three remaining entries were authorized and had a body, so their bodies are empty
    // exactly when body logging is off.
    for (const RecordedRequest& r : log) EXPECT_EQ(r.body.empty(), !log_bodies);
    service_->ClearRequests();
    // Now the refused request is alone in an emptied log, and its body can be checked in both
    // rounds.
    Send("POST", "/api/v1/carts/c/uploads", body, wrong);
    ASSERT_EQ(service_->requests().size(), 1u);
    EXPECT_TRUE(service_->requests()[0].body.empty());  // never the body of a refused request
  }
}

// The key is tied to the whole request: the same key with the same target and body replays the
// stored reply, while a change in either is a conflict.
TEST_F(ServiceTest, RepeatedIdempotencyKeyAnswersTheFirstReply) {
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  const std::string other = AddAnnotation(item_id, "insert");
  CallOptions keyed;
  keyed.headers = {{"Idempotency-Key", "{6B29FC40-CA47-1067-B31D-00DD010662DA}"}};
  const std::string target = "/api/v1/annotations/" + Enc(ann) + "/comments";
  HttpResult first = Send("POST", target, CommentBody("once"), keyed);
  ASSERT_EQ(first.status, 200u) << first.text;
  HttpResult again = Send("POST", target, CommentBody("once"), keyed);
  ASSERT_EQ(again.status, 200u);
  // Equal bodies include the comment id, so the second answer is the first comment again and not a
  // similar new one.
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(service_->annotation(ann).at("comments").size(), 1u);

  // The same key for another request is a conflict, not a silent reuse.
  EXPECT_EQ(Send("POST", target, CommentBody("different"), keyed).status, 409u);
  EXPECT_EQ(
      Send("POST", "/api/v1/annotations/" + Enc(other) + "/comments", CommentBody("once"), keyed)
          .status,
      409u);
  // Without a key every post is a new reply; a bad key is refused.
  EXPECT_EQ(Send("POST", target, CommentBody("once")).status, 200u);
  CallOptions bad;
  // A key of 201 characters is too long and gets 400 before anything is stored.
  bad.headers = {{"Idempotency-Key", std::string(201, 'k')}};
  EXPECT_EQ(Send("POST", target, CommentBody("once"), bad).status, 400u);
  // Of the posts to this annotation, the first keyed one and the one without a key were stored.
  // The replay, the conflict and the overlong key added nothing.
  EXPECT_EQ(service_->annotation(ann).at("comments").size(), 2u);
  EXPECT_EQ(service_->annotation(other).at("comments").size(), 0u);
}

TEST_F(ServiceTest, DroppedReplyThenRetryWithSameKeyStoresOneComment) {
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  CallOptions keyed;
  keyed.headers = {{"Idempotency-Key", "local-reply-1"}};
  const std::string target = "/api/v1/annotations/" + Enc(ann) + "/comments";
  Faults f;
  f.drop_nth = 1;
  // Set after seeding, and counted from here on: the next protocol request is number 1, the one
  // whose reply is dropped.
  service_->SetFaults(f);
  HttpResult lost = Send("POST", target, CommentBody("retry me"), keyed);
  EXPECT_EQ(lost.status, 0u);                                      // no reply arrived
  EXPECT_EQ(service_->annotation(ann).at("comments").size(), 1u);  // but it was applied
  ASSERT_EQ(service_->requests().size(), 1u);
  EXPECT_TRUE(service_->requests()[0].dropped);

  HttpResult retried = Send("POST", target, CommentBody("retry me"), keyed);
  ASSERT_EQ(retried.status, 200u);
  // The retry is the second request, past the drop, and its answer equals the comment stored by
  // the lost first attempt. This is what lets a client resend safely after losing a reply.
  EXPECT_EQ(retried.body, service_->annotation(ann).at("comments").at(0));
  EXPECT_EQ(service_->annotation(ann).at("comments").size(), 1u);
}

TEST_F(ServiceTest, FailNthAnswersTheChosenStatusWithoutApplying) {
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  Faults f;
  // Of the three posts below, the second is answered with 503. Unlike a dropped reply, which hides
  // a change already made, this fault stops the request from being applied.
  f.fail_nth = 2;
  f.fail_status = 503;
  service_->SetFaults(f);
  const std::string target = "/api/v1/annotations/" + Enc(ann) + "/comments";
  EXPECT_EQ(Send("POST", target, CommentBody("1")).status, 200u);
  HttpResult failed = Send("POST", target, CommentBody("2"));
  EXPECT_EQ(failed.status, 503u);
  EXPECT_EQ(failed.error(), "internal");
  EXPECT_EQ(Send("POST", target, CommentBody("3")).status, 200u);  // one-shot
  // "1" and "3" in that order: the failed "2" left no comment and no gap.
  const value comments = service_->annotation(ann).at("comments");
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments.at(0).at("text").as_string(), "1");
  EXPECT_EQ(comments.at(1).at("text").as_string(), "3");
}

TEST_F(ServiceTest, DelayedReplyOutlastsAShortClientTimeout) {
  auto [review_id, item_id] = SeedOneItem();
  Faults f;
  // The delay is thirty times the client's 100 ms timeout, so the client gives up first even on a
  // slow machine; Call reports that as status 0.
  f.delay_ms = 3000;
  service_->SetFaults(f);
  CallOptions quick;
  quick.timeout = std::chrono::milliseconds(100);
  EXPECT_EQ(Get("/api/v1/review-items/" + Enc(item_id), quick).status, 0u);
  service_->ClearFaults();
  // Answered within the same short timeout, so clearing the delay takes effect at once and the
  // earlier, still delayed request does not block others.
  EXPECT_EQ(Get("/api/v1/review-items/" + Enc(item_id), quick).status, 200u);
  // Stop wakes the connection still holding the delayed reply.
  service_->Stop();
  EXPECT_FALSE(service_->running());
}

TEST_F(ServiceTest, FaultSwitchesOverTheControlRoute) {
  auto [review_id, item_id] = SeedOneItem();
  HttpResult set = Send("PUT", "/control/v1/faults", Json(R"({"fail_nth":1,"fail_status":502})"));
  ASSERT_EQ(set.status, 200u) << set.text;
  EXPECT_EQ(set.body.at("fail_nth").as_integer(), 1);
  // Read directly from the service, to show that the request changed the real switches and did not
  // merely echo its body.
  EXPECT_EQ(service_->faults().fail_status, 502u);
  // Control requests are not counted: the next protocol request is the first.
  EXPECT_EQ(Get("/control/v1/state").status, 200u);
  EXPECT_EQ(Get("/api/v1/review-items/" + Enc(item_id)).status, 502u);
  EXPECT_EQ(Get("/api/v1/review-items/" + Enc(item_id)).status, 200u);

  // Setting faults restarts the count. The two item requests above are already past, yet the drop
  // falls on the second request from here: 200, then no reply, then 200 again.
  ASSERT_EQ(Send("PUT", "/control/v1/faults", Json(R"({"drop_nth":2})")).status, 200u);
  EXPECT_EQ(Get("/api/v1/users/me").status, 200u);
  EXPECT_EQ(Get("/api/v1/users/me").status, 0u);
  EXPECT_EQ(Get("/api/v1/users/me").status, 200u);
  // Members left out go back to their defaults, so an empty object switches the faults off.
  ASSERT_EQ(Send("PUT", "/control/v1/faults", Json("{}")).status, 200u);
  EXPECT_EQ(service_->faults().drop_nth, 0);
}

TEST_F(ServiceTest, ConcurrentRepliesAreAllStored) {
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  // cpprestsdk makes its task scheduler lazily on first use, unsynchronised
  // as far as ThreadSanitizer can see; make it here before the threads start.
  ASSERT_EQ(Get("/api/v1/users/me").status, 200u);
  // Atomic because all the threads add to it; the assertions are kept for the main thread after
  // the joins.
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, as the loop changes it while threads are starting.
    // The rest is captured by reference and stays alive because the threads are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        CallOptions keyed;
        // Thread and round make each key unique, for instance "k-2-7". The texts repeat across
        // threads, so a shared key would replay an earlier reply and fewer comments would be
        // stored.
        keyed.headers = {{"Idempotency-Key", "k-" + std::to_string(t) + "-" + std::to_string(i)}};
        if (Send("POST", "/api/v1/annotations/" + Enc(ann) + "/comments",
                 CommentBody("c" + std::to_string(i)), keyed)
                .status == 200u) {
          ++ok;
        }
        // Every thread also reads while others write.
        Get("/api/v1/review-items/" + Enc(item_id));
      }
    });
  }
  // The counts are final only once every thread has ended, so no check comes before this.
  for (std::thread& t : threads) t.join();
  // Four threads with ten posts each make 40: here as successful replies, next as stored comments.
  EXPECT_EQ(ok.load(), kThreads * kEach);
  EXPECT_EQ(service_->counts().comments, static_cast<std::size_t>(kThreads * kEach));
  // A set drops duplicates, so 40 entries mean that no two concurrent comments were given the same
  // id.
  std::set<std::string> ids;
  // Held in a local for the length of the loop, because as_array returns a reference into the
  // value it is called on.
  const value annotation = service_->annotation(ann);
  for (const value& c : annotation.at("comments").as_array()) {
    ids.insert(c.at("id").as_string());
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(ServiceTest, OneConnectionServesManyRequests) {
  // Call makes a new client for each request; this test keeps a single one so that its connection
  // can be reused.
  web::http::client::http_client client(service_->base_url());
  for (int i = 0; i < 20; ++i) {
    web::http::http_request request(web::http::methods::GET);
    request.set_request_uri("/api/v1/users/me");
    request.headers().add("Authorization", "Bearer " + kToken);
    // Waits for each reply before the next request, so the requests follow one another and do not
    // need parallel connections.
    EXPECT_EQ(client.request(request).get().status_code(), 200);
  }
  // Each of the twenty requests has its own log entry, even though they came from one client.
  EXPECT_EQ(service_->requests().size(), 20u);
}

}  // namespace
}  // namespace testing
}  // namespace service
}  // namespace vz
