// MergeLocalChanges with a test editor on the bus: annotations that the
// review's documents no longer hold become resolved, nothing else changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component_ops/ops_fixture.h"

namespace ops_test {
namespace {

using ::testing::ElementsAre;

const std::wstring kCh1 = L"C:/Projects/Manual/ch1.html";
const std::wstring kCh2 = L"C:/Projects/Manual/ch2.html";
const std::wstring kCh3 = L"C:/Projects/Manual/ch3.html";

// Review R (ch1 with a1; ch2 with a2 and a3, a3 already resolved) and
// another review S (ch3 with b1), all in the store.
class MergeTest : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    review_ = Seed({fw::ToUtf8(kCh1), fw::ToUtf8(kCh2)});
    other_ = Seed({fw::ToUtf8(kCh3)}, "Other review");
    a1_ = Annotate(review_.itemIds[0], "first");
    a2_ = Annotate(review_.itemIds[1], "second");
    a3_ = Annotate(review_.itemIds[1], "third");
    b1_ = Annotate(other_.itemIds[0], "other");
    ASSERT_TRUE(StartComponent());
    ASSERT_EQ(wn::Client::instance().resolveAnnotation(W(a3_)), 200);
    Component().RefreshReview(W(review_.reviewId));
    Component().RefreshReview(W(other_.reviewId));
    ASSERT_EQ(StoreItems().size(), 3u);
    ASSERT_TRUE(Flag(StoreAnnotation(a3_), params::RESOLVED));
    tap_.Clear();
    service_->ClearRequests();
  }

  SeededReview review_;
  SeededReview other_;
  std::string a1_, a2_, a3_, b1_;
};

TEST_F(MergeTest, EveryAnnotationPresentChangesNothing) {
  editor_.present = {{kCh1, {W(a1_)}}, {kCh2, {W(a2_), W(a3_)}}};
  const std::string stored = StoreBytes();
  EXPECT_TRUE(Component().MergeLocalChanges(W(review_.reviewId)));
  // Only the review's own documents were asked about, with the store folder.
  EXPECT_EQ(editor_.calls, 1);
  EXPECT_EQ(editor_.storeFolder, StoreFolder());
  EXPECT_THAT(editor_.paths, ElementsAre(kCh1, kCh2));
  // The other review's annotation is absent from the list and stays open.
  EXPECT_EQ(StoreBytes(), stored);
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(MergeTest, RemovedAnnotationIsResolvedAndSentAtTheNextRefresh) {
  editor_.present = {{kCh1, {W(a1_)}}};  // a2 removed; a3 removed but already resolved
  EXPECT_TRUE(Component().MergeLocalChanges(W(review_.reviewId)));
  EXPECT_TRUE(Flag(StoreAnnotation(a2_), params::RESOLVED));
  EXPECT_TRUE(Flag(StoreAnnotation(a2_), params::DIRTY));
  EXPECT_FALSE(Flag(StoreAnnotation(a3_), params::DIRTY));
  EXPECT_FALSE(Flag(StoreAnnotation(a1_), params::RESOLVED));
  EXPECT_FALSE(Flag(StoreAnnotation(b1_), params::RESOLVED));
  EXPECT_EQ(tap_.Named(wn::command_names::NOTIFY_REVIEW_VIEW).size(), 1u);

  Component().RefreshReview(W(review_.reviewId));
  EXPECT_EQ(ResolveRequests(), 1);
  EXPECT_TRUE(Flag(service_->annotation(a2_), params::RESOLVED));
  EXPECT_FALSE(Flag(service_->annotation(b1_), params::RESOLVED));
  EXPECT_FALSE(Flag(StoreAnnotation(a2_), params::DIRTY));
}

TEST_F(MergeTest, MoreIdsThanStoredAnnotationsChangesNothing) {
  // Three stored annotations of the review, four ids from the documents.
  editor_.present = {{kCh1, {W(a1_), L"an-new-1", L"an-new-2", L"an-new-3"}}};
  const std::string stored = StoreBytes();
  EXPECT_TRUE(Component().MergeLocalChanges(W(review_.reviewId)));
  EXPECT_EQ(StoreBytes(), stored);
}

TEST_F(MergeTest, EditorThatDoesNotAnswerChangesNothing) {
  editor_.answer = 0;
  const std::string stored = StoreBytes();
  EXPECT_FALSE(Component().MergeLocalChanges(W(review_.reviewId)));
  EXPECT_EQ(editor_.calls, 1);
  EXPECT_EQ(StoreBytes(), stored);
}

TEST_F(MergeTest, SignedOutTheResolutionIsRecordedButNotMarkedForSending) {
  SignOut();
  editor_.present = {{kCh1, {W(a1_)}}, {kCh2, {W(a3_)}}};
  EXPECT_TRUE(Component().MergeLocalChanges(W(review_.reviewId)));
  EXPECT_TRUE(Flag(StoreAnnotation(a2_), params::RESOLVED));
  EXPECT_FALSE(Flag(StoreAnnotation(a2_), params::DIRTY));
  EXPECT_TRUE(tap_.Named(wn::command_names::NOTIFY_REVIEW_VIEW).empty());
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(MergeTest, ItemWithoutLocalPathIsStillAskedAbout) {
  EditStoreItems([&](value& items) {
    for (value& item : items.as_array()) {
      if (Str(item, params::ID) == review_.itemIds[1]) {
        item[params::DATA] = value::parse(R"({"file_label":"Doc 2"})");
      }
    }
  });
  editor_.present = {{kCh1, {W(a1_)}}, {L"", {W(a2_), W(a3_)}}};
  const std::string stored = StoreBytes();
  EXPECT_TRUE(Component().MergeLocalChanges(W(review_.reviewId)));
  EXPECT_THAT(editor_.paths, ElementsAre(kCh1, L""));
  EXPECT_EQ(StoreBytes(), stored);
}

TEST_F(MergeTest, UpdateLocalChangesLooksOnlyAtTheGivenReview) {
  CStringList present;
  present.AddTail(W(b1_));
  // For the other review every annotation is present: nothing changes,
  // although the list names none of review R's.
  const std::string stored = StoreBytes();
  EXPECT_TRUE(Component().UpdateLocalChanges(present, W(other_.reviewId)));
  EXPECT_EQ(StoreBytes(), stored);

  CStringList none;
  EXPECT_TRUE(Component().UpdateLocalChanges(none, W(other_.reviewId)));
  EXPECT_TRUE(Flag(StoreAnnotation(b1_), params::RESOLVED));
  EXPECT_FALSE(Flag(StoreAnnotation(a1_), params::RESOLVED));
  EXPECT_FALSE(Flag(StoreAnnotation(a2_), params::RESOLVED));
}

}  // namespace
}  // namespace ops_test
