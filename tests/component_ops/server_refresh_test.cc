// RefreshAll, FetchReviewsFromServer and RefreshforDoc against the local
// service: which reviews belong to the project, and which review item a
// document refresh touches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component_ops/ops_fixture.h"

namespace ops_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::string> Ids(const value& array) {
  std::vector<std::string> ids;
  for (const value& node : array.as_array()) ids.push_back(Str(node, params::ID));
  return ids;
}

TEST_F(OpsTest, RefreshAllKeepsTheProjectsOpenReviews) {
  struct Case {
    const char* projectPath;
    bool completed;
    bool included;
  };
  const Case cases[] = {
      {"C:\\Projects\\Manual\\", false, true},
      {"c:/projects/manual", false, true},      // case, slashes, no trailing separator
      {"C:/Projects\\MANUAL//", false, true},   // mixed slashes, doubled separator
      {"C:\\Projects\\Manual\\", true, false},  // completed
      {"C:\\Projects\\Manual\\sub\\", false, false},
      {"C:\\Projects\\Manuals\\", false, false},
      {"", false, false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const SeededReview review =
        Seed({}, std::string("for ") + c.projectPath, c.projectPath, c.completed);
    if (c.included) expected.push_back(review.reviewId);
  }
  ASSERT_TRUE(StartComponent());
  tap_.Clear();
  views_.Clear();

  value fetched = value::array();
  Component().FetchReviewsFromServer(&fetched);
  EXPECT_THAT(Ids(fetched), ElementsAreArray(expected));

  Component().RefreshAll();
  EXPECT_THAT(Ids(StoreElement(rs::cache::Element::Reviews)), ElementsAreArray(expected));
  EXPECT_EQ(tap_.Named(wn::command_names::REVIEWS_CHANGE).size(), 1u);
  EXPECT_THAT(Ids(views_.Last(L"reviews")), ElementsAreArray(expected));
}

TEST_F(OpsTest, RefreshAllReplacesTheListOnlyWithAnAnswer) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  ASSERT_TRUE(StartComponent());
  Component().RefreshAll();
  ASSERT_THAT(Ids(StoreElement(rs::cache::Element::Reviews)), ElementsAre(review.reviewId));
  const std::string stored = StoreBytes();

  // The organisation query (1) or the review query (2) failing keeps the
  // list; the host is still told.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    tap_.Clear();
    Fail(nth);
    Component().RefreshAll();
    EXPECT_EQ(StoreBytes(), stored);
    EXPECT_EQ(tap_.Named(wn::command_names::REVIEWS_CHANGE).size(), 1u);
  }

  // A successful answer without open reviews empties the list.
  ASSERT_TRUE(service_->CompleteReview(review.reviewId).ok());
  Component().RefreshAll();
  EXPECT_EQ(StoreElement(rs::cache::Element::Reviews), value::array());
  // The review items are not part of the list.
  EXPECT_EQ(StoreItems(), value::array());
}

TEST_F(OpsTest, RefreshesEndQuietlyWhenSignInFails) {
  Seed({"C:/Projects/Manual/ch1.html"});
  WithoutToken();
  ASSERT_FALSE(StartComponent(/*signIn=*/false));
  const std::string stored = StoreBytes();
  service_->ClearRequests();
  tap_.Clear();
  Component().RefreshAll();
  Component().RefreshforDoc(CString(L"C:/Projects/Manual/ch1.html"));
  EXPECT_TRUE(service_->requests().empty());
  EXPECT_TRUE(tap_.Named(wn::command_names::REVIEWS_CHANGE).empty());
  EXPECT_EQ(StoreBytes(), stored);
}

TEST_F(OpsTest, RefreshforDocRefreshesTheFirstItemOfTheDocumentOnly) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html", "C:/Projects/Manual/ch1.html",
                                    "C:/Projects/Manual/ch2.html"});
  ASSERT_TRUE(StartComponent());
  Component().RefreshAll();
  Component().RefreshReview(W(review.reviewId));
  ASSERT_EQ(StoreItems().size(), 3u);
  // The description comes from the store's review, not from the service.
  value reviews = StoreElement(rs::cache::Element::Reviews);
  reviews.at(0)[params::DESCRIPTION] = value::string("Local description");
  ASSERT_TRUE(rs::cache::DumpJSONFile(W(StoreFile()), rs::cache::Element::Reviews, reviews));

  const std::string older = Annotate(review.itemIds[0], "older");
  Component().RefreshReview(W(review.reviewId));
  const std::string newest = Annotate(review.itemIds[0], "newest");
  const std::string newestOnSecond = Annotate(review.itemIds[1], "newest on the second item");
  // An unsent reply of the author's survives the item being replaced.
  ASSERT_TRUE(Component().AddComment(W(older), L"not sent yet"));

  service_->ClearRequests();
  tap_.Clear();
  // Letter case and slash kind of the document path do not matter.
  Component().RefreshforDoc(CString(L"c:\\projects\\MANUAL\\ch1.html"));
  // One item query; the editor notification that follows also fetches the
  // document's content, which is not counted here.
  std::vector<std::string> itemQueries;
  for (const auto& request : service_->requests()) {
    if (request.target.rfind("/api/v1/review-items/", 0) == 0)
      itemQueries.push_back(request.target);
  }
  EXPECT_THAT(itemQueries, ElementsAre("/api/v1/review-items/" + review.itemIds[0]));

  const value items = StoreItems();
  ASSERT_THAT(Ids(items), ElementsAre(review.itemIds[0], review.itemIds[1], review.itemIds[2]));
  EXPECT_EQ(Str(items.at(0), params::DESCRIPTION), "Local description");
  EXPECT_FALSE(FindAnnotation(items, newest).is_null());
  EXPECT_FALSE(FindAnnotation(items, older).is_null());
  const auto unsent = RepliesWithText(FindAnnotation(items, older), "not sent yet");
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_TRUE(Flag(unsent[0], params::DIRTY));
  // The second item of the same document is left as it was.
  EXPECT_TRUE(FindAnnotation(items, newestOnSecond).is_null());
  EXPECT_NE(Str(items.at(1), params::DESCRIPTION), "Local description");

  const auto announced = tap_.Named(wn::command_names::REVIEW_ITEM_CHANGE);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(Str(announced[0].data, params::ID), review.itemIds[0]);
  EXPECT_EQ(Str(announced[0].data, params::DESCRIPTION), "Local description");
}

TEST_F(OpsTest, RefreshforDocChangesNothingWithoutItemOrAnswer) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  ASSERT_TRUE(StartComponent());
  Component().RefreshReview(W(review.reviewId));
  Annotate(review.itemIds[0], "new on the service");
  const std::string stored = StoreBytes();
  service_->ClearRequests();
  tap_.Clear();

  Component().RefreshforDoc(CString(L"C:/Projects/Manual/ch9.html"));
  Component().RefreshforDoc(CString(L""));
  EXPECT_TRUE(service_->requests().empty());

  for (unsigned status : {404u, 500u}) {
    Fail(1, status);
    Component().RefreshforDoc(CString(L"C:/Projects/Manual/ch1.html"));
  }
  EXPECT_EQ(StoreBytes(), stored);
  EXPECT_TRUE(tap_.Named(wn::command_names::REVIEW_ITEM_CHANGE).empty());
}

}  // namespace
}  // namespace ops_test
