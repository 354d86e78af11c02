// Replies from the service that are malformed: not JSON, cut short, of the
// wrong type, missing their ids, huge (20 MB) or nested 100000 deep. A
// scripted HTTP peer answers one request of RefreshReview, RefreshforDoc,
// RefreshAll or the refresh-needed monitor with such a body and every other
// one as the service would. Each is handled without a crash or a hang: the
// operation ends, the store is byte for byte as it was, and the author's
// unsent reply and resolution are still there to be sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "client/canned_server.h"
#include "component/monitor.h"
#include "component_ops/ops_fixture.h"
#include "platform/bus/command_manager.h"
#include "platform/framework/clock.h"

namespace ops_test {
namespace {

// The requests the scripted peer tells apart.
enum class Route { kSession, kOrg, kSent, kItems, kItem, kComment, kResolve, kOther };

const char* Name(Route route) {
  switch (route) {
    case Route::kSession:
      return "authenticate";
    case Route::kOrg:
      return "getDefaultOrgId";
    case Route::kSent:
      return "sentReviewsEx";
    case Route::kItems:
      return "getReviewItems";
    case Route::kItem:
      return "getReviewItem";
    case Route::kComment:
      return "addComment";
    case Route::kResolve:
      return "resolveAnnotation";
    default:
      return "other";
  }
}

// The route of a raw request: its request line's method and path.
Route RouteOf(const std::string& request) {
  const std::string line = request.substr(0, request.find("\r\n"));
  auto is = [&](const std::string& start) { return line.rfind(start, 0) == 0; };
  if (is("POST /api/v1/session ")) return Route::kSession;
  if (is("GET /api/v1/orgs/default ")) return Route::kOrg;
  if (is("GET /api/v1/orgs/org-1/reviews/sent ")) return Route::kSent;
  if (is("GET /api/v1/reviews/rv-1/items ")) return Route::kItems;
  if (is("GET /api/v1/review-items/ri-1 ")) return Route::kItem;
  if (is("POST /api/v1/annotations/an-1/comments ")) return Route::kComment;
  if (is("POST /api/v1/annotations/an-2/resolve ")) return Route::kResolve;
  return Route::kOther;
}

const char kUser[] =
    R"({"id":"u-1","first_name":"Ada","last_name":"Lovelace","email":"ada@example.org","picture_url":""})";
const char kReviewer[] =
    R"({"id":"u-2","first_name":"Grace","last_name":"Hopper","email":"grace@example.org","picture_url":""})";

value Review() {
  return value::parse(R"({"id":"rv-1","description":"Chapter review","completed":false,)"
                      R"("created_time":"2026-03-01T09:05:07.000Z","created_by":)" +
                      std::string(kUser) +
                      R"(,"meta_data":{"project_path":"C:\\Projects\\Manual\\"},)"
                      R"("reviewers":["u-2"],"text1":"","text2":"","text3":""})");
}

value Annotation(const std::string& id, const std::string& text) {
  return value::parse(R"({"id":")" + id + R"(","type":"comment","text":")" + text +
                      R"(","resolved":false,"dirty":false,"review_item_id":"ri-1",)"
                      R"("created_time":"2026-03-01T10:00:00.000Z","created_by":)" +
                      std::string(kReviewer) +
                      R"(,"data":{"quote":"q","bookmark":{"start_data":[0,1],"start_offset":2,)"
                      R"("end_data":[0,1],"end_offset":5}},"comments":[]})");
}

// The review item as the service holds it.
value Item() {
  value item = value::parse(
      R"({"id":"ri-1","review_id":"rv-1","subject_id":"review_upload_t/doc1.html",)"
      R"("subject_type":"document","description":"Chapter review",)"
      R"("created_time":"2026-03-01T09:05:07.000Z",)"
      R"("data":{"local_path":"C:/Projects/Manual/ch1.html","file_label":"Doc 1","version":"1"}})");
  item[params::ANNOTATIONS] =
      value::array({Annotation("an-1", "Please rephrase."), Annotation("an-2", "colour")});
  return item;
}

// The same item in the store: the author replied to an-1 and resolved an-2,
// neither sent yet.
value StoredItem() {
  value item = Item();
  value reply = value::parse(R"({"id":"3f0c2a8e-9d1b-4c55-8e21-6a7b9c0d1e2f","text":"My reply",)"
                             R"("dirty":true,"created_time":"2026-03-01T11:00:00",)"
                             R"("created_by":{"first_name":"Ada","last_name":"Lovelace"}})");
  item[params::ANNOTATIONS][0][params::COMMENTS] = value::array({reply});
  item[params::ANNOTATIONS][1][params::RESOLVED] = value::boolean(true);
  item[params::ANNOTATIONS][1][params::DIRTY] = value::boolean(true);
  return item;
}

// A body 20 MB long: a review list, item list or object holding one huge
// text where the objects should be.
const std::string& Huge() {
  static const std::string body = "[\"" + std::string(20u << 20, 'x') + "\"]";
  return body;
}

// 100000 arrays inside each other.
const std::string& Deep() {
  static const std::string body = std::string(100000, '[') + std::string(100000, ']');
  return body;
}

struct Case {
  const char* name;
  Route route;  // the request answered with the body (status 200)
  std::string body;
  // The huge and the deep bodies are made when a test needs them, not for
  // every case when the program starts.
  const std::string& (*make)() = nullptr;
  const std::string& Body() const { return make != nullptr ? make() : body; }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The bodies every route gets, then those that have the wrong shape for it.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  const struct {
    Route route;
    std::string good;
    std::vector<std::pair<const char*, std::string>> shapes;
  } routes[] = {
      {Route::kComment,
       R"({"id":"cm-9","text":"My reply","dirty":false})",
       {{"Array", "[]"},
        {"IdNumber", R"({"id":9,"text":"My reply"})"},
        {"NoId", R"({"text":"My reply","dirty":false})"},
        {"EmptyId", R"({"id":""})"}}},
      {Route::kResolve,
       Annotation("an-2", "colour").serialize(),
       {{"Array", "[]"}, {"IdNumber", R"({"id":2})"}, {"NoId", R"({"resolved":true})"}}},
      {Route::kItems,
       value::array({Item()}).serialize(),
       {{"Object", Item().serialize()},
        {"ItemNumber", "[5]"},
        {"NoId", R"([{"annotations":[]}])"},
        {"IdNumber", R"([{"id":1,"annotations":[]}])"},
        {"AnnotationsObject", R"([{"id":"ri-1","annotations":{}}])"},
        {"NoAnnotations", R"([{"id":"ri-1"}])"}}},
      {Route::kItem,
       Item().serialize(),
       {{"Array", value::array({Item()}).serialize()},
        {"NoId", R"({"annotations":[]})"},
        {"IdNumber", R"({"id":1,"annotations":[]})"},
        {"AnnotationsString", R"({"id":"ri-1","annotations":"none"})"}}},
      {Route::kSent,
       value::array({Review()}).serialize(),
       {{"Object", Review().serialize()},
        {"ReviewNumber", "[5]"},
        {"NoId", R"([{"description":"Chapter review"}])"},
        {"IdNumber", R"([{"id":1}])"}}},
      {Route::kOrg, R"({"id":"org-1"})", {{"Array", R"(["org-1"])"}, {"IdNumber", R"({"id":1})"}}},
      {Route::kSession, kUser, {{"Array", "[]"}, {"NameNumber", R"({"id":"u-1","first_name":1})"}}},
  };
  for (const auto& r : routes) {
    cases.push_back({"NotJson", r.route, "<html><body>Service Unavailable</body></html>"});
    cases.push_back({"Empty", r.route, ""});
    cases.push_back({"Truncated", r.route, r.good.substr(0, r.good.size() / 2)});
    cases.push_back({"TrailingGarbage", r.route, r.good + "}}"});
    cases.push_back({"Huge", r.route, std::string(), &Huge});
    cases.push_back({"Deep", r.route, std::string(), &Deep});
    for (const auto& [name, body] : r.shapes) cases.push_back({name, r.route, body});
  }
  return cases;
}

// Runs the callback after each monitor cycle, and lets the test wait for
// cycles. Kept alive by the monitor thread as long as it runs.
struct CycleCounter {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned cycles = 0;

  bool WaitFor(unsigned count) {
    std::unique_lock<std::mutex> lock(mutex);
    const unsigned target = cycles + count;
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return cycles >= target; });
  }
};

// The component against the scripted peer (the base fixture's local service
// stays unused), on a store that holds the review and its item with the
// author's unsent work.
class MalformedReplyTest : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    if (HasFatalFailure()) return;
    peer_ = std::make_unique<vz_test::CannedServer>(
        [this](const std::string& request) { return Answer(request); });
    // The store holds the review and its item with the author's unsent work.
    ASSERT_TRUE(rs::cache::DumpJSONFile(W(StoreFile()), rs::cache::Element::Reviews,
                                        value::array({Review()})));
    ASSERT_TRUE(rs::cache::DumpJSONFile(W(StoreFile()), rs::cache::Element::ReviewItems,
                                        value::array({StoredItem()})));
    stored_ = StoreBytes();
  }

  void TearDown() override {
    if (RSComponent* component = RSComponent::Instance()) component->Finalize();
    peer_.reset();
    OpsTest::TearDown();
  }

  // What the peer answers for route: the service's reply unless set.
  void Set(Route route, int status, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[route] = vz_test::CannedResponse{status, std::move(body)};
  }

  vz_test::CannedResponse Answer(const std::string& request) {
    const Route route = RouteOf(request);
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back(route);
    const auto set = answers_.find(route);
    if (set != answers_.end()) return set->second;
    switch (route) {
      case Route::kSession:
        return {200, kUser};
      case Route::kOrg:
        return {200, R"({"id":"org-1"})"};
      case Route::kSent:
        return {200, value::array({Review()}).serialize()};
      case Route::kItems:
        return {200, value::array({Item()}).serialize()};
      case Route::kItem:
        return {200, Item().serialize()};
      case Route::kComment:
        return {200, R"({"id":"cm-9","text":"My reply","dirty":false})"};
      case Route::kResolve: {
        value resolved = Annotation("an-2", "colour");
        resolved[params::RESOLVED] = value::boolean(true);
        return {200, resolved.serialize()};
      }
      default:
        return {404, R"({"error":"no_route","message":"not scripted"})"};
    }
  }

  int Asked(Route route) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (Route r : asked_) n += r == route ? 1 : 0;
    return n;
  }

  // Makes the component against the peer; signed in when the peer's sign-in
  // answer allows it.
  void Start() {
    vz_test::WriteFile(vz_test::ComponentWorld::Settings(),
                       "[Common]\nWendrelPath=" + peer_->url() + "\nEnableWendrelServices=1\n");
    RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, kProject, StoreFolder());
  }

  // The author's reply and resolution are still in the store, unsent.
  void ExpectUnsentWorkKept() const {
    const value items = StoreItems();
    const auto replies = RepliesWithText(FindAnnotation(items, "an-1"), "My reply");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(Flag(replies[0], params::DIRTY));
    EXPECT_TRUE(Flag(FindAnnotation(items, "an-2"), params::RESOLVED));
    EXPECT_TRUE(Flag(FindAnnotation(items, "an-2"), params::DIRTY));
  }

  // Runs monitor cycles against the peer; how many commands the monitor
  // posted to the main thread meanwhile.
  std::size_t MonitorPosts(unsigned cycles) {
    auto counter = std::make_shared<CycleCounter>();
    auto clock = std::make_shared<fw::SimulatedClock>(std::chrono::milliseconds(5));
    clock->OnPause([counter](unsigned) {
      std::lock_guard<std::mutex> lock(counter->mutex);
      ++counter->cycles;
      counter->changed.notify_all();
    });
    {
      const fw::ScopedClock scoped(clock);
      Start();
    }
    EXPECT_EQ(wn::Client::instance().signedIn.load(), 1);
    Component().SetFilteredReviewData(L"rv-1", L"ri-1");
    Component().SetNotifyFlag(0);
    // The cycle under way may have begun before the watched review was set.
    EXPECT_TRUE(counter->WaitFor(cycles + 1));
    Component().SetNotifyFlag(1);
    return hsk::PumpMainThreadQueue();
  }

  std::unique_ptr<vz_test::CannedServer> peer_;
  std::string stored_;

 private:
  mutable std::mutex mutex_;
  std::map<Route, vz_test::CannedResponse> answers_;
  std::vector<Route> asked_;
};

// The scripted peer's well-formed answers are taken: a push stores the
// service's comment and clears the unsent marks. With the pushes failing,
// the fetches of the same review leave the store byte for byte as it was,
// which the malformed cases below rely on.
TEST_F(MalformedReplyTest, WellFormedRepliesAreTaken) {
  Start();
  ASSERT_EQ(wn::Client::instance().signedIn.load(), 1);
  EXPECT_TRUE(Component().SyncLocalCache());
  EXPECT_EQ(Asked(Route::kComment), 1);
  EXPECT_EQ(Asked(Route::kResolve), 1);
  const value items = StoreItems();
  const auto replies = RepliesWithText(FindAnnotation(items, "an-1"), "My reply");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Str(replies[0], params::ID), "cm-9");
  EXPECT_FALSE(Flag(replies[0], params::DIRTY));
  EXPECT_FALSE(Flag(FindAnnotation(items, "an-2"), params::DIRTY));

  // With the pushes failing, a fetch of the same item leaves the store as it
  // was: the unsent work is carried into the fetched item.
  ASSERT_TRUE(rs::cache::DumpJSONFile(W(StoreFile()), rs::cache::Element::ReviewItems,
                                      value::array({StoredItem()})));
  Set(Route::kComment, 500, R"({"error":"internal","message":"x"})");
  Set(Route::kResolve, 500, R"({"error":"internal","message":"x"})");
  Component().RefreshReview(L"rv-1");
  EXPECT_EQ(StoreBytes(), stored_);
  Component().RefreshforDoc(CString(L"C:/Projects/Manual/ch1.html"));
  EXPECT_EQ(StoreBytes(), stored_);
  Component().RefreshAll();
  EXPECT_EQ(StoreBytes(), stored_);
}

// The monitor against the peer: a well-formed answer with more replies than
// the store holds is posted as "refresh needed".
TEST_F(MalformedReplyTest, MonitorPostsWhenWellFormedCountsDiffer) {
  value more = Item();
  more[params::ANNOTATIONS][0][params::COMMENTS] = value::array({value::parse(
      R"({"id":"cm-1","text":"Another","dirty":false,"created_time":"2026-03-01T10:05:00.000Z",)"
      R"("created_by":)" +
      std::string(kReviewer) + "}")});
  more[params::ANNOTATIONS][1][params::COMMENTS] = more[params::ANNOTATIONS][0][params::COMMENTS];
  Set(Route::kItems, 200, value::array({more}).serialize());
  EXPECT_GE(MonitorPosts(2), 1u);
  EXPECT_EQ(StoreBytes(), stored_);
}

class MalformedReplyCaseTest : public MalformedReplyTest,
                               public ::testing::WithParamInterface<Case> {};

TEST_P(MalformedReplyCaseTest, HandledWithoutCrashHangOrLoss) {
  const Case& c = GetParam();
  Set(c.route, 200, c.Body());
  // Only the answer under test can change anything: the other pushes fail.
  if (c.route != Route::kComment) Set(Route::kComment, 500, R"({"error":"internal"})");
  if (c.route != Route::kResolve) Set(Route::kResolve, 500, R"({"error":"internal"})");

  switch (c.route) {
    case Route::kComment:
    case Route::kResolve:
      Start();
      ASSERT_EQ(wn::Client::instance().signedIn.load(), 1);
      Component().RefreshReview(L"rv-1");
      break;
    case Route::kItems:
      Start();
      ASSERT_EQ(wn::Client::instance().signedIn.load(), 1);
      Component().RefreshReview(L"rv-1");
      EXPECT_FALSE(Component().SyncCommentsFromServer(L"rv-1"));
      EXPECT_EQ(StoreBytes(), stored_);
      // The monitor, asking the same, skips its cycles and posts nothing.
      Component().Finalize();
      EXPECT_EQ(MonitorPosts(3), 0u);
      break;
    case Route::kItem:
      Start();
      ASSERT_EQ(wn::Client::instance().signedIn.load(), 1);
      tap_.Clear();
      Component().RefreshforDoc(CString(L"C:/Projects/Manual/ch1.html"));
      EXPECT_TRUE(tap_.Named(wn::command_names::REVIEW_ITEM_CHANGE).empty());
      break;
    case Route::kSent:
    case Route::kOrg:
      Start();
      ASSERT_EQ(wn::Client::instance().signedIn.load(), 1);
      Component().RefreshAll();
      break;
    case Route::kSession:
      // Sign-in fails at start-up and again when RefreshAll tries it.
      Start();
      EXPECT_EQ(wn::Client::instance().signedIn.load(), 0);
      Component().RefreshAll();
      EXPECT_EQ(wn::Client::instance().signedIn.load(), 0);
      EXPECT_EQ(Asked(Route::kSent), 0);
      break;
    default:
      break;
  }
  EXPECT_GE(Asked(c.route), 1) << Name(c.route) << " was never asked";
  EXPECT_EQ(StoreBytes(), stored_) << "the store changed";
  ExpectUnsentWorkKept();
}

INSTANTIATE_TEST_SUITE_P(EachRequest, MalformedReplyCaseTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           return std::string(Name(info.param.route)) + "_" + info.param.name;
                         });

// Items the client takes (each has a text id and an annotations array) but
// whose annotations are malformed. The fetch stores them as the service's
// copy; the author's unsent work must not be dropped on the way.
// When the fetched annotation that should take the unsent reply is not an
// object, has no text id, or has no comment array, the fetched item must not
// replace the stored one, or the reply (and, for annotations that are not
// objects, an unsent resolution too) would be gone.
struct InnerCase {
  const char* name;
  std::function<void(value& item)> damage;
};

void PrintTo(const InnerCase& c, std::ostream* os) { *os << c.name; }

class MalformedInnerMembersTest : public MalformedReplyTest,
                                  public ::testing::WithParamInterface<InnerCase> {};

TEST_P(MalformedInnerMembersTest, UnsentWorkIsNotDropped) {
  value item = Item();
  GetParam().damage(item);
  Set(Route::kItems, 200, value::array({item}).serialize());
  Set(Route::kItem, 200, item.serialize());
  Set(Route::kComment, 500, R"({"error":"internal"})");
  Set(Route::kResolve, 500, R"({"error":"internal"})");
  Start();
  ASSERT_EQ(wn::Client::instance().signedIn.load(), 1);
  Component().RefreshReview(L"rv-1");
  Component().RefreshforDoc(CString(L"C:/Projects/Manual/ch1.html"));
  // Whatever was stored, the operations that read it still end cleanly.
  Component().AddComment(L"an-1", L"another reply");
  Component().ResolveAnnotation(L"an-1");
  Component().SyncLocalCache();

  const value items = StoreItems();
  bool replyKept = false;
  for (const value& stored : items.as_array()) {
    if (!stored.is_object() || !stored.has_field(params::ANNOTATIONS) ||
        !stored.at(params::ANNOTATIONS).is_array()) {
      continue;
    }
    for (const value& annotation : stored.at(params::ANNOTATIONS).as_array()) {
      if (!annotation.is_object() || !annotation.has_field(params::COMMENTS) ||
          !annotation.at(params::COMMENTS).is_array()) {
        continue;
      }
      replyKept = replyKept || !RepliesWithText(annotation, "My reply").empty();
    }
  }
  EXPECT_TRUE(replyKept) << "the author's unsent reply was dropped";
}

INSTANTIATE_TEST_SUITE_P(
    AcceptedItems, MalformedInnerMembersTest,
    ::testing::Values(
        InnerCase{"AnnotationsNotObjects",
                  [](value& item) { item[params::ANNOTATIONS] = value::parse(R"([7,"x",null])"); }},
        InnerCase{"AnnotationIdNumber",
                  [](value& item) { item[params::ANNOTATIONS][0][params::ID] = value::number(1); }},
        InnerCase{"AnnotationWithoutId",
                  [](value& item) { item[params::ANNOTATIONS][0].erase(params::ID); }},
        InnerCase{"CommentsString",
                  [](value& item) {
                    item[params::ANNOTATIONS][0][params::COMMENTS] = value::string("none");
                  }},
        InnerCase{"CommentsNotObjects",
                  [](value& item) {
                    item[params::ANNOTATIONS][0][params::COMMENTS] = value::parse("[1,[2],\"3\"]");
                  }},
        InnerCase{"DataString",
                  [](value& item) { item[params::DATA] = value::string("C:/Projects/x.html"); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ops_test
