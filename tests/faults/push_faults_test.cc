// A refresh that pushes a mix of replies and resolutions across two review
// items, with each of its requests failing in turn (the pushes, the fetch of
// the review's items, and the document requests of the editor's update that
// follows): answered with an error, dropped after the service applied it, or
// timed out after the service applied it. Whatever failed, none of the
// author's changes is lost, and the next refresh completes the push without
// storing anything twice on the service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "component_ops/ops_fixture.h"
#include "faults/holding_proxy.h"

namespace ops_test {
namespace {

using ::testing::UnorderedElementsAreArray;

enum class FaultKind { kFail, kDrop, kTimeout };

const char* Name(FaultKind kind) {
  switch (kind) {
    case FaultKind::kFail:
      return "Fail";
    case FaultKind::kDrop:
      return "Drop";
    default:
      return "Timeout";
  }
}

void PrintTo(FaultKind kind, std::ostream* os) { *os << Name(kind); }

// Long enough for any healthy exchange on loopback, also under the
// sanitizers; short enough that the timed-out cases stay quick.
constexpr auto kShortTimeout = std::chrono::milliseconds(400);
constexpr auto kNormalTimeout = std::chrono::seconds(5);

// One change of the author and the request that pushes it.
struct Change {
  int annotation;     // index into the fixture's annotation ids
  std::string reply;  // empty: a resolution
};

// The author's changes in store order: review items in order, their
// annotations in order, for each annotation its resolution before its
// replies. Different annotations' changes go at the same time; one
// annotation's go in this order, each after the answer to the one before.
const std::vector<Change>& Pushed() {
  static const std::vector<Change> changes = {
      {0, "a1: first reply"},
      {0, "a1: second reply"},
      {1, ""},  // a2 resolved
      {2, "b1: reply"},
      {3, ""},  // b2 resolved, then replied to
      {3, "b2: reply after resolving"},
  };
  return changes;
}
// The requests are numbered as if sent one at a time in that order: after
// the pushes the refresh fetches the review's items, and the editor is then
// told about them, with each document's latest version and content.
constexpr int kItemsRequest = 7;
constexpr int kRequests = 11;

// How many requests a refresh makes when its nth fails: a failed fetch
// leaves nothing to tell the editor, and a failed version query skips that
// document's content.
std::size_t RequestsWhenFailing(int nth) {
  if (nth == kItemsRequest) return kItemsRequest;
  if (nth > kItemsRequest && nth % 2 == 0) return kRequests - 1;
  return kRequests;
}

class MixedPushFaultTest : public OpsTest,
                           public ::testing::WithParamInterface<std::tuple<FaultKind, int>> {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    if (HasFatalFailure()) return;
    const SeededReview review =
        Seed({"C:/Projects/Manual/ch1.html", "C:/Projects/Manual/ch2.html"});
    reviewId_ = review.reviewId;
    ids_ = {Annotate(review.itemIds[0], "a1"), Annotate(review.itemIds[0], "a2", "replace"),
            Annotate(review.itemIds[1], "b1"), Annotate(review.itemIds[1], "b2", "remove")};
  }

  // Makes the component against url (the service or the proxy in front of
  // it), signed in.
  void Start(const std::string& url) {
    vz_test::WriteFile(vz_test::ComponentWorld::Settings(),
                       "[Common]\nWendrelPath=" + url + "\nEnableWendrelServices=1\n");
    RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, kProject, StoreFolder());
    ASSERT_NE(RSComponent::Instance(), nullptr);
    ASSERT_EQ(wn::Client::instance().signedIn.load(), 1);
  }

  // The request that pushes change i, as the service's log shows it.
  std::string PushTarget(std::size_t i) const {
    const Change& change = Pushed()[i];
    return "/api/v1/annotations/" + ids_[change.annotation] +
           (change.reply.empty() ? "/resolve" : "/comments");
  }
  // Which of the requests whose target begins with TargetOf(nth) the nth
  // is: the pushes of one annotation go in order, the rest are the only
  // ones with their target.
  int OccurrenceOf(int nth) const {
    if (nth >= kItemsRequest) return 1;
    int occurrence = 1;
    for (int i = 1; i < nth; ++i) {
      if (PushTarget(static_cast<std::size_t>(i - 1)) == TargetOf(nth)) ++occurrence;
    }
    return occurrence;
  }
  // The start of the target of the refresh's nth request.
  std::string TargetOf(int nth) const {
    if (nth < kItemsRequest) return PushTarget(static_cast<std::size_t>(nth - 1));
    if (nth == kItemsRequest) return "/api/v1/reviews/" + reviewId_ + "/items";
    const int document = (nth - kItemsRequest + 1) / 2;
    return std::string(nth % 2 == 0 ? "/api/v1/files/latest" : "/api/v1/files/content") +
           "?file=review_upload_t%2Fdoc" + std::to_string(document) + ".html";
  }

  std::vector<std::string> RepliesOf(int annotation) const {
    std::vector<std::string> texts;
    for (const Change& change : Pushed()) {
      if (change.annotation == annotation && !change.reply.empty()) texts.push_back(change.reply);
    }
    return texts;
  }
  bool Resolves(int annotation) const {
    for (const Change& change : Pushed()) {
      if (change.annotation == annotation && change.reply.empty()) return true;
    }
    return false;
  }

  // Whether change i is still marked unsent in the store.
  bool Unsent(const value& items, std::size_t i) const {
    const Change& change = Pushed()[i];
    const value stored = FindAnnotation(items, ids_[change.annotation]);
    if (change.reply.empty()) return Flag(stored, params::DIRTY);
    const auto copies = RepliesWithText(stored, change.reply);
    return std::any_of(copies.begin(), copies.end(),
                       [](const value& reply) { return Flag(reply, params::DIRTY); });
  }

  // Every change is still in the store, and one the service does not have
  // yet is marked unsent, so that a later refresh sends it.
  void ExpectNothingLost() const {
    const value items = StoreItems();
    for (int a = 0; a < 4; ++a) {
      SCOPED_TRACE("annotation " + ids_[a]);
      const value stored = FindAnnotation(items, ids_[a]);
      const value onService = service_->annotation(ids_[a]);
      ASSERT_TRUE(stored.is_object());
      for (const std::string& text : RepliesOf(a)) {
        const auto copies = RepliesWithText(stored, text);
        ASSERT_GE(copies.size(), 1u) << text;
        if (RepliesWithText(onService, text).empty()) {
          EXPECT_TRUE(std::any_of(copies.begin(), copies.end(),
                                  [](const value& reply) { return Flag(reply, params::DIRTY); }))
              << text << " is neither on the service nor marked unsent";
        }
      }
      if (Resolves(a)) {
        EXPECT_TRUE(Flag(stored, params::RESOLVED));
        if (!Flag(onService, params::RESOLVED)) {
          EXPECT_TRUE(Flag(stored, params::DIRTY));
        }
      }
    }
  }

  std::string reviewId_;
  std::vector<std::string> ids_;  // a1, a2 on the first item; b1, b2 on the second
};

TEST_P(MixedPushFaultTest, NothingIsLostAndTheNextRefreshPushesEachChangeOnce) {
  const auto [kind, nth] = GetParam();
  std::unique_ptr<vz_test::HoldingProxy> proxy;
  if (kind == FaultKind::kTimeout) {
    proxy = std::make_unique<vz_test::HoldingProxy>(service_->port());
    ASSERT_NO_FATAL_FAILURE(Start(proxy->url()));
  } else {
    ASSERT_NO_FATAL_FAILURE(Start(service_->base_url()));
  }
  Component().RefreshReview(W(reviewId_));
  ASSERT_EQ(StoreItems().size(), 2u);
  for (const Change& change : Pushed()) {
    const std::wstring id = W(ids_[change.annotation]);
    if (change.reply.empty()) {
      ASSERT_TRUE(Component().ResolveAnnotation(id));
    } else {
      ASSERT_TRUE(Component().AddComment(id, W(change.reply)));
    }
  }

  // A fresh connection for the faulted refresh: the HTTP library resends a
  // request by itself when a reused connection turns out closed, which
  // would hide a dropped first request.
  service_->ClearRequests();
  wn::Client::instance().setTimeout(kind == FaultKind::kTimeout ? kShortTimeout : kNormalTimeout);
  // The fault picks its request by target and, among one annotation's
  // pushes to the same target, by their order.
  svc::Faults faults;
  faults.target_prefix = TargetOf(nth);
  switch (kind) {
    case FaultKind::kFail:
      faults.fail_nth = OccurrenceOf(nth);
      break;
    case FaultKind::kDrop:
      faults.drop_nth = OccurrenceOf(nth);
      break;
    case FaultKind::kTimeout:
      proxy->HoldNth(OccurrenceOf(nth), TargetOf(nth));
      break;
  }
  service_->SetFaults(faults);
  Component().RefreshReview(W(reviewId_));
  service_->ClearFaults();
  const std::string held = proxy ? proxy->held() : std::string();
  if (proxy) proxy->HoldNth(0);

  // The fault hit the request it was meant for: the one carrying change
  // nth (or the fetch, or a document request), the only one that failed.
  const std::vector<svc::RecordedRequest> log = service_->requests();
  std::vector<svc::RecordedRequest> sameTarget;
  for (const svc::RecordedRequest& request : log) {
    if (request.target.rfind(TargetOf(nth), 0) == 0) sameTarget.push_back(request);
  }
  ASSERT_GE(sameTarget.size(), static_cast<std::size_t>(OccurrenceOf(nth)));
  const svc::RecordedRequest& faulted = sameTarget[static_cast<std::size_t>(OccurrenceOf(nth) - 1)];
  const auto failures = std::count_if(log.begin(), log.end(), [](const svc::RecordedRequest& r) {
    return r.dropped || (r.status != 200u && r.status != 201u);
  });
  switch (kind) {
    case FaultKind::kFail:
      EXPECT_EQ(log.size(), RequestsWhenFailing(nth));
      EXPECT_EQ(faulted.status, 500u);
      EXPECT_EQ(failures, 1);
      break;
    case FaultKind::kDrop:
      EXPECT_TRUE(faulted.dropped);
      EXPECT_EQ(failures, 1);
      break;
    case FaultKind::kTimeout:
      EXPECT_NE(held.find(" " + TargetOf(nth)), std::string::npos) << held;
      EXPECT_EQ(faulted.status, 200u);  // applied by the service
      EXPECT_EQ(failures, 0);
      break;
  }
  // Whichever request failed, the others of the push and the fetch were
  // still sent.
  for (int i = 1; i <= kItemsRequest; ++i) {
    EXPECT_TRUE(std::any_of(
        log.begin(), log.end(),
        [&](const svc::RecordedRequest& request) { return request.target == TargetOf(i); }))
        << TargetOf(i) << " was not sent";
  }
  ExpectNothingLost();
  // Every change but the faulted one is marked sent. A push that failed with
  // an answer stays unsent. (One that timed out was applied by the service:
  // the fetch that follows brings a resolution back resolved, and the HTTP
  // library may have sent a reply again by itself, under its key.)
  if (kind != FaultKind::kDrop) {
    const value items = StoreItems();
    for (std::size_t i = 0; i < Pushed().size(); ++i) {
      if (static_cast<int>(i) + 1 != nth) {
        EXPECT_FALSE(Unsent(items, i)) << PushTarget(i);
      } else if (kind == FaultKind::kFail) {
        EXPECT_TRUE(Unsent(items, i)) << PushTarget(i);
      }
    }
  }

  // The next refresh, without faults, completes the push.
  wn::Client::instance().setTimeout(kNormalTimeout);
  Component().RefreshReview(W(reviewId_));
  const value items = StoreItems();
  for (int a = 0; a < 4; ++a) {
    SCOPED_TRACE("annotation " + ids_[a]);
    const value onService = service_->annotation(ids_[a]);
    // Each reply once on the service (the order may differ: a reply that
    // failed went up after those behind it).
    EXPECT_THAT(ReplyTexts(onService), UnorderedElementsAreArray(RepliesOf(a)));
    EXPECT_EQ(Flag(onService, params::RESOLVED), Resolves(a));
    // And once in the store, as the service's comment, sent.
    const value stored = FindAnnotation(items, ids_[a]);
    EXPECT_THAT(ReplyTexts(stored), UnorderedElementsAreArray(RepliesOf(a)));
    for (const value& reply : stored.at(params::COMMENTS).as_array()) {
      EXPECT_FALSE(Flag(reply, params::DIRTY)) << Str(reply, params::TEXT);
      EXPECT_TRUE(FindById(onService.at(params::COMMENTS), Str(reply, params::ID)).is_object())
          << Str(reply, params::TEXT) << " is stored under an id the service does not know";
    }
    EXPECT_EQ(Flag(stored, params::RESOLVED), Resolves(a));
    EXPECT_FALSE(Flag(stored, params::DIRTY));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, MixedPushFaultTest,
                         ::testing::Combine(::testing::Values(FaultKind::kFail, FaultKind::kDrop,
                                                              FaultKind::kTimeout),
                                            ::testing::Range(1, kRequests + 1)),
                         [](const auto& info) {
                           return std::string(Name(std::get<0>(info.param))) +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace ops_test
