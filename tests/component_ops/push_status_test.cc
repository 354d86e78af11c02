// What the push of the author's unsent changes answers: success when the
// service took every change, else the failure of the first change in store
// order that it did not take, with the service's status as its number,
// whichever of the push's threads heard its answer first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/unsent_push.h"
#include "component_ops/ops_fixture.h"

namespace ops_test {
namespace {

TEST_F(OpsTest, PushAnswersTheFirstFailureInStoreOrder) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html", "C:/Projects/Manual/ch2.html"});
  std::vector<std::string> ids;
  for (int a = 0; a < 6; ++a) {
    ids.push_back(
        Annotate(review.itemIds[static_cast<std::size_t>(a % 2)], "note " + std::to_string(a)));
  }
  ASSERT_TRUE(StartComponent());
  Component().RefreshReview(W(review.reviewId));

  // An unsent resolution of an annotation the service does not hold (404),
  // first or last in the store.
  auto withUnknown = [](value items, bool first) {
    value& item = items.at(first ? 0 : items.size() - 1);
    value& annotations = item.at(params::ANNOTATIONS);
    value unknown = annotations.at(0);
    unknown[params::ID] = value::string("an-unknown");
    unknown[params::RESOLVED] = value::boolean(true);
    unknown[params::DIRTY] = value::boolean(true);
    unknown[params::COMMENTS] = value::array();
    value grown = value::array();
    if (first) grown[0] = unknown;
    for (const value& annotation : annotations.as_array()) grown[grown.size()] = annotation;
    if (!first) grown[grown.size()] = unknown;
    annotations = grown;
    return items;
  };

  const struct {
    const char* name;
    bool unknownFirst;
    bool unknown;
    int failing;  // the annotation whose reply the service fails (503), or -1
    fw::Status::Code code;
    int number;
  } cases[] = {
      {"every change taken", false, false, -1, fw::Status::Code::kOk, 0},
      {"one reply failed", false, false, 3, fw::Status::Code::kServiceError, 503},
      {"unknown annotation first, a later reply failed", true, true, 4,
       fw::Status::Code::kServiceError, 404},
      {"a reply failed, unknown annotation last", false, true, 0, fw::Status::Code::kServiceError,
       503},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& id : ids) {
      ASSERT_TRUE(Component().AddComment(W(id), W(std::string("reply for ") + c.name)));
    }
    value items = StoreItems();
    if (c.unknown) items = withUnknown(items, c.unknownFirst);
    service_->ClearFaults();
    if (c.failing >= 0) {
      svc::Faults faults;
      faults.fail_nth = 1;
      faults.fail_status = 503;
      faults.target_prefix = "/api/v1/annotations/" + ids[static_cast<std::size_t>(c.failing)];
      // Held back a little so that the requests overlap.
      faults.delay_ms = 10;
      service_->SetFaults(faults);
    }
    const fw::Status status = rs::detail::PushUnsentChanges(wn::Client::instance(), &items);
    service_->ClearFaults();
    EXPECT_EQ(status.code(), c.code) << status.ToString();
    EXPECT_EQ(status.number(), c.number) << status.ToString();
    if (!status.ok()) {
      EXPECT_THAT(status.message(), ::testing::HasSubstr(std::to_string(c.number)));
    }
    // What the service took is marked sent whatever else failed: pushed
    // again, only the failed change goes, and now it is taken.
    service_->ClearRequests();
    const fw::Status again = rs::detail::PushUnsentChanges(wn::Client::instance(), &items);
    EXPECT_EQ(again.number(), c.unknown ? 404 : 0) << again.ToString();
    EXPECT_EQ(AddCommentRequests(), c.failing >= 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace ops_test
