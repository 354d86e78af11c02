// RefreshReview, SyncLocalCache and SyncCommentsFromServer against the local
// service: the author's replies and resolutions go up, the review's items
// come down, and nothing the author did is lost when a request fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "component/unsent_push.h"
#include "component_ops/ops_fixture.h"

namespace ops_test {
namespace {

using ::testing::ElementsAre;

// The Idempotency-Key header of a recorded request; empty when absent.
std::string IdempotencyKey(const svc::RecordedRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (strcasecmp(name.c_str(), "Idempotency-Key") == 0) return value;
  }
  return std::string();
}

// Every annotation and reply of the store that is still marked unsent.
std::vector<std::string> DirtyMarkers(const value& items) {
  std::vector<std::string> dirty;
  for (const value& item : items.as_array()) {
    for (const value& annotation : item.at(params::ANNOTATIONS).as_array()) {
      if (Flag(annotation, params::DIRTY)) dirty.push_back(Str(annotation, params::ID));
      for (const value& reply : annotation.at(params::COMMENTS).as_array()) {
        if (Flag(reply, params::DIRTY)) dirty.push_back(Str(reply, params::TEXT));
      }
    }
  }
  return dirty;
}

TEST_F(OpsTest, FullLoopFetchesThenPushesRepliesAndResolutions) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  const std::string a1 = Annotate(review.itemIds[0], "Please rephrase.");
  const std::string a2 = Annotate(review.itemIds[0], "colour", "replace");
  ASSERT_TRUE(service_->AddReply(a1, "And shorten it.").ok());
  ASSERT_TRUE(StartComponent());
  tap_.Clear();
  views_.Clear();
  service_->ClearRequests();

  // The reviewer's work comes into the store and is announced.
  Component().RefreshReview(W(review.reviewId));
  value items = StoreItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Str(items.at(0), params::ID), review.itemIds[0]);
  EXPECT_THAT(ReplyTexts(FindAnnotation(items, a1)), ElementsAre("And shorten it."));
  EXPECT_EQ(Str(FindAnnotation(items, a2), params::TEXT), "colour");
  const auto announced = tap_.Named(wn::command_names::REVIEW_DATA_CHANGE);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(Str(announced[0].data.at(0), params::ID), review.itemIds[0]);
  EXPECT_GE(views_.Count(L"review_items"), 1);
  EXPECT_EQ(Component().GetNotifyFlag(), 0);

  // The author replies and resolves: recorded locally, marked unsent.
  tap_.Clear();
  ASSERT_TRUE(Component().AddComment(W(a1), L"Done, thanks."));
  ASSERT_TRUE(Component().ResolveAnnotation(W(a2)));
  const auto local = RepliesWithText(StoreAnnotation(a1), "Done, thanks.");
  ASSERT_EQ(local.size(), 1u);
  const std::string localId = Str(local[0], params::ID);
  EXPECT_TRUE(std::regex_match(localId, std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")))
      << localId;
  EXPECT_TRUE(Flag(local[0], params::DIRTY));
  EXPECT_TRUE(std::regex_match(Str(local[0], params::CREATED_TIME),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
  EXPECT_EQ(Str(local[0].at(params::CREATED_BY), params::FIRST_NAME), "Ada");
  EXPECT_EQ(Str(local[0].at(params::CREATED_BY), params::LAST_NAME), "Lovelace");
  EXPECT_TRUE(Flag(StoreAnnotation(a2), params::RESOLVED));
  EXPECT_TRUE(Flag(StoreAnnotation(a2), params::DIRTY));
  const auto viewNotices = tap_.Named(wn::command_names::NOTIFY_REVIEW_VIEW);
  ASSERT_EQ(viewNotices.size(), 2u);
  EXPECT_FALSE(viewNotices[1].notifyReviews);
  EXPECT_TRUE(viewNotices[1].notifyReviewItems);
  EXPECT_THAT(ReplyTexts(service_->annotation(a1)), ElementsAre("And shorten it."));
  EXPECT_FALSE(Flag(service_->annotation(a2), params::RESOLVED));

  // The next refresh pushes both, each once, and the store mirrors the
  // service again.
  service_->ClearRequests();
  tap_.Clear();
  views_.Clear();
  Component().RefreshReview(W(review.reviewId));
  const value serviceA1 = service_->annotation(a1);
  EXPECT_THAT(ReplyTexts(serviceA1), ElementsAre("And shorten it.", "Done, thanks."));
  EXPECT_TRUE(Flag(service_->annotation(a2), params::RESOLVED));
  EXPECT_EQ(AddCommentRequests(), 1);
  EXPECT_EQ(ResolveRequests(), 1);
  EXPECT_EQ(ItemsRequests(), 1);
  for (const svc::RecordedRequest& request : service_->requests()) {
    if (request.method == "POST" && request.target.find("/comments") != std::string::npos) {
      EXPECT_EQ(IdempotencyKey(request), localId);
    }
  }

  items = StoreItems();
  EXPECT_TRUE(DirtyMarkers(items).empty());
  const auto pushed = RepliesWithText(FindAnnotation(items, a1), "Done, thanks.");
  ASSERT_EQ(pushed.size(), 1u);
  const std::string serviceReplyId = Str(serviceA1.at(params::COMMENTS).at(1), params::ID);
  EXPECT_EQ(Str(pushed[0], params::ID), serviceReplyId);
  EXPECT_NE(serviceReplyId, localId);
  EXPECT_TRUE(Flag(FindAnnotation(items, a2), params::RESOLVED));
  EXPECT_EQ(tap_.Named(wn::command_names::NOTIFY_REVIEW_VIEW).size(), 1u);
  EXPECT_EQ(tap_.Named(wn::command_names::REVIEW_DATA_CHANGE).size(), 1u);
  const value shown = views_.Last(L"review_items");
  EXPECT_EQ(RepliesWithText(FindAnnotation(shown, a1), "Done, thanks.").size(), 1u);
}

// Which request of a refresh fails, and how. The refresh sends the reply to
// a1 (1) beside the resolution of a2 (2) and then the reply to a2 (3), and
// after them the item query (4).
enum class FaultKind { kFail, kDrop };

void PrintTo(FaultKind kind, std::ostream* os) {
  *os << (kind == FaultKind::kFail ? "fail" : "drop");
}

class PushFaultTest : public OpsTest,
                      public ::testing::WithParamInterface<std::tuple<FaultKind, int>> {};

TEST_P(PushFaultTest, FailedStepStaysUnsentAndIsSentOnceLater) {
  const auto [kind, nth] = GetParam();
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  const std::string a1 = Annotate(review.itemIds[0], "Please rephrase.");
  const std::string a2 = Annotate(review.itemIds[0], "colour", "replace");
  ASSERT_TRUE(StartComponent());
  Component().RefreshReview(W(review.reviewId));
  ASSERT_TRUE(Component().AddComment(W(a1), L"r1"));
  ASSERT_TRUE(Component().ResolveAnnotation(W(a2)));
  ASSERT_TRUE(Component().AddComment(W(a2), L"r2"));

  service_->ClearRequests();
  // A fresh connection: a dropped first request is then seen as lost (on a
  // reused one the HTTP library sends it again by itself).
  wn::Client::instance().setTimeout(std::chrono::seconds(5));
  // The fault picks its request by target: the pushes of different
  // annotations go at the same time, in no fixed order.
  const std::string targets[] = {
      "/api/v1/annotations/" + a1 + "/comments", "/api/v1/annotations/" + a2 + "/resolve",
      "/api/v1/annotations/" + a2 + "/comments", "/api/v1/reviews/" + review.reviewId + "/items"};
  svc::Faults faults;
  faults.target_prefix = targets[nth - 1];
  if (kind == FaultKind::kFail) {
    faults.fail_nth = 1;
  } else {
    faults.drop_nth = 1;
  }
  service_->SetFaults(faults);
  Component().RefreshReview(W(review.reviewId));
  service_->ClearFaults();
  const std::vector<svc::RecordedRequest> log = service_->requests();
  const auto faulted =
      std::find_if(log.begin(), log.end(), [&](const svc::RecordedRequest& request) {
        return kind == FaultKind::kFail ? request.status == 500u : request.dropped;
      });
  ASSERT_NE(faulted, log.end());
  EXPECT_EQ(faulted->target, targets[nth - 1]);

  if (kind == FaultKind::kFail) {
    // Only the failed step is still to be sent; everything else went up
    // and nothing is lost from the store.
    EXPECT_EQ(ReplyTexts(service_->annotation(a1)).size(), nth == 1 ? 0u : 1u);
    EXPECT_EQ(Flag(service_->annotation(a2), params::RESOLVED), nth != 2);
    EXPECT_EQ(ReplyTexts(service_->annotation(a2)).size(), nth == 3 ? 0u : 1u);
    const value items = StoreItems();
    const auto r1 = RepliesWithText(FindAnnotation(items, a1), "r1");
    const auto r2 = RepliesWithText(FindAnnotation(items, a2), "r2");
    ASSERT_EQ(r1.size(), 1u);
    ASSERT_EQ(r2.size(), 1u);
    EXPECT_EQ(Flag(r1[0], params::DIRTY), nth == 1);
    EXPECT_EQ(Flag(r2[0], params::DIRTY), nth == 3);
    EXPECT_TRUE(Flag(FindAnnotation(items, a2), params::RESOLVED));
    EXPECT_EQ(Flag(FindAnnotation(items, a2), params::DIRTY), nth == 2);
  }

  service_->ClearRequests();
  Component().RefreshReview(W(review.reviewId));
  if (kind == FaultKind::kFail) {
    EXPECT_EQ(AddCommentRequests(), nth == 1 || nth == 3 ? 1 : 0);
    EXPECT_EQ(ResolveRequests(), nth == 2 ? 1 : 0);
  }
  EXPECT_EQ(ItemsRequests(), 1);

  // Whatever failed, each reply is on the service once and in the store
  // once, as the service's comment, and nothing is left unsent.
  EXPECT_THAT(ReplyTexts(service_->annotation(a1)), ElementsAre("r1"));
  EXPECT_THAT(ReplyTexts(service_->annotation(a2)), ElementsAre("r2"));
  EXPECT_TRUE(Flag(service_->annotation(a2), params::RESOLVED));
  const value items = StoreItems();
  EXPECT_TRUE(DirtyMarkers(items).empty());
  const auto r1 = RepliesWithText(FindAnnotation(items, a1), "r1");
  ASSERT_EQ(r1.size(), 1u);
  EXPECT_EQ(Str(r1[0], params::ID),
            Str(service_->annotation(a1).at(params::COMMENTS).at(0), params::ID));
  EXPECT_EQ(RepliesWithText(FindAnnotation(items, a2), "r2").size(), 1u);
  EXPECT_TRUE(Flag(FindAnnotation(items, a2), params::RESOLVED));
}

INSTANTIATE_TEST_SUITE_P(EachRequest, PushFaultTest,
                         ::testing::Combine(::testing::Values(FaultKind::kFail, FaultKind::kDrop),
                                            ::testing::Values(1, 2, 3, 4)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == FaultKind::kFail
                                                  ? "Fail"
                                                  : "Drop") +
                                  std::to_string(std::get<1>(info.param));
                         });

// Requests of the shared client as its observer sees them: which thread
// made each, which thread it was made for, and how many were in flight at
// most.
class RequestWatch {
 public:
  RequestWatch() {
    wn::Client::instance().setRequestObserver([this](const wn::RequestEvent& event) {
      if (event.kind == wn::RequestEvent::Kind::kSent) return;
      std::lock_guard<std::mutex> lock(mutex_);
      if (event.kind == wn::RequestEvent::Kind::kStart) {
        ++inFlight_;
        maxInFlight_ = std::max(maxInFlight_, inFlight_);
        threads_.insert(std::this_thread::get_id());
        origins_.insert(event.origin);
      } else {
        --inFlight_;
      }
    });
  }
  ~RequestWatch() { wn::Client::instance().setRequestObserver(nullptr); }
  RequestWatch(const RequestWatch&) = delete;
  RequestWatch& operator=(const RequestWatch&) = delete;

  int MaxInFlight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxInFlight_;
  }
  std::set<std::thread::id> Threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  std::set<std::thread::id> Origins() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return origins_;
  }

 private:
  mutable std::mutex mutex_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  std::set<std::thread::id> threads_;
  std::set<std::thread::id> origins_;
};

TEST_F(OpsTest, PushSendsAnnotationsAtOnceEachInOrderAndStoresWhatOneAtATimeWould) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html", "C:/Projects/Manual/ch2.html"});
  std::vector<std::string> ids;
  for (int a = 0; a < 12; ++a) {
    ids.push_back(
        Annotate(review.itemIds[static_cast<std::size_t>(a % 2)], "note " + std::to_string(a)));
  }
  ASSERT_TRUE(StartComponent());
  Component().RefreshReview(W(review.reviewId));
  // Every annotation resolved and replied to three times; every other one
  // also has a reply the service already holds, which is not sent again.
  for (std::size_t a = 0; a < ids.size(); ++a) {
    if (a % 2 == 1) {
      ASSERT_TRUE(service_->AddReply(ids[a], "reviewer " + std::to_string(a)).ok());
    }
  }
  Component().RefreshReview(W(review.reviewId));
  for (std::size_t a = 0; a < ids.size(); ++a) {
    ASSERT_TRUE(Component().ResolveAnnotation(W(ids[a])));
    for (int r = 0; r < 3; ++r) {
      ASSERT_TRUE(Component().AddComment(
          W(ids[a]), W("reply " + std::to_string(r) + " to " + std::to_string(a))));
    }
  }
  const value before = StoreItems();

  // Each answer held back, so that requests overlap when they go at once.
  svc::Faults slow;
  slow.delay_ms = 20;
  service_->SetFaults(slow);
  service_->ClearRequests();
  tap_.Clear();
  bool pushed = false;
  std::set<std::thread::id> threads;
  std::set<std::thread::id> origins;
  int maxInFlight = 0;
  {
    const RequestWatch watch;
    pushed = Component().SyncLocalCache();
    threads = watch.Threads();
    origins = watch.Origins();
    maxInFlight = watch.MaxInFlight();
  }
  service_->ClearFaults();
  ASSERT_TRUE(pushed);

  // Several at once on threads of their own, never more than the bound, all
  // made for the calling thread.
  EXPECT_GT(maxInFlight, 1);
  EXPECT_LE(maxInFlight, static_cast<int>(rs::detail::kMaxPushesInFlight));
  EXPECT_GT(threads.size(), 1u);
  EXPECT_THAT(origins, ElementsAre(std::this_thread::get_id()));

  // Each change once; one annotation's in order: its resolution, then its
  // replies as the store holds them.
  EXPECT_EQ(ResolveRequests(), static_cast<int>(ids.size()));
  EXPECT_EQ(AddCommentRequests(), static_cast<int>(3 * ids.size()));
  const std::vector<svc::RecordedRequest> log = service_->requests();
  for (std::size_t a = 0; a < ids.size(); ++a) {
    SCOPED_TRACE(ids[a]);
    std::vector<std::string> sent;
    for (const svc::RecordedRequest& request : log) {
      const std::string prefix = "/api/v1/annotations/" + ids[a] + "/";
      if (request.target.rfind(prefix, 0) == 0)
        sent.push_back(request.target.substr(prefix.size()));
    }
    EXPECT_THAT(sent, ElementsAre("resolve", "comments", "comments", "comments"));
    std::vector<std::string> expected;
    if (a % 2 == 1) expected.push_back("reviewer " + std::to_string(a));
    for (int r = 0; r < 3; ++r) {
      expected.push_back("reply " + std::to_string(r) + " to " + std::to_string(a));
    }
    EXPECT_EQ(ReplyTexts(service_->annotation(ids[a])), expected);
  }

  // The store as sending one change at a time leaves it: each resolution
  // marked sent, each reply replaced in place by the service's comment,
  // marked sent, everything else as it was.
  value expected = before;
  for (value& item : expected.as_array()) {
    for (value& annotation : item.at(params::ANNOTATIONS).as_array()) {
      annotation[params::DIRTY] = value::boolean(false);
      const value onService = service_->annotation(Str(annotation, params::ID));
      for (value& reply : annotation.at(params::COMMENTS).as_array()) {
        if (!Flag(reply, params::DIRTY)) continue;
        for (const value& comment : onService.at(params::COMMENTS).as_array()) {
          if (Str(comment, params::TEXT) == Str(reply, params::TEXT)) reply = comment;
        }
        reply[params::DIRTY] = value::boolean(false);
      }
    }
  }
  EXPECT_EQ(StoreItems().serialize(), expected.serialize());
  EXPECT_EQ(tap_.Named(wn::command_names::NOTIFY_REVIEW_VIEW).size(), 1u);
}

TEST_F(OpsTest, ReplyWhoseAnswerWasLostIsStoredOnce) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  const std::string a1 = Annotate(review.itemIds[0], "Please rephrase.");
  ASSERT_TRUE(StartComponent());
  Component().RefreshReview(W(review.reviewId));
  ASSERT_TRUE(Component().AddComment(W(a1), L"r1"));

  // The service stores the reply but its answer never arrives; the fetch
  // that follows brings the service's comment beside the unsent copy.
  wn::Client::instance().setTimeout(std::chrono::seconds(5));
  svc::Faults drop;
  drop.drop_nth = 1;
  service_->SetFaults(drop);
  Component().RefreshReview(W(review.reviewId));
  EXPECT_THAT(ReplyTexts(service_->annotation(a1)), ElementsAre("r1"));
  auto replies = RepliesWithText(StoreAnnotation(a1), "r1");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_FALSE(Flag(replies[0], params::DIRTY));
  EXPECT_TRUE(Flag(replies[1], params::DIRTY));

  // Sent again with the same key, the service answers with the first
  // comment, which the store already holds: the copy goes.
  service_->ClearRequests();
  EXPECT_TRUE(Component().SyncLocalCache());
  EXPECT_EQ(AddCommentRequests(), 1);
  EXPECT_THAT(ReplyTexts(service_->annotation(a1)), ElementsAre("r1"));
  replies = RepliesWithText(StoreAnnotation(a1), "r1");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(Flag(replies[0], params::DIRTY));
  EXPECT_EQ(Str(replies[0], params::ID),
            Str(service_->annotation(a1).at(params::COMMENTS).at(0), params::ID));
}

TEST_F(OpsTest, MalformedStoredRepliesAreSkippedAndTheRestIsPushed) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  const std::string a1 = Annotate(review.itemIds[0], "first");
  const std::string a2 = Annotate(review.itemIds[0], "second");
  ASSERT_TRUE(StartComponent());
  Component().RefreshReview(W(review.reviewId));
  ASSERT_TRUE(Component().ResolveAnnotation(W(a1)));
  ASSERT_TRUE(Component().AddComment(W(a2), L"good"));

  // Replies lacking their dirty member, text or id, ahead of the good one.
  EditStoreItems([&](value& items) {
    for (value& annotation : items.at(0).at(params::ANNOTATIONS).as_array()) {
      value& replies = annotation.at(params::COMMENTS);
      const std::vector<value> bad = {
          value::parse(R"({"id":"x-1","text":"no dirty member"})"),
          value::parse(R"({"id":"x-2","dirty":true})"),
          value::parse(R"({"text":"no id","dirty":true})"),
          value::parse(R"(17)"),
      };
      std::vector<value> all = bad;
      for (const value& reply : replies.as_array()) all.push_back(reply);
      replies = value::array(all);
    }
  });
  const value before = StoreItems();

  service_->ClearRequests();
  EXPECT_TRUE(Component().SyncLocalCache());
  EXPECT_EQ(AddCommentRequests(), 1);
  EXPECT_EQ(ResolveRequests(), 1);
  EXPECT_THAT(ReplyTexts(service_->annotation(a2)), ElementsAre("good"));
  EXPECT_TRUE(Flag(service_->annotation(a1), params::RESOLVED));

  const value items = StoreItems();
  for (const std::string& id : {a1, a2}) {
    const value was = FindAnnotation(before, id).at(params::COMMENTS);
    const value now = FindAnnotation(items, id).at(params::COMMENTS);
    ASSERT_EQ(now.size(), was.size());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(now.at(i), was.at(i)) << id << " " << i;
  }
  const auto good = RepliesWithText(FindAnnotation(items, a2), "good");
  ASSERT_EQ(good.size(), 1u);
  EXPECT_FALSE(Flag(good[0], params::DIRTY));
  EXPECT_FALSE(Flag(FindAnnotation(items, a1), params::DIRTY));
}

TEST_F(OpsTest, PushCoversEveryReviewAndOnlyDirtyResolutions) {
  const SeededReview first = Seed({"C:/Projects/Manual/ch1.html"});
  const SeededReview second = Seed({"C:/Projects/Manual/ch2.html"}, "Second");
  const std::string a1 = Annotate(first.itemIds[0], "first");
  const std::string b1 = Annotate(second.itemIds[0], "other review");
  const std::string b2 = Annotate(second.itemIds[0], "resolved, already sent");
  ASSERT_TRUE(StartComponent());
  Component().RefreshReview(W(first.reviewId));
  Component().RefreshReview(W(second.reviewId));
  ASSERT_TRUE(Component().AddComment(W(b1), L"reply in the other review"));
  EditStoreItems([&](value& items) {
    for (value& item : items.as_array()) {
      for (value& annotation : item.at(params::ANNOTATIONS).as_array()) {
        const std::string id = Str(annotation, params::ID);
        // Dirty but not resolved: no resolution is sent.
        if (id == a1) annotation[params::DIRTY] = value::boolean(true);
        // Resolved but not dirty: already sent.
        if (id == b2) annotation[params::RESOLVED] = value::boolean(true);
      }
    }
  });

  service_->ClearRequests();
  Component().RefreshReview(W(first.reviewId));
  EXPECT_EQ(ResolveRequests(), 0);
  EXPECT_EQ(AddCommentRequests(), 1);
  EXPECT_THAT(ReplyTexts(service_->annotation(b1)), ElementsAre("reply in the other review"));
}

TEST_F(OpsTest, PushWithNothingUnsentLeavesTheStoreFileAndStillTellsTheViews) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  const std::string a1 = Annotate(review.itemIds[0], "first");
  ASSERT_TRUE(StartComponent());
  Component().RefreshReview(W(review.reviewId));
  struct stat before {};
  ASSERT_EQ(::stat(StoreFile().c_str(), &before), 0);
  const std::string stored = StoreBytes();
  service_->ClearRequests();
  tap_.Clear();

  // Nothing marked unsent: no request, and the file is not even replaced.
  EXPECT_TRUE(Component().SyncLocalCache());
  struct stat after {};
  ASSERT_EQ(::stat(StoreFile().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(StoreBytes(), stored);
  EXPECT_TRUE(service_->requests().empty());
  EXPECT_EQ(tap_.Named(wn::command_names::NOTIFY_REVIEW_VIEW).size(), 1u);

  // A store in another form than the writer's (a space after "dirty":)
  // still has its unsent reply found and sent.
  ASSERT_TRUE(Component().AddComment(W(a1), L"sent from a store in another form"));
  const std::string written = StoreBytes();
  const std::string other =
      std::regex_replace(written, std::regex(R"re("dirty":)re"), R"re("dirty": )re");
  ASSERT_NE(other, written);
  ASSERT_EQ(other.find(R"("dirty":true)"), std::string::npos);
  {
    std::ofstream out(StoreFile(), std::ios::binary | std::ios::trunc);
    out << other;
  }
  EXPECT_TRUE(Component().SyncLocalCache());
  EXPECT_EQ(AddCommentRequests(), 1);
  EXPECT_THAT(ReplyTexts(service_->annotation(a1)),
              testing::Contains("sent from a store in another form"));
}

// The views hear the store as each step left it, whether the receiver reads
// it or is handed the text the step had in hand.
TEST_F(OpsTest, RefreshTellsTheViewsWhatTheStoreHolds) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html", "C:/Projects/Manual/ch2.html"});
  Annotate(review.itemIds[0], "first");
  ASSERT_TRUE(StartComponent());
  Component().RefreshAll();
  Component().RefreshReview(W(review.reviewId));
  const value before = StoreItems();
  views_.Clear();
  EXPECT_TRUE(Component().SyncLocalCache());
  EXPECT_EQ(views_.Last(L"review_items"), before);
  // A change on the service, which the next refresh stores.
  const std::string added = Annotate(review.itemIds[1], "added on the service");
  for (const bool unsent : {false, true}) {
    SCOPED_TRACE(unsent ? "with a reply to send" : "with nothing to send");
    if (unsent) {
      ASSERT_TRUE(Component().AddComment(W(added), L"a reply to send"));
    }
    const value pushedFrom = StoreItems();
    views_.Clear();
    Component().RefreshReview(W(review.reviewId));
    EXPECT_EQ(views_.Count(L"review_items"), 2);
    EXPECT_EQ(views_.Count(L"reviews"), 1);
    EXPECT_EQ(views_.Last(L"review_items"), StoreItems());
    EXPECT_EQ(views_.Last(L"reviews"), StoreElement(rs::cache::Element::Reviews));
    EXPECT_FALSE(FindAnnotation(StoreItems(), added).is_null());
    if (!unsent) {
      EXPECT_EQ(pushedFrom, before);
    }
  }
}

TEST_F(OpsTest, RefreshReviewKeepsTheMonitorQuietAndAsksBeforeSigningIn) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  Annotate(review.itemIds[0], "first");

  // A host UI that notes the notify flag whenever the wait cursor shows.
  class FlagUi : public vz_test::RecordingHostUi {
   public:
    explicit FlagUi(int answer) : RecordingHostUi(answer) {}
    void BeginWaitCursor() override {
      Record("BeginWaitCursor flag=" + std::to_string(RSComponent::Instance()->GetNotifyFlag()));
    }
  };
  auto declining = std::make_shared<FlagUi>(-1);
  fw::ScopedHostUi installed(declining);
  ASSERT_FALSE(StartComponent(/*signIn=*/false));
  Component().SetNotifyFlag(0);
  const std::string emptyStore = StoreBytes();
  service_->ClearRequests();

  // No review: nothing is asked or sent, and the flag is cleared again.
  Component().RefreshReview(L"");
  EXPECT_EQ(Component().GetNotifyFlag(), 0);
  // Signed out and the user declines: nothing is sent or fetched.
  Component().RefreshReview(W(review.reviewId));
  EXPECT_EQ(Component().GetNotifyFlag(), 0);
  EXPECT_TRUE(service_->requests().empty());
  EXPECT_EQ(StoreBytes(), emptyStore);
  EXPECT_THAT(declining->Calls(),
              ElementsAre("BeginWaitCursor flag=1", "EndWaitCursor", "BeginWaitCursor flag=1",
                          "ShowConfirmation (none)", "EndWaitCursor"));

  // The user agrees: signed in, the review is fetched.
  fw::ScopedHostUi agreeing(std::make_shared<FlagUi>(0));
  Component().RefreshReview(W(review.reviewId));
  EXPECT_EQ(wn::Client::instance().signedIn.load(), 1);
  EXPECT_EQ(StoreItems().size(), 1u);
  EXPECT_EQ(Component().GetNotifyFlag(), 0);
}

TEST_F(OpsTest, SyncOperationsNeedSignInAndLeaveTheStoreOnFailure) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  const SeededReview empty = Seed({}, "No documents");
  Annotate(review.itemIds[0], "first");
  ASSERT_FALSE(StartComponent(/*signIn=*/false));
  service_->ClearRequests();
  EXPECT_FALSE(Component().SyncLocalCache());
  EXPECT_FALSE(Component().SyncCommentsFromServer(W(review.reviewId)));
  EXPECT_TRUE(service_->requests().empty());

  ASSERT_TRUE(Component().Authenticate());
  ASSERT_TRUE(Component().SyncCommentsFromServer(W(review.reviewId)));
  const std::string stored = StoreBytes();

  // A failed query changes nothing and announces nothing.
  tap_.Clear();
  Fail(1);
  EXPECT_FALSE(Component().SyncCommentsFromServer(W(review.reviewId)));
  EXPECT_EQ(StoreBytes(), stored);
  EXPECT_TRUE(tap_.Named(wn::command_names::REVIEW_DATA_CHANGE).empty());

  // A review without items: the store keeps its items, the host is told
  // with an empty list.
  EXPECT_TRUE(Component().SyncCommentsFromServer(W(empty.reviewId)));
  EXPECT_EQ(StoreBytes(), stored);
  const auto announced = tap_.Named(wn::command_names::REVIEW_DATA_CHANGE);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].data, value::array());
}

}  // namespace
}  // namespace ops_test
