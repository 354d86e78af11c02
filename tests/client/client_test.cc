// wn::Client against the local review service over loopback, and against
// canned peers for the replies and transports the service never produces.
#include "platform/client/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <strings.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "client/canned_server.h"
#include "client/test_env.h"
#include "local_service.h"
#include "platform/client/api_keys.h"
#include "platform/framework/text_convert.h"

// Sanitizer settings for the libraries under the client, which are not
// built with the sanitizers. OpenSSL keeps an error queue and a random
// generator per thread and frees them when the thread ends; cpprestsdk's
// worker threads, which run the TLS handshakes, outlive main(), so
// LeakSanitizer would report that state. OpenSSL and cpprestsdk hand data
// between threads through atomics that ThreadSanitizer cannot see, so it
// would report races on the data they hand over.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcrypto.so\nrace:libcpprest.so\n";
}

namespace {

using namespace std::chrono_literals;
namespace svc = vz::service;
namespace params = wn::api::params;
using vz_test::CannedResponse;
using vz_test::CannedServer;
using vz_test::WriteFile;
using web::json::value;

constexpr char kToken[] = "tok-7Qe2-unmistakable-secret";
// Must hold the same characters as kToken: the token test searches the client's wide texts with
// this one and the recorded requests with the other.
const std::wstring kTokenWide = L"tok-7Qe2-unmistakable-secret";

// The lambda captures the token by value, because the source lives on in the client's options
// after the argument is gone. It answers kFound for whatever text it holds, so a wrong token is
// really sent and gets the service's 401, while a missing one sends nothing.
wn::TokenSource FixedToken(const std::string& token) {
  return [token](std::string* out) {
    *out = token;
    return wn::TokenStatus::kFound;
  };
}

// Gives an empty string when the value is no object, the member is absent or it is not a string.
// The checks run before at() and as_string(), which throw on a mismatch, so a wrong shape shows up
// as a failed comparison and not as an exception.
std::string Str(const value& object, const char* key) {
  return object.is_object() && object.has_field(key) && object.at(key).is_string()
             ? object.at(key).as_string()
             : std::string();
}

// Starts a local service and a client that points at it but is not yet signed in. A test calls
// SignIn() before operations that need a token and Seed() when it needs data; both clear the
// recorded requests, so later request counts cover the test's own traffic. Tests that want a
// canned peer reset the client to the peer's address and leave the service running.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc::ServiceOptions options;
    options.token = kToken;
    options.log_bodies = true;  // the tests read what the client sent
    service_ = std::make_unique<svc::LocalService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << error;
    // Built after Start(), because Options() reads the service's base URL.
    client_ = std::make_unique<wn::Client>(Options());
  }

  wn::ClientOptions Options(const std::string& token = kToken) const {
    wn::ClientOptions options;
    options.address = web::uri(service_->base_url());
    options.timeout = 5s;
    options.tokenSource = FixedToken(token);
    return options;
  }

  // The assertion leaves this helper, not the test that called it, so after a failed sign-in the
  // test goes on and its own checks fail too. Clearing the requests drops the session request from
  // later counts.
  void SignIn() {
    std::wstring text;
    ASSERT_EQ(client_->authenticate(text), 200) << client_->lastError();
    service_->ClearRequests();
  }

  // One review with one item whose document is stored as version 1, and one
  // reviewer annotation with one reviewer reply on it.
  struct Seeded {
    std::string reviewId;
    std::string itemId;
    std::string subjectId;
    std::string annotationId;
  };
  // Fills the service directly and not through the client, so that what the client reads can be
  // compared with data it did not produce. The ids come from the service's replies, except
  // subjectId, which is chosen here. The checks are EXPECT because ASSERT needs a function that
  // returns void.
  Seeded Seed() {
    svc::SeedReview review;
    review.description = "Chapter 3, second pass";
    svc::SeedItem item;
    item.subject_id = "review_upload_s1/chapters/ch3.html";
    item.local_path = "C:/Projects/Manual/chapters/ch3.html";
    item.file_label = "Chapter 3";
    item.content = "<html>first</html>";
    review.items.push_back(item);
    const svc::Reply seeded = service_->SeedReviewWithItems(review);
    EXPECT_TRUE(seeded.ok());
    Seeded out;
    out.reviewId = Str(seeded.body.at("review"), "id");
    out.itemId = Str(seeded.body.at("items").at(0), "id");
    out.subjectId = item.subject_id;
    // The position is given as start data, start offset, end data and end offset; the reading test
    // finds the 9 again as the bookmark's end offset.
    const svc::Reply annotation = service_->AddAnnotation(out.itemId, "replace", "colour", "color",
                                                          {{0, 3, 1}, 4, {0, 3, 1}, 9});
    EXPECT_TRUE(annotation.ok());
    out.annotationId = annotation.id();
    EXPECT_TRUE(service_->AddReply(out.annotationId, "Please check.").ok());
    service_->ClearRequests();
    return out;
  }

  // Members are destroyed in reverse order, so the client goes first, then the service it talks
  // to, and the home folder last.
  vz_test::IsolatedHome home_;
  std::unique_ptr<svc::LocalService> service_;
  std::unique_ptr<wn::Client> client_;
};

// ---------------------------------------------------------------------------
// Sign-in.

TEST_F(ClientTest, SignInChecksTheTokenWithTheService) {
  // The marker makes both outcomes visible: a successful sign-in replaces it with the user's name,
  // while the refused one further down must leave its marker alone.
  std::wstring text = L"before";
  EXPECT_EQ(client_->authenticate(text), 200);
  EXPECT_EQ(client_->signedIn.load(), 1);
  EXPECT_EQ(client_->lastStatus.load(), 200);
  EXPECT_EQ(text, L"Ada Lovelace");
  ASSERT_EQ(service_->requests().size(), 1u);
  EXPECT_EQ(service_->requests()[0].target, "/api/v1/session");
  EXPECT_TRUE(service_->requests()[0].authorized);

  wn::Client wrong(Options("tok-wrong"));
  text = L"before";
  EXPECT_EQ(wrong.authenticate(text), 401);
  EXPECT_EQ(wrong.signedIn.load(), 0);
  EXPECT_EQ(wrong.lastStatus.load(), 401);
  EXPECT_EQ(text, L"before");
  EXPECT_THAT(wrong.lastError(), ::testing::HasSubstr(L"unauthorized"));

  // A failed sign-in signs out a client that was signed in.
  client_->reset(Options("tok-wrong"));
  EXPECT_EQ(client_->authenticate(text), 401);
  EXPECT_EQ(client_->signedIn.load(), 0);
}

TEST_F(ClientTest, SignInWithoutAUsableTokenSendsNothing) {
  wn::ClientOptions options = Options();
  // Here the client gives the 401 itself. The request list, checked further down, stays empty
  // until the credentials file is accepted.
  options.tokenSource = [](std::string*) { return wn::TokenStatus::kMissing; };
  client_->reset(options);
  std::wstring text;
  EXPECT_EQ(client_->authenticate(text), 401);
  EXPECT_EQ(client_->signedIn.load(), 0);

  // The default source: a credentials file that others may read is refused
  // like ssh refuses such a key; once it is the owner's alone it is used.
  options.tokenSource = nullptr;
  client_->reset(options);
  // The token in the file is right, so the refusal comes from the mode alone: 0644 lets group and
  // others read it. The newline is not taken as part of the token, as the 200 after the change to
  // 0600 shows.
  WriteFile(home_.credentials(), std::string(kToken) + "\n", 0644);
  EXPECT_EQ(client_->authenticate(text), 401);
  EXPECT_EQ(client_->signedIn.load(), 0);
  EXPECT_THAT(client_->lastError(), ::testing::HasSubstr(L"credentials"));
  EXPECT_TRUE(service_->requests().empty());

  ::chmod(home_.credentials().c_str(), 0600);
  EXPECT_EQ(client_->authenticate(text), 200);
  EXPECT_EQ(client_->signedIn.load(), 1);

  // The environment variable comes first.
  home_.env().Set("VUVUZA_TOKEN", "tok-from-env");
  // The file still holds the token that has just worked, so a 401 here means that the variable's
  // value was used in its place.
  EXPECT_EQ(client_->authenticate(text), 401);
  EXPECT_EQ(client_->signedIn.load(), 0);
}

TEST_F(ClientTest, ThrowingTokenSourceOrObserverChangesNoAnswer) {
  // A token source that throws is a token that cannot be read.
  wn::ClientOptions options = Options();
  // The exception must not leave authenticate(): it becomes a 401 with an error text of its own,
  // and no request goes out.
  options.tokenSource = [](std::string*) -> wn::TokenStatus {
    throw std::runtime_error("keyring failed");
  };
  client_->reset(options);
  std::wstring text = L"before";
  EXPECT_EQ(client_->authenticate(text), 401);
  EXPECT_EQ(client_->signedIn.load(), 0);
  EXPECT_EQ(text, L"before");
  EXPECT_THAT(client_->lastError(), ::testing::HasSubstr(L"cannot be read"));
  EXPECT_TRUE(service_->requests().empty());

  // An observer that throws at every event leaves the requests as they were.
  client_->reset(Options());
  std::size_t told = 0;
  client_->setRequestObserver([&told](const wn::RequestEvent&) {
    // Counted before the throw, so that events whose handler fails are counted as well.
    ++told;
    throw std::runtime_error("observer failed");
  });
  EXPECT_EQ(client_->authenticate(text), 200);
  std::wstring first;
  std::wstring last;
  std::wstring id;
  EXPECT_EQ(client_->getUserInfo(first, last, id), 200);
  EXPECT_EQ(first, L"Ada");
  // The observer refers to the local variable told, while the client belongs to the fixture and
  // outlives it, so the observer is removed before the test ends.
  client_->setRequestObserver(nullptr);
  EXPECT_GE(told, 4u);  // a start and an end for each request
}

TEST_F(ClientTest, SignedOutOperationsSendNothing) {
  const auto ops = std::vector<std::pair<const char*, std::function<std::uint16_t()>>>{
      {"getUserInfo",
       [&] {
         std::wstring a, b, c;
         return client_->getUserInfo(a, b, c);
       }},
      {"getReviewItems",
       [&] {
         value v;
         return client_->getReviewItems(L"rv-1", v);
       }},
      {"resolveAnnotation", [&] { return client_->resolveAnnotation(L"an-1"); }},
      {"getDefaultOrgId",
       [&] {
         client_->getDefaultOrgId();
         // This operation returns the id and not a status, so its result has to be read from
         // lastStatus right after the call.
         return static_cast<std::uint16_t>(client_->lastStatus.load());
       }},
  };
  // The 401 is the client's own answer, since it never signed in. The empty request list below
  // proves that the service was not asked.
  for (const auto& [name, op] : ops) EXPECT_EQ(op(), 401) << name;
  EXPECT_TRUE(service_->requests().empty());
}

// ---------------------------------------------------------------------------
// Reading.

TEST_F(ClientTest, UserOrganisationAndReviewers) {
  SignIn();
  std::wstring first, last, id;
  EXPECT_EQ(client_->getUserInfo(first, last, id), 200);
  EXPECT_EQ(first, L"Ada");
  EXPECT_EQ(last, L"Lovelace");
  EXPECT_EQ(id, L"u-1");

  EXPECT_EQ(client_->getDefaultOrgId(), L"org-1");
  EXPECT_EQ(client_->lastStatus.load(), 200);

  std::vector<wn::api::data::User> reviewers(1);  // replaced, not appended to
  EXPECT_EQ(client_->getReviewers(reviewers), 200);
  ASSERT_EQ(reviewers.size(), 2u);
  EXPECT_EQ(reviewers[0].userId, L"u-2");
  EXPECT_EQ(reviewers[0].firstName, L"Grace");
  EXPECT_EQ(reviewers[0].lastName, L"Hopper");
  EXPECT_EQ(reviewers[0].altId, L"grace@example.org");
  EXPECT_EQ(reviewers[1].userId, L"u-3");
}

TEST_F(ClientTest, ReviewsItemsAnnotationsAndReplies) {
  SignIn();
  const Seeded seeded = Seed();

  value reviews;
  EXPECT_EQ(client_->sentReviewsEx(L"org-1", reviews), 200);
  ASSERT_TRUE(reviews.is_array());
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(Str(reviews.at(0), "id"), seeded.reviewId);
  EXPECT_EQ(Str(reviews.at(0), "description"), "Chapter 3, second pass");

  value items;
  EXPECT_EQ(client_->getReviewItems(fw::FromUtf8(seeded.reviewId), items), 200);
  ASSERT_EQ(items.size(), 1u);
  const value& item = items.at(0);
  EXPECT_EQ(Str(item, "id"), seeded.itemId);
  EXPECT_EQ(Str(item, "subject_id"), seeded.subjectId);
  const value& annotation = item.at(params::ANNOTATIONS).at(0);
  EXPECT_EQ(Str(annotation, "review_item_id"), seeded.itemId);
  EXPECT_EQ(Str(annotation, "type"), "replace");
  EXPECT_FALSE(annotation.at(params::DIRTY).as_bool());
  EXPECT_EQ(annotation.at(params::DATA).at(params::BOOKMARK).at(params::END_OFFSET).as_integer(),
            9);
  const value& reply = annotation.at(params::COMMENTS).at(0);
  EXPECT_EQ(Str(reply, "text"), "Please check.");
  EXPECT_FALSE(reply.at(params::DIRTY).as_bool());

  value one;
  EXPECT_EQ(client_->getReviewItem(fw::FromUtf8(seeded.itemId), one), 200);
  // Reading one item must give exactly the element that the list gives, so callers can treat both
  // results alike.
  EXPECT_EQ(one, item);
}

TEST_F(ClientTest, UnknownIdsAnswer404AndLeaveOutArgumentsAlone) {
  SignIn();
  Seed();
  const value marker = value::string("untouched");
  // The same variable goes through several calls, so a write by one of them shows in the
  // comparison that follows it.
  value out = marker;
  EXPECT_EQ(client_->sentReviewsEx(L"org-nope", out), 404);
  EXPECT_EQ(out, marker);
  EXPECT_EQ(client_->getReviewItems(L"rv-nope", out), 404);
  EXPECT_EQ(out, marker);
  EXPECT_EQ(client_->getReviewItem(L"ri-nope", out), 404);
  EXPECT_EQ(out, marker);
  EXPECT_EQ(client_->addComment(L"an-nope", L"text", out), 404);
  EXPECT_EQ(out, marker);
  EXPECT_EQ(client_->resolveAnnotation(L"an-nope"), 404);
  EXPECT_EQ(client_->updateAnnotation(L"an-nope", rs::Annotation()), 404);
  EXPECT_EQ(client_->updateReviewItem(L"ri-nope", L"1", L""), 404);
  std::wstring version = L"untouched";
  // An empty item id is accepted here, and the 404 is the service's answer about the file. The
  // operations below treat an empty id as an error and answer 400 without sending.
  EXPECT_EQ(client_->latestVersion(L"", L"review_upload_x/none.html", version), 404);
  EXPECT_EQ(version, L"untouched");
  EXPECT_EQ(client_->lastStatus.load(), 404);
  EXPECT_THAT(client_->lastError(), ::testing::HasSubstr(L"not_found"));

  // An empty id is refused before anything is sent.
  service_->ClearRequests();
  EXPECT_EQ(client_->getReviewItem(L"", out), 400);
  EXPECT_EQ(client_->addComment(L"", L"text", out), 400);
  EXPECT_TRUE(service_->requests().empty());
}

// ---------------------------------------------------------------------------
// Review creation: upload, cart, send.

class UploadTest : public ClientTest {
 protected:
  void SetUp() override {
    // Must come first, as it starts the service and builds the client. The files that follow form
    // a project folder, plus one file beside it that no upload may reach.
    ClientTest::SetUp();
    base_ = home_.root() / "project";
    WriteFile(base_ / "chapters/ch3.html", html_);
    WriteFile(base_ / "css/book.css", "p { color: red; }\n");
    WriteFile(base_ / "img/logo.png", png_);
    WriteFile(home_.root() / "outside/secret.txt", "not for the service");
  }
  // Takes the file names as a caller would write them and leaves it to the client to check and
  // normalise them. The name becomes the first part of each stored key: chapters/ch3.html ends up
  // as review_upload_u1/chapters/ch3.html.
  wn::Client::UploadData Upload(std::vector<std::wstring> files) const {
    wn::Client::UploadData data;
    data.files = std::move(files);
    data.baseFolder = fw::FromUtf8(base_.string());
    data.name = L"review_upload_u1";
    return data;
  }

  std::filesystem::path base_;
  // Text with two-byte and three-byte UTF-8 characters. The literal is split before the letter e
  // because e is a hex digit and would otherwise be read as part of the escape in front of it.
  const std::string html_ =
      "<html><p>Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC</p></html>";
  // The length is given because the data holds a NUL byte: built from the literal alone, the
  // string would end after 8 of the 11 bytes.
  const std::string png_ = std::string("\x89PNG\r\n\x1A\n\0\xFF\xFE", 11);
};

TEST_F(UploadTest, UploadCartAndSendCreateAReview) {
  SignIn();
  const std::wstring absolute_png = fw::FromUtf8((base_ / "img/logo.png").string());
  // A successful upload replaces the map, so the stale entry must be missing from the comparison
  // below.
  std::map<std::wstring, std::wstring> keys{{L"stale", L"x"}};
  // Three spellings of a path are mixed: backslashes, a leading ./ and an absolute path inside the
  // base folder. All three must come back as keys relative to that folder, with forward slashes.
  EXPECT_EQ(client_->upload(L"cart-1",
                            Upload({L"chapters\\ch3.html", L"./css/book.css", absolute_png}), keys),
            201)
      << client_->lastError();
  const std::map<std::wstring, std::wstring> expected{{L"review_upload_u1/chapters/ch3.html", L"1"},
                                                      {L"review_upload_u1/css/book.css", L"1"},
                                                      {L"review_upload_u1/img/logo.png", L"1"}};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(service_->file_bytes("review_upload_u1/chapters/ch3.html", 1), html_);
  // The NUL and the bytes that are not valid UTF-8 must arrive unchanged, so file contents cannot
  // pass through a text conversion on the way.
  EXPECT_EQ(service_->file_bytes("review_upload_u1/img/logo.png", 1), png_);
  // The base folder itself is not sent.
  EXPECT_THAT(service_->requests().at(0).body,
              ::testing::Not(::testing::HasSubstr(base_.string())));

  wn::api::data::RevieweCart cart;
  // Uploading stores files but puts nothing into the cart, so a successful read has to clear this
  // text and return no items.
  cart.cartText = L"stale";
  EXPECT_EQ(client_->getRevieweCart(L"cart-1", cart), 200);
  EXPECT_EQ(cart.cartText, L"");
  EXPECT_TRUE(cart.items.empty());

  cart.cartText = L"Chapter 3 \u00e9";
  cart.reviewers = {L"u-2", L"u-3"};
  cart.projectPath = L"C:\\Projects\\Manual\\";
  cart.timeText = L"2026-03-01T09:05:07.000Z";
  wn::api::data::CartItem item;
  item.subjectType = fw::FromUtf8(wn::api::consts::SUBJECT_TYPE);
  // The key under which the upload above stored the chapter.
  item.subjectKey = L"review_upload_u1/chapters/ch3.html";
  item.countText = L"1";
  item.metaData.localPath = L"C:/Projects/Manual/chapters/ch3.html";
  item.metaData.fileLabel = L"Chapter 3";
  cart.items.push_back(item);
  EXPECT_EQ(client_->sendForReview(L"cart-1", cart), 200) << client_->lastError();

  value reviews;
  ASSERT_EQ(client_->sentReviewsEx(L"org-1", reviews), 200);
  ASSERT_EQ(reviews.size(), 1u);
  // The wide character U+00E9 arrives as its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(Str(reviews.at(0), "description"), "Chapter 3 \xC3\xA9");
  EXPECT_EQ(Str(reviews.at(0).at(params::META_DATA), "project_path"), "C:\\Projects\\Manual\\");
  value items;
  ASSERT_EQ(client_->getReviewItems(fw::FromUtf8(Str(reviews.at(0), "id")), items), 200);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Str(items.at(0), "subject_id"), "review_upload_u1/chapters/ch3.html");
  EXPECT_EQ(Str(items.at(0).at(params::DATA), "local_path"),
            "C:/Projects/Manual/chapters/ch3.html");
  EXPECT_EQ(Str(items.at(0).at(params::DATA), "file_label"), "Chapter 3");

  // A cart the service rejects (no items) answers 400.
  cart.items.clear();
  EXPECT_EQ(client_->sendForReview(L"cart-2", cart), 400);
}

TEST_F(UploadTest, DroppedUploadSendAndCheckinAreNotSentTwice) {
  SignIn();
  const Seeded seeded = Seed();  // leaves a reused connection in the pool
  svc::Faults drop_first;
  // The service carries out the next request and then drops the connection without a reply. The
  // fault is set again before each step so that it hits that step's request.
  drop_first.drop_nth = 1;

  service_->SetFaults(drop_first);
  std::map<std::wstring, std::wstring> keys;
  EXPECT_EQ(client_->upload(L"cart-1", Upload({L"chapters/ch3.html"}), keys),
            wn::Client::kNoConnection);
  EXPECT_TRUE(keys.empty());
  // The file was stored although the client saw no connection. A silent resend would have added a
  // second version.
  EXPECT_EQ(service_->version_count("review_upload_u1/chapters/ch3.html"), 1u);

  wn::api::data::RevieweCart cart;
  wn::api::data::CartItem item;
  item.subjectType = L"document";
  item.subjectKey = L"review_upload_u1/chapters/ch3.html";
  cart.items.push_back(item);
  const std::size_t reviews = service_->counts().reviews;
  service_->SetFaults(drop_first);
  EXPECT_EQ(client_->sendForReview(L"cart-1", cart), wn::Client::kNoConnection);
  EXPECT_EQ(service_->counts().reviews, reviews + 1);

  wn::Client::UploadData data = Upload({L"chapters/ch3.html"});
  // Matches the first part of the seeded subject id, so the check-in adds a version to that
  // document and not to a new one.
  data.name = L"review_upload_s1";
  // Done before the fault is set, as otherwise the checkout would be the request that is dropped.
  ASSERT_EQ(client_->checkout(fw::FromUtf8(seeded.itemId), data), 200);
  service_->SetFaults(drop_first);
  EXPECT_EQ(client_->checkin(fw::FromUtf8(seeded.itemId), data), wn::Client::kNoConnection);
  // Version 1 came from Seed() and version 2 from the check-in whose reply was lost.
  EXPECT_EQ(service_->version_count(seeded.subjectId), 2u);
  EXPECT_EQ(service_->requests().size(), 4u);  // each sent once, plus the checkout
}

TEST_F(UploadTest, PathsOutsideTheBaseFolderAreRefusedBeforeSending) {
  SignIn();
  std::filesystem::create_directory_symlink(home_.root() / "outside", base_ / "link");
  // This link and the folder link above have names below the base folder but lead out of it.
  // Comparing path texts would let them pass, so the client has to resolve links before it
  // decides.
  std::filesystem::create_symlink(home_.root() / "outside/secret.txt", base_ / "escape.html");
  std::filesystem::create_symlink(base_ / "css/book.css", base_ / "inner.css");  // stays inside
  const std::wstring outside = fw::FromUtf8((home_.root() / "outside/secret.txt").string());
  // The rows climb out with either kind of slash, name an absolute path outside, follow the links
  // that lead out, or name something that is not a readable file below the base folder. The
  // pointer to the outside path stays valid because that string lives until the test ends.
  const struct {
    const wchar_t* file;
  } refused[] = {
      {L"../outside/secret.txt"},
      {L"chapters/../../outside/secret.txt"},
      {L"..\\outside\\secret.txt"},
      {outside.c_str()},
      {L"link/secret.txt"},
      {L"escape.html"},
      {L"missing.html"},
      {L""},
      {L"C:\\Windows\\win.ini"},
      {L"chapters"},  // a folder is no file
  };
  for (const auto& c : refused) {
    std::map<std::wstring, std::wstring> keys{{L"k", L"v"}};
    // A good file comes first, so one bad path must refuse the whole upload and not just its own
    // part.
    EXPECT_EQ(client_->upload(L"cart-1", Upload({L"chapters/ch3.html", c.file}), keys), 400)
        << std::wstring(c.file).size();
    EXPECT_EQ(keys.size(), 1u);
    // A check-in applies the same path rules, and does so before the service could say anything
    // about this unknown item.
    EXPECT_EQ(client_->checkin(L"ri-1", Upload({c.file})), 400);
  }
  wn::Client::UploadData no_base = Upload({L"chapters/ch3.html"});
  no_base.baseFolder = fw::FromUtf8((home_.root() / "nowhere").string());
  std::map<std::wstring, std::wstring> keys;
  EXPECT_EQ(client_->upload(L"cart-1", no_base, keys), 400);
  wn::Client::UploadData no_name = Upload({L"chapters/ch3.html"});
  no_name.name.clear();
  EXPECT_EQ(client_->upload(L"cart-1", no_name, keys), 400);
  // Checked after all the refusals together: neither a request nor a stored file may have come
  // from them.
  EXPECT_TRUE(service_->requests().empty());
  EXPECT_EQ(service_->counts().files, 0u);

  // A link that stays inside the base folder is followed.
  EXPECT_EQ(client_->upload(L"cart-1", Upload({L"inner.css"}), keys), 201);
  // Stored under the link's own name, with the bytes of the file it points to.
  EXPECT_EQ(service_->file_bytes("review_upload_u1/inner.css", 1), "p { color: red; }\n");
}

TEST_F(UploadTest, CheckoutCheckinVersionsAndContent) {
  SignIn();
  const Seeded seeded = Seed();
  const std::wstring item = fw::FromUtf8(seeded.itemId);
  const std::wstring subject = fw::FromUtf8(seeded.subjectId);
  wn::Client::UploadData data = Upload({L"chapters/ch3.html"});
  data.name = L"review_upload_s1";
  data.extraText = L"Content Updated";

  EXPECT_EQ(client_->checkin(item, data), 409);  // not checked out
  EXPECT_EQ(client_->checkout(item, data), 200) << client_->lastError();
  EXPECT_TRUE(service_->checked_out(seeded.itemId));
  EXPECT_EQ(client_->checkin(item, data), 200) << client_->lastError();
  EXPECT_FALSE(service_->checked_out(seeded.itemId));
  // Seed() stored version 1, so the check-in creates version 2.
  EXPECT_EQ(service_->file_bytes(seeded.subjectId, 2), html_);
  EXPECT_THAT(service_->requests().back().body, ::testing::HasSubstr("Content Updated"));

  std::wstring version;
  EXPECT_EQ(client_->latestVersion(item, subject, version), 200);
  EXPECT_EQ(version, L"2");

  std::wstring content;
  EXPECT_EQ(client_->getFileContent(item, subject, L"2", content), 200);
  // The UTF-8 bytes that were checked in come back decoded to wide characters.
  EXPECT_EQ(content, L"<html><p>Gr\u00fc\u00dfe \u20ac</p></html>");
  // A version written with a zero fraction stands for the whole number, so this reads version 1,
  // the text that Seed() stored.
  EXPECT_EQ(client_->getFileContent(item, subject, L"1.000000", content), 200);
  EXPECT_EQ(content, L"<html>first</html>");
  content = L"untouched";
  // Versions 1 and 2 exist, so 7 is unknown and the marker must survive.
  EXPECT_EQ(client_->getFileContent(item, subject, L"7", content), 404);
  EXPECT_EQ(content, L"untouched");

  EXPECT_EQ(client_->updateReviewItem(item, L"2", L"D:/Moved/ch3.html"), 200);
  const value stored = service_->review_item(seeded.itemId);
  EXPECT_EQ(Str(stored.at(params::DATA), "version"), "2");
  EXPECT_EQ(Str(stored.at(params::DATA), "local_path"), "D:/Moved/ch3.html");
  // Empty texts leave the values alone.
  EXPECT_EQ(client_->updateReviewItem(item, L"", L""), 200);
  EXPECT_EQ(Str(service_->review_item(seeded.itemId).at(params::DATA), "local_path"),
            "D:/Moved/ch3.html");
}

// ---------------------------------------------------------------------------
// Annotation changes.

TEST_F(ClientTest, ReplyResolveAndMove) {
  SignIn();
  const Seeded seeded = Seed();
  const std::wstring annotation = fw::FromUtf8(seeded.annotationId);

  value comment;
  EXPECT_EQ(client_->addComment(annotation, L"Agreed \u2713", comment), 200);
  EXPECT_EQ(Str(comment, "text"), "Agreed \xE2\x9C\x93");
  EXPECT_FALSE(comment.at(params::DIRTY).as_bool());
  EXPECT_EQ(Str(comment.at(params::CREATED_BY), "id"), "u-1");
  // The reply from Seed() plus the one just added.
  EXPECT_EQ(service_->annotation(seeded.annotationId).at(params::COMMENTS).size(), 2u);

  EXPECT_EQ(client_->resolveAnnotation(annotation), 200);
  EXPECT_TRUE(service_->annotation(seeded.annotationId).at(params::RESOLVED).as_bool());

  // The pair {2, 7} with 1 is the new start, and {2, 8, -1} with 12 the new end; the checks below
  // read the four values back from the service.
  const rs::Annotation moved(annotation, L"colour", L"", L"Grace Hopper", {2, 7}, 1, {2, 8, -1},
                             12);
  EXPECT_EQ(client_->updateAnnotation(annotation, moved), 200);
  const value bookmark =
      service_->annotation(seeded.annotationId).at(params::DATA).at(params::BOOKMARK);
  // Comparing the serialised array checks the numbers, their order and their count in one step.
  EXPECT_EQ(bookmark.at(params::START_DATA).serialize(), "[2,7]");
  EXPECT_EQ(bookmark.at(params::START_OFFSET).as_integer(), 1);
  EXPECT_EQ(bookmark.at(params::END_DATA).serialize(), "[2,8,-1]");
  EXPECT_EQ(bookmark.at(params::END_OFFSET).as_integer(), 12);
}

// Counts exact matches in the annotation as the service stores it, so a reply stored twice is
// noticed even when the client's answers look right. The annotation must have its list of
// comments, since at() throws without one.
int CountReplies(const value& annotation, const std::string& text) {
  int count = 0;
  for (const value& c : annotation.at(params::COMMENTS).as_array()) {
    count += Str(c, "text") == text ? 1 : 0;
  }
  return count;
}

TEST_F(ClientTest, RetriedReplyWithTheSameLocalIdIsStoredOnce) {
  SignIn();
  const Seeded seeded = Seed();
  const std::wstring annotation = fw::FromUtf8(seeded.annotationId);
  // Passed as the local id, it goes out in the Idempotency-Key header, by which the service
  // recognises a retry.
  const std::wstring local_id = L"{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  svc::Faults drop_first;
  drop_first.drop_nth = 1;

  // The service stores the reply, then drops the connection unanswered. On
  // a fresh connection the client reports no connection and the caller
  // retries, as the next refresh does.
  client_->setTimeout(5s);  // a new connection
  service_->SetFaults(drop_first);
  value comment;
  EXPECT_EQ(client_->addComment(annotation, L"Fixed.", comment, local_id),
            wn::Client::kNoConnection);
  EXPECT_TRUE(comment.is_null());
  // One request was recorded: on a new connection the HTTP library does not resend by itself, so
  // the retry is left to the caller.
  ASSERT_EQ(service_->requests().size(), 1u);
  EXPECT_TRUE(service_->requests()[0].dropped);
  EXPECT_EQ(CountReplies(service_->annotation(seeded.annotationId), "Fixed."), 1);

  EXPECT_EQ(client_->addComment(annotation, L"Fixed.", comment, local_id), 200);
  EXPECT_EQ(Str(comment, "text"), "Fixed.");
  const value stored = service_->annotation(seeded.annotationId);
  EXPECT_EQ(CountReplies(stored, "Fixed."), 1);
  // The id returned is that of the last stored reply, so the retry was answered with the reply
  // from the first attempt.
  EXPECT_EQ(Str(comment, "id"),
            Str(stored.at(params::COMMENTS).at(stored.at(params::COMMENTS).size() - 1), "id"));
  for (const svc::RecordedRequest& r : service_->requests()) {
    // Header names are compared without regard to case, as HTTP defines them. Both the dropped
    // request and the retry must carry the key.
    EXPECT_THAT(r.headers, ::testing::Contains(::testing::Pair(
                               ::testing::StrCaseEq("Idempotency-Key"), fw::ToUtf8(local_id))));
  }

  // On a reused connection the HTTP library resends the request by itself
  // (when the connection had not gone back to its pool yet, the request
  // went on a new one and the caller retries); either way the key keeps a
  // second reply from being stored.
  service_->SetFaults(drop_first);
  const std::uint16_t again = client_->addComment(annotation, L"Again.", comment, L"local-again");
  if (again != 200) {
    // Of the failures, only a lost connection is acceptable here; another status would mean that
    // the key was not honoured.
    EXPECT_EQ(again, wn::Client::kNoConnection);
    EXPECT_EQ(client_->addComment(annotation, L"Again.", comment, L"local-again"), 200);
  }
  EXPECT_EQ(CountReplies(service_->annotation(seeded.annotationId), "Again."), 1);

  // The same key for another text is a conflict; a key the protocol cannot
  // carry is refused before sending.
  EXPECT_EQ(client_->addComment(annotation, L"Other text", comment, local_id), 409);
  EXPECT_EQ(client_->addComment(annotation, L"x", comment, L"has space"), 400);
  EXPECT_EQ(client_->addComment(annotation, L"x", comment, std::wstring(201, L'k')), 400);
}

TEST_F(ClientTest, DroppedReplyWithoutALocalIdIsNotSentTwice) {
  SignIn();
  const Seeded seeded = Seed();  // leaves a reused connection in the pool
  svc::Faults drop_first;
  drop_first.drop_nth = 1;
  service_->ClearRequests();
  service_->SetFaults(drop_first);
  // Without a key a resent request would store a second reply: it goes over
  // a connection of its own, which the HTTP library never resends on.
  value comment;
  EXPECT_EQ(client_->addComment(fw::FromUtf8(seeded.annotationId), L"Keyless.", comment),
            wn::Client::kNoConnection);
  EXPECT_TRUE(comment.is_null());
  EXPECT_EQ(service_->requests().size(), 1u);
  // The reply was stored once although its answer was lost, so a second request would have shown
  // up here as 2.
  EXPECT_EQ(CountReplies(service_->annotation(seeded.annotationId), "Keyless."), 1);
}

// ---------------------------------------------------------------------------
// Failures of the service and of the transport.

TEST_F(ClientTest, InjectedServerErrorLeavesOutArgumentsAlone) {
  SignIn();
  const Seeded seeded = Seed();
  svc::Faults faults;
  faults.fail_nth = 1;
  service_->SetFaults(faults);
  value items = value::string("untouched");
  EXPECT_EQ(client_->getReviewItems(fw::FromUtf8(seeded.reviewId), items), 500);
  EXPECT_EQ(items, value::string("untouched"));
  EXPECT_EQ(client_->lastStatus.load(), 500);
  EXPECT_THAT(client_->lastError(), ::testing::HasSubstr(L"500"));
  // A server error says nothing about the token, so the sign-in stays, unlike after a 401.
  EXPECT_EQ(client_->signedIn.load(), 1);
  // One-shot: the next request goes through.
  EXPECT_EQ(client_->getReviewItems(fw::FromUtf8(seeded.reviewId), items), 200);
  EXPECT_TRUE(client_->lastError().empty());
}

TEST_F(ClientTest, TimeoutWellUnderASecond) {
  SignIn();
  const Seeded seeded = Seed();
  svc::Faults faults;
  // Four times the client's limit of 150 ms, so the timeout comes first with a wide margin.
  faults.delay_ms = 600;
  service_->SetFaults(faults);
  // Shortened only after SignIn(), so that the sign-in itself still has the full 5 seconds.
  client_->setTimeout(150ms);
  value items = value::string("untouched");
  EXPECT_EQ(client_->getReviewItems(fw::FromUtf8(seeded.reviewId), items), wn::Client::kTimedOut);
  EXPECT_EQ(items, value::string("untouched"));
  // No reply arrived in time, so this 408 is the client's own status.
  EXPECT_EQ(client_->lastStatus.load(), 408);
  EXPECT_THAT(client_->lastError(), ::testing::HasSubstr(L"timed out"));

  std::wstring text = L"untouched";
  EXPECT_EQ(client_->authenticate(text), wn::Client::kTimedOut);
  // A failed sign-in ends the earlier one whatever the reason, here a mere timeout.
  EXPECT_EQ(client_->signedIn.load(), 0);
  EXPECT_EQ(text, L"untouched");
}

// Every operation, as a callable that checks its out arguments are as given;
// authenticate comes last, since its failure signs the client out.
std::vector<std::pair<const char*, std::function<std::uint16_t(wn::Client&)>>> EveryOperation(
    const wn::Client::UploadData& upload, bool failing = true) {
  using Op = std::function<std::uint16_t(wn::Client&)>;
  // With failing set, a JSON out argument must still hold the "x" that each entry puts there.
  // Without it the table just drives the operations, because a success may fill the arguments.
  auto untouched = [failing](const value& v) { return !failing || v == value::string("x"); };
  // The entries copy upload and the helper. Callers pass a temporary inside the head of a
  // range-based for loop, and it may be gone before the first entry runs, so a reference would not
  // do.
  return {
      {"getUserInfo", Op([=](wn::Client& c) {
         std::wstring a = L"x", b = L"x", d = L"x";
         const auto s = c.getUserInfo(a, b, d);
         if (failing) {
           EXPECT_EQ(a + b + d, L"xxx");
         }
         return s;
       })},
      {"getDefaultOrgId", Op([=](wn::Client& c) {
         const std::wstring org = c.getDefaultOrgId();
         // A failure is shown by an empty id, as there is no out argument to compare.
         if (failing) {
           EXPECT_EQ(org, L"");
         }
         // Must be read after the call, because the number is that of this thread's latest
         // request.
         return static_cast<std::uint16_t>(c.lastStatus);
       })},
      {"sentReviewsEx", Op([=](wn::Client& c) {
         value v = value::string("x");
         const auto s = c.sentReviewsEx(L"org-1", v);
         EXPECT_TRUE(untouched(v));
         return s;
       })},
      {"getReviewItems", Op([=](wn::Client& c) {
         value v = value::string("x");
         const auto s = c.getReviewItems(L"rv-1", v);
         EXPECT_TRUE(untouched(v));
         return s;
       })},
      {"getReviewItem", Op([=](wn::Client& c) {
         value v = value::string("x");
         const auto s = c.getReviewItem(L"ri-1", v);
         EXPECT_TRUE(untouched(v));
         return s;
       })},
      {"getReviewers", Op([=](wn::Client& c) {
         std::vector<wn::api::data::User> users(1);
         const auto s = c.getReviewers(users);
         if (failing) {
           EXPECT_EQ(users.size(), 1u);
         }
         return s;
       })},
      {"upload", Op([=](wn::Client& c) {
         std::map<std::wstring, std::wstring> keys{{L"x", L"x"}};
         const auto s = c.upload(L"cart-1", upload, keys);
         if (failing) {
           EXPECT_EQ(keys.size(), 1u);
         }
         return s;
       })},
      {"getRevieweCart", Op([=](wn::Client& c) {
         wn::api::data::RevieweCart cart;
         cart.cartText = L"x";
         const auto s = c.getRevieweCart(L"cart-1", cart);
         if (failing) {
           EXPECT_EQ(cart.cartText, L"x");
         }
         return s;
       })},
      {"sendForReview",
       Op([=](wn::Client& c) { return c.sendForReview(L"cart-1", wn::api::data::RevieweCart()); })},
      {"checkout", Op([=](wn::Client& c) { return c.checkout(L"ri-1", upload); })},
      {"checkin", Op([=](wn::Client& c) { return c.checkin(L"ri-1", upload); })},
      {"latestVersion", Op([=](wn::Client& c) {
         std::wstring v = L"x";
         const auto s = c.latestVersion(L"ri-1", L"f/a.html", v);
         if (failing) {
           EXPECT_EQ(v, L"x");
         }
         return s;
       })},
      {"getFileContent", Op([=](wn::Client& c) {
         std::wstring v = L"x";
         const auto s = c.getFileContent(L"ri-1", L"f/a.html", L"1", v);
         if (failing) {
           EXPECT_EQ(v, L"x");
         }
         return s;
       })},
      {"updateReviewItem",
       Op([=](wn::Client& c) { return c.updateReviewItem(L"ri-1", L"1", L"p"); })},
      {"addComment", Op([=](wn::Client& c) {
         value v = value::string("x");
         // Passes a local id, so the request takes the keyed path; replies without a key have a
         // test of their own.
         const auto s = c.addComment(L"an-1", L"t", v, L"local-1");
         EXPECT_TRUE(untouched(v));
         return s;
       })},
      {"resolveAnnotation", Op([=](wn::Client& c) { return c.resolveAnnotation(L"an-1"); })},
      {"updateAnnotation",
       Op([=](wn::Client& c) { return c.updateAnnotation(L"an-1", rs::Annotation()); })},
      {"authenticate", Op([=](wn::Client& c) {
         std::wstring t = L"x";
         const auto s = c.authenticate(t);
         if (failing) {
           EXPECT_EQ(t, L"x");
         }
         return s;
       })},
  };
}

// A reply that authenticate() accepts as a user. Canned peers give it for the session request, so
// that the client holds a token before the reply under test arrives.
const char kUserJson[] = R"({"id":"u-1","first_name":"Ada","last_name":"Lovelace"})";

TEST_F(UploadTest, RefusedConnectionGivesStatusZeroForEveryOperation) {
  // Sign in at a peer, then let it go away: its port now refuses.
  auto peer = std::make_unique<CannedServer>([](const std::string&) {
    return CannedResponse{200, kUserJson};
  });
  wn::ClientOptions options = Options();
  options.address = web::uri(peer->url());
  client_->reset(options);
  std::wstring text;
  ASSERT_EQ(client_->authenticate(text), 200);
  // Destroying the peer closes its listening socket while the client keeps its address and token.
  // The operations below therefore get as far as connecting and do not stop at the client's own
  // 401.
  peer.reset();

  for (const auto& [name, op] : EveryOperation(Upload({L"chapters/ch3.html"}))) {
    EXPECT_EQ(op(*client_), wn::Client::kNoConnection) << name;
    EXPECT_EQ(client_->lastStatus.load(), 0) << name;
    EXPECT_FALSE(client_->lastError().empty()) << name;
  }
  EXPECT_EQ(client_->signedIn.load(), 0);  // authenticate, in the table, failed too

  // Keeps a port bound without listening on it, so connecting is refused and no other program can
  // take the port meanwhile.
  vz_test::RefusingPort refusing;
  options.address = web::uri(refusing.url());
  client_->reset(options);
  EXPECT_EQ(client_->authenticate(text), 0) << client_->lastError();
  // An address that is no http address answers 0 as well, without throwing.
  options.address = web::uri("ftp://127.0.0.1/");
  client_->reset(options);
  EXPECT_EQ(client_->authenticate(text), 0);
  options.address = web::uri();  // none set
  client_->reset(options);
  EXPECT_EQ(client_->authenticate(text), 0);
  EXPECT_THAT(client_->lastError(), ::testing::HasSubstr(L"address"));
}

TEST_F(UploadTest, MalformedRepliesGive502AndLeaveOutArgumentsAlone) {
  // Each body is sent with a success status and the right length, so the content alone has to make
  // the client refuse it. Some are broken JSON, others are valid JSON of the wrong shape.
  const struct {
    const char* name;
    std::string body;
  } bodies[] = {
      {"not JSON", "<html>gateway</html>"},
      {"empty", ""},
      {"truncated", R"({"id": "u-1", "first)"},
      {"a number", "42"},
      {"array of numbers", "[1, 2]"},
      {"two high surrogates", R"("\ud800\ud800")"},
      {"surrogates in a text", R"({"id": "\ud800\ud800", "first_name": "\udc00"})"},
      {"object with wrong member types",
       R"({"id": 7, "first_name": [], "keys": {"a": 1}, "version": 3, "content": "%%%",
           "items": "none", "reviewers": [1]})"},
  };
  for (const auto& b : bodies) {
    // authenticate answers a proper user so that the client holds a token;
    // every other request gets the malformed body (upload its 201).
    CannedServer peer([&b](const std::string& request) {
      if (request.rfind("POST /api/v1/session", 0) == 0) return CannedResponse{200, kUserJson};
      // The space after the word ends the target in the request line, so a longer path that merely
      // contains it is not matched.
      const bool upload = request.find("/uploads ") != std::string::npos;
      return CannedResponse{upload ? 201 : 200, b.body};
    });
    wn::ClientOptions options = Options();
    options.address = web::uri(peer.url());
    client_->reset(options);
    std::wstring text;
    ASSERT_EQ(client_->authenticate(text), 200);
    for (const auto& [name, op] : EveryOperation(Upload({L"chapters/ch3.html"}))) {
      // This peer answers the session request properly, so authenticate would succeed here.
      if (std::string(name) == "authenticate") continue;
      // Operations without an out argument, such as resolveAnnotation, have to read and check the
      // reply as well.
      EXPECT_EQ(op(*client_), wn::Client::kBadReply) << name << " / " << b.name;
    }
  }
  // Review items go into the store as they come, so they must carry an id
  // and their annotations.
  {
    CannedServer peer([](const std::string& request) {
      if (request.rfind("POST /api/v1/session", 0) == 0) return CannedResponse{200, kUserJson};
      if (request.find("/items ") != std::string::npos) {
        // The first item is complete and the second lacks its annotations: one bad element must
        // reject the whole list.
        return CannedResponse{200, R"([{"id": "ri-1", "annotations": []}, {"id": "ri-2"}])"};
      }
      // The single item has its annotations but no id.
      return CannedResponse{200, R"({"annotations": []})"};
    });
    wn::ClientOptions options = Options();
    options.address = web::uri(peer.url());
    client_->reset(options);
    std::wstring text;
    ASSERT_EQ(client_->authenticate(text), 200);
    value out = value::string("x");
    EXPECT_EQ(client_->getReviewItems(L"rv-1", out), wn::Client::kBadReply);
    EXPECT_EQ(client_->getReviewItem(L"ri-1", out), wn::Client::kBadReply);
    EXPECT_EQ(out, value::string("x"));
  }
  // A sign-in answered with something that is no user leaves the client
  // signed out.
  CannedServer peer([](const std::string&) { return CannedResponse{200, "[]"}; });
  wn::ClientOptions options = Options();
  options.address = web::uri(peer.url());
  client_->reset(options);
  std::wstring text = L"x";
  // An empty array is valid JSON and comes with status 200, yet it names no user, so the sign-in
  // fails as a bad reply.
  EXPECT_EQ(client_->authenticate(text), wn::Client::kBadReply);
  EXPECT_EQ(client_->signedIn.load(), 0);
  EXPECT_EQ(text, L"x");
}

// The calling thread's latest request as a status: its code names the kind
// of failure, its number is the status the operation answered (and
// lastStatus holds), its message is lastError; a success after a failure
// clears it.
TEST_F(ClientTest, LastResultIsTheAnsweredStatusWithItsKindAndWords) {
  using Code = fw::Status::Code;
  CannedServer malformed([](const std::string& request) {
    if (request.rfind("POST /api/v1/session", 0) == 0) return CannedResponse{200, kUserJson};
    return CannedResponse{200, "42"};
  });
  vz_test::RefusingPort refusing;
  // Builds the usual options for another address; the lambda needs this because Options() belongs
  // to the fixture.
  auto at = [this](const std::string& url, std::chrono::milliseconds timeout = 5s) {
    wn::ClientOptions options = Options();
    options.address = web::uri(url);
    options.timeout = timeout;
    return options;
  };
  std::wstring text;
  value out;
  // A row starts signed out and without faults, so one that needs a token signs in by itself. The
  // code and the number together tell cases apart: 401 is kUnavailable when the client has no
  // token but kServiceError when the service refuses one, and kUnavailable also covers 0 for no
  // connection and 408 for a timeout.
  const struct {
    const char* name;
    std::function<std::uint16_t()> run;
    Code code;
    std::uint16_t status;
  } cases[] = {
      {"refused before sending", [&] { return client_->getReviewItems(L"", out); },
       Code::kInvalidArgument, 400},
      {"upload refused by its own check",
       [&] {
         wn::Client::UploadData data;
         data.name = L"s1";
         data.baseFolder = L"/nonexistent-base";
         data.files = {L"../outside.html"};
         std::map<std::wstring, std::wstring> keys;
         return client_->upload(L"cart-1", data, keys);
       },
       Code::kInvalidArgument, 400},
      {"not signed in", [&] { return client_->getReviewItems(L"rv-1", out); }, Code::kUnavailable,
       401},
      {"the service's failure answer",
       [&] {
         EXPECT_EQ(client_->authenticate(text), 200);
         svc::Faults faults;
         // Set after the sign-in, which would otherwise be the request that fails.
         faults.fail_nth = 1;
         service_->SetFaults(faults);
         return client_->getReviewItems(L"rv-1", out);
       },
       Code::kServiceError, 500},
      {"the service refuses the token",
       [&] {
         client_->reset(Options("tok-wrong"));
         return client_->authenticate(text);
       },
       Code::kServiceError, 401},
      {"a malformed reply",
       [&] {
         client_->reset(at(malformed.url()));
         EXPECT_EQ(client_->authenticate(text), 200);
         return client_->getReviewItems(L"rv-1", out);
       },
       Code::kCorruption, 502},
      {"no connection",
       [&] {
         client_->reset(at(refusing.url()));
         return client_->authenticate(text);
       },
       Code::kUnavailable, 0},
      {"timed out",
       [&] {
         svc::Faults faults;
         // The same 600 ms delay against a 150 ms limit as in the timeout test, this time with the
         // limit set through the options.
         faults.delay_ms = 600;
         service_->SetFaults(faults);
         client_->reset(at(service_->base_url(), 150ms));
         return client_->authenticate(text);
       },
       Code::kUnavailable, 408},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous row left behind; a delay, for instance, would otherwise slow the
    // requests of the rows that follow.
    service_->ClearFaults();
    client_->reset(Options());
    const std::uint16_t status = c.run();
    EXPECT_EQ(status, c.status);
    const fw::Status result = client_->lastResult();
    EXPECT_EQ(result.code(), c.code) << result.ToString();
    EXPECT_EQ(result.number(), static_cast<int>(status));
    EXPECT_EQ(client_->lastStatus.load(), status);
    EXPECT_FALSE(result.message().empty());
    // The status holds UTF-8 and lastError() wide text, so one is converted before they are
    // compared.
    EXPECT_EQ(fw::FromUtf8(result.message()), client_->lastError());

    // The row may have left a fault or another address, and the success that follows has to come
    // from the working service.
    service_->ClearFaults();
    client_->reset(Options());
    ASSERT_EQ(client_->authenticate(text), 200);
    EXPECT_TRUE(client_->lastResult().ok());
    EXPECT_EQ(client_->lastError(), L"");
  }
}

TEST_F(ClientTest, ServiceRejectingTheTokenSignsTheClientOut) {
  // Atomic because the peer's connection thread reads it in the handler while the test thread sets
  // it.
  std::atomic<bool> revoked{false};
  CannedServer peer([&revoked](const std::string&) {
    return revoked ? CannedResponse{401, R"({"error":"unauthorized","message":"no"})"}
                   : CannedResponse{200, kUserJson};
  });
  wn::ClientOptions options = Options();
  options.address = web::uri(peer.url());
  client_->reset(options);
  std::wstring text;
  ASSERT_EQ(client_->authenticate(text), 200);
  ASSERT_EQ(client_->signedIn.load(), 1);
  revoked = true;
  std::wstring a, b, c;
  EXPECT_EQ(client_->getUserInfo(a, b, c), 401);
  EXPECT_EQ(client_->signedIn.load(), 0);
  // Taken after the 401 that ended the sign-in. The next call must answer 401 without raising this
  // count.
  const std::size_t sent = peer.requests().size();
  EXPECT_EQ(client_->getUserInfo(a, b, c), 401);
  EXPECT_EQ(peer.requests().size(), sent);  // no token left to send
}

TEST_F(UploadTest, RequestsShareAConnectionExceptThoseNeverToRepeat) {
  CannedServer peer([](const std::string& request) {
    if (request.rfind("POST /api/v1/session", 0) == 0) return CannedResponse{200, kUserJson};
    if (request.find("/uploads ") != std::string::npos)
      return CannedResponse{201, R"({"keys":{}})"};
    // Enough of a reply for resolveAnnotation to succeed.
    return CannedResponse{200, R"({"id":"an-1"})"};
  });
  wn::ClientOptions options = Options();
  options.address = web::uri(peer.url());
  client_->reset(options);
  std::wstring text;
  ASSERT_EQ(client_->authenticate(text), 200);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(client_->resolveAnnotation(L"an-1"), 200);
  std::map<std::wstring, std::wstring> keys;
  EXPECT_EQ(client_->upload(L"cart-1", Upload({L"css/book.css"}), keys), 201);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client_->resolveAnnotation(L"an-1"), 200);

  const std::vector<int> connection = peer.connection_of_requests();
  // One sign-in, five resolves, one upload and three resolves make 10, so the upload has index 6.
  ASSERT_EQ(connection.size(), 10u);
  // The library hands a connection back to its pool just after the reply
  // is read, so a request sent at once may now and then open another; most
  // requests still share one.
  std::set<int> shared(connection.begin(), connection.begin() + 6);
  // Skips index 6 and adds the last three requests, so the set covers the nine that may share a
  // connection.
  shared.insert(connection.begin() + 7, connection.end());
  // Leaves room for three extra connections among nine requests; without reuse there would be
  // nine.
  EXPECT_LE(shared.size(), 4u);
  // The upload came on a connection of its own.
  EXPECT_EQ(shared.count(connection[6]), 0u);
}

TEST_F(ClientTest, AddressPathAndIdsAreEncoded) {
  CannedServer peer([](const std::string& request) {
    if (request.rfind("POST", 0) == 0) return CannedResponse{200, kUserJson};
    // One body serves both reads: latestVersion takes the version from it, while for getReviewItem
    // only the request line matters.
    return CannedResponse{200, R"({"id":"f","version":"3"})"};
  });
  wn::ClientOptions options = Options();
  // The slash at the end of the base path must not be doubled when the client appends its own
  // path, as the request lines below show.
  options.address = web::uri(peer.url() + "base/path/");
  client_->reset(options);
  std::wstring text;
  ASSERT_EQ(client_->authenticate(text), 200);
  std::wstring version;
  // Inside the file parameter the slash, the ampersand and the equals sign are data and must be
  // escaped, or they would change how the query is split. A space becomes %20, and U+00E9 becomes
  // its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(client_->latestVersion(L"ri 1", L"up/a b&c=\u00e9.html", version), 200);
  EXPECT_EQ(version, L"3");
  value item;
  // The result is ignored, as the reply lacks the annotations an item needs. In the id, an
  // unescaped slash, question mark or hash would end or split the path segment.
  client_->getReviewItem(L"a/b?c#d", item);
  const std::vector<std::string> requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "POST /base/path/api/v1/session HTTP/1.1");
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")),
            "GET /base/path/api/v1/files/latest?file=up%2Fa%20b%26c%3D%C3%A9.html&item=ri%201 "
            "HTTP/1.1");
  EXPECT_EQ(requests[2].substr(0, requests[2].find("\r\n")),
            "GET /base/path/api/v1/review-items/a%2Fb%3Fc%23d HTTP/1.1");
}

TEST_F(ClientTest, TlsCertificatesAreVerified) {
  // Declared before the peer so that it is destroyed after it: the server's TLS context lives in
  // the certificate's OpenSSL library context.
  const vz_test::TestCertificate certificate;
  CannedServer peer(
      [](const std::string&) {
        return CannedResponse{200, kUserJson};
      },
      &certificate);
  const auto ca_file = home_.root() / "ca.pem";
  WriteFile(ca_file, certificate.pem());
  std::wstring text;

  wn::ClientOptions options = Options();
  options.address = web::uri(peer.url("https"));
  client_->reset(options);
  EXPECT_EQ(client_->authenticate(text), wn::Client::kNoConnection);  // unknown issuer
  EXPECT_EQ(client_->signedIn.load(), 0);

  // The certificate is self-signed and marked as a CA, so its own PEM text can serve as the list
  // of trusted issuers.
  options.caFile = ca_file.string();
  client_->reset(options);
  EXPECT_EQ(client_->authenticate(text), 200) << client_->lastError();
  EXPECT_EQ(client_->signedIn.load(), 1);

  // Trusted issuer, but the certificate does not name this host.
  options.address = web::uri(peer.url("https", "localhost"));
  client_->reset(options);
  // The name leads to the same server, but the certificate lists just the IP address 127.0.0.1. A
  // failed verification counts as no connection, because no HTTP reply was ever read.
  EXPECT_EQ(client_->authenticate(text), wn::Client::kNoConnection);
  EXPECT_EQ(client_->signedIn.load(), 0);
}

// ---------------------------------------------------------------------------
// The token stays in the Authorization header.

TEST_F(UploadTest, TokenAppearsOnlyInTheAuthorizationHeader) {
  std::vector<std::wstring> texts;  // everything the client reported
  std::wstring text;
  client_->authenticate(text);
  texts.push_back(text);
  texts.push_back(client_->lastError());
  const Seeded seeded = Seed();
  // Passes false because the service is running here: an operation may succeed and fill its out
  // arguments, which must not count as a failure.
  for (const auto& [name, op] : EveryOperation(Upload({L"chapters/ch3.html"}), false)) {
    op(*client_);
    texts.push_back(client_->lastError());
  }
  std::wstring first, last, id;
  client_->getUserInfo(first, last, id);
  value comment;
  client_->addComment(fw::FromUtf8(seeded.annotationId), L"ok", comment, L"local-2");
  texts.insert(texts.end(), {first, last, id, fw::FromUtf8(comment.serialize())});
  std::map<std::wstring, std::wstring> keys;
  // A refusal that happens before sending has an error text of its own, which must not contain the
  // token either.
  client_->upload(L"cart-9", Upload({L"../outside/secret.txt"}), keys);
  texts.push_back(client_->lastError());

  const std::vector<svc::RecordedRequest> requests = service_->requests();
  // Makes sure that the loop below has enough requests to look at, since it would pass on an empty
  // list.
  ASSERT_GT(requests.size(), 10u);
  for (const svc::RecordedRequest& r : requests) {
    // Shows that the token did arrive, so its absence elsewhere is not due to it never being sent.
    EXPECT_TRUE(r.authorized) << r.target;
    EXPECT_EQ(r.target.find(kToken), std::string::npos) << r.target;
    EXPECT_EQ(r.body.find(kToken), std::string::npos) << r.target;
    for (const auto& [header, value] : r.headers) {
      // HTTP header names have no fixed case, so the one header that may hold the token is matched
      // without regard to it.
      if (strcasecmp(header.c_str(), "Authorization") == 0) continue;
      EXPECT_EQ(value.find(kToken), std::string::npos) << header;
    }
  }
  for (const std::wstring& t : texts) EXPECT_EQ(t.find(kTokenWide), std::wstring::npos) << t;

  // On the wire: once, in the Authorization header, per request. Even a
  // service that echoes the token in its error text does not get it into
  // the client's.
  CannedServer peer([](const std::string&) {
    return CannedResponse{
        401, std::string(R"({"error":"unauthorized","message":"bad token )") + kToken + "\"}"};
  });
  wn::ClientOptions options = Options();
  options.address = web::uri(peer.url());
  client_->reset(options);
  EXPECT_EQ(client_->authenticate(text), 401);
  // The rest of the service's message has to survive; only the token is taken out of it.
  EXPECT_THAT(client_->lastError(), ::testing::HasSubstr(L"bad token"));
  EXPECT_EQ(client_->lastError().find(kTokenWide), std::wstring::npos);
  ASSERT_EQ(peer.requests().size(), 1u);
  const std::string raw = peer.requests()[0];
  const std::size_t at = raw.find(kToken);
  ASSERT_NE(at, std::string::npos);
  // A second search, starting just after the first hit, proves that the token occurs once in the
  // raw request.
  EXPECT_EQ(raw.find(kToken, at + 1), std::string::npos);
  // Cuts out the line around the token, from just after the line break before it up to the next
  // one. Such a break exists for a header, because the request line comes first.
  const std::size_t begin = raw.rfind("\r\n", at) + 2;
  std::string line = raw.substr(begin, raw.find("\r\n", at) - begin);
  // The expression has to match the whole line, so nothing may follow the token. The token
  // consists of letters, digits and hyphens and needs no escaping in the pattern.
  EXPECT_THAT(line, ::testing::MatchesRegex(std::string("[Aa]uthorization: *Bearer ") + kToken));
}

// ---------------------------------------------------------------------------
// The shared instance and its use from two threads.

TEST_F(ClientTest, SharedInstanceAddressAndSignIn) {
  // The instance outlives the test, so each test that uses it sets its options first and puts
  // empty ones back at the end.
  wn::Client& shared = wn::Client::instance();
  EXPECT_EQ(&shared, &wn::Client::instance());
  shared.reset(Options());
  std::wstring text;
  ASSERT_EQ(shared.authenticate(text), 200);

  // Setting the same address again keeps the sign-in; another address ends it.
  EXPECT_EQ(&wn::Client::instance(web::uri(service_->base_url())), &shared);
  EXPECT_EQ(shared.signedIn.load(), 1);
  vz_test::RefusingPort refusing;
  wn::Client::instance(web::uri(refusing.url()));
  EXPECT_EQ(shared.signedIn.load(), 0);
  EXPECT_EQ(shared.address().to_string(), refusing.url());
  // The service stops with the fixture, so the shared client must not keep its address or sign-in.
  shared.reset(wn::ClientOptions());
}

TEST(ClientOptionsTest, DefaultsComeFromTheSettings) {
  vz_test::IsolatedHome home;
  // The isolated home has no settings yet, so these are the built-in defaults.
  EXPECT_EQ(wn::DefaultClientOptions().timeout, 30s);
  EXPECT_TRUE(wn::DefaultClientOptions().address.is_empty());
  EXPECT_EQ(wn::DefaultClientOptions().caFile, "");
  WriteFile(home.settings(), "[Common]\nWendrelTimeoutMs=1500\nWendrelCaFile=/etc/vz/ca.pem\n");
  // The new value shows without a restart or reload, so each call has to take the settings as they
  // are now.
  EXPECT_EQ(wn::DefaultClientOptions().timeout, 1500ms);
  EXPECT_EQ(wn::DefaultClientOptions().caFile, "/etc/vz/ca.pem");
  WriteFile(home.settings(), "[Common]\nWendrelTimeoutMs=-4\n");
  // A negative timeout is not used; the default of 30 seconds takes its place.
  EXPECT_EQ(wn::DefaultClientOptions().timeout, 30s);
}

TEST_F(ClientTest, SharedInstanceServesTwoThreads) {
  wn::Client& shared = wn::Client::instance();
  shared.reset(Options());
  std::wstring text;
  ASSERT_EQ(shared.authenticate(text), 200);
  const Seeded seeded = Seed();

  // Counted in the monitor thread and compared after join(). The checks stay in the test thread,
  // so the worker just adds up its successes.
  std::atomic<int> monitor_ok{0};
  std::thread monitor([&] {
    for (int i = 0; i < 20; ++i) {
      value items;
      if (wn::Client::instance().getReviewItems(fw::FromUtf8(seeded.reviewId), items) == 200 &&
          items.size() == 1) {
        ++monitor_ok;
      }
      (void)wn::Client::instance().signedIn.load();
    }
  });
  int main_ok = 0;
  for (int i = 0; i < 20; ++i) {
    value comment;
    // The comparison adds 1 for each success. The local ids differ from round to round, so the
    // service must store each reply and not take it for a retry.
    main_ok += shared.addComment(fw::FromUtf8(seeded.annotationId), L"reply " + std::to_wstring(i),
                                 comment, L"local-" + std::to_wstring(i)) == 200;
    (void)shared.lastStatus.load();
    (void)shared.lastError();
  }
  monitor.join();
  EXPECT_EQ(monitor_ok, 20);
  EXPECT_EQ(main_ok, 20);
  // The 20 replies from the loop plus the one from Seed().
  EXPECT_EQ(service_->annotation(seeded.annotationId).at(params::COMMENTS).size(), 21u);
  shared.reset(wn::ClientOptions());
}

TEST_F(ClientTest, EachThreadReadsTheStatusAndErrorOfItsOwnRequests) {
  wn::Client& shared = wn::Client::instance();
  shared.reset(Options());
  std::wstring text;
  ASSERT_EQ(shared.authenticate(text), 200);
  const Seeded seeded = Seed();
  value items;
  ASSERT_EQ(shared.getReviewItems(fw::FromUtf8(seeded.reviewId), items), 200);

  // Another thread's request fails after this thread's succeeded...
  std::uint16_t otherStatus = 0;
  std::wstring otherError;
  std::thread other([&] {
    value none;
    EXPECT_EQ(wn::Client::instance().getReviewItems(L"rv-none", none), 404);
    // Read in the thread that made the request, because another thread would see the result of its
    // own latest request.
    otherStatus = wn::Client::instance().lastStatus;
    otherError = wn::Client::instance().lastError();
  });
  other.join();
  EXPECT_EQ(otherStatus, 404);
  EXPECT_THAT(otherError, ::testing::HasSubstr(L"404"));
  // ... and this thread still reads its own success.
  EXPECT_EQ(shared.lastStatus.load(), 200);
  EXPECT_EQ(shared.lastError(), L"");

  // The other way round: this thread's failure is not the other's.
  EXPECT_EQ(shared.getReviewItems(L"rv-none", items), 404);
  // A new thread that has made no request reads 0, not the 404 that this thread has just received.
  std::thread later([&] { otherStatus = wn::Client::instance().lastStatus; });
  later.join();
  EXPECT_EQ(otherStatus, 0);
  EXPECT_EQ(shared.lastStatus.load(), 404);
  shared.reset(wn::ClientOptions());
}

}  // namespace
