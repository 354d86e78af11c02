// What the refresh steps answer: success when every step did its work, else
// the first failure, with the service's status as its number when a request
// failed; the public operations keep their bool.
#include <gtest/gtest.h>

#include <string>

#include "component_ops/ops_fixture.h"
#include "support/component_peer.h"

namespace ops_test {
namespace {

using Code = fw::Status::Code;

TEST_F(OpsTest, RefreshStepsAnswerTheirFirstFailure) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html", "C:/Projects/Manual/ch2.html"});
  Annotate(review.itemIds[0], "first");
  ASSERT_TRUE(StartComponent());
  Component().RefreshReview(W(review.reviewId));
  ASSERT_EQ(StoreItems().size(), 2u);

  const struct {
    const char* name;
    std::string failing;  // the target the service fails once (503), or empty
    bool signedOut;
    Code code;
    int number;
  } cases[] = {
      {"every step works", "", false, Code::kOk, 0},
      {"the fetch fails", "/api/v1/reviews/" + review.reviewId + "/items", false,
       Code::kServiceError, 503},
      {"signed out", "", true, Code::kUnavailable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signedOut) SignOut();
    auto failOnce = [&] {
      if (c.failing.empty()) return;
      svc::Faults faults;
      faults.fail_nth = 1;
      faults.fail_status = 503;
      faults.target_prefix = c.failing;
      service_->SetFaults(faults);
    };
    failOnce();
    const std::string before = StoreBytes();
    const fw::Status status =
        RSComponentTestPeer::RefreshReviewSteps(Component(), W(review.reviewId));
    EXPECT_EQ(status.code(), c.code) << status.ToString();
    EXPECT_EQ(status.number(), c.number) << status.ToString();
    // A failed step leaves the store as it was.
    if (!status.ok()) {
      EXPECT_EQ(StoreBytes(), before);
    }
    // The public operation answers the step's outcome as its bool.
    failOnce();
    EXPECT_EQ(Component().SyncCommentsFromServer(W(review.reviewId)), status.ok());
    service_->ClearFaults();
  }
}

TEST_F(OpsTest, DocumentRefreshStepAnswersWhyNothingWasStored) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  ASSERT_TRUE(StartComponent());
  Component().RefreshReview(W(review.reviewId));

  EXPECT_EQ(
      RSComponentTestPeer::RefreshDocumentItem(Component(), L"C:/Projects/Manual/none.html").code(),
      Code::kNotFound);

  svc::Faults faults;
  faults.fail_nth = 1;
  faults.fail_status = 503;
  faults.target_prefix = "/api/v1/review-items/";
  service_->SetFaults(faults);
  const fw::Status failed =
      RSComponentTestPeer::RefreshDocumentItem(Component(), L"C:/Projects/Manual/ch1.html");
  service_->ClearFaults();
  EXPECT_EQ(failed.code(), Code::kServiceError) << failed.ToString();
  EXPECT_EQ(failed.number(), 503);

  const fw::Status refreshed =
      RSComponentTestPeer::RefreshDocumentItem(Component(), L"C:/Projects/Manual/ch1.html");
  EXPECT_TRUE(refreshed.ok()) << refreshed.ToString();
}

}  // namespace
}  // namespace ops_test
