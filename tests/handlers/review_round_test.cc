// One whole review round as the host drives it over the bus: a reviewer's
// remark comes in with a refresh, the author resolves it (the editor removes
// it from the document, which it has meanwhile saved under another path) and
// replies, and the next refresh sends both and brings the store level with
// the service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "handlers/handlers_fixture.h"

namespace handlers_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace names = wn::command_names;

TEST_F(HandlersTest, OneReviewRoundThroughTheBus) {
  const SeededReview review = Seed({"C:/Projects/Manual/ch1.html"});
  const std::string itemId = review.itemIds[0];
  const std::string remark = Annotate(itemId, "Please rephrase.");
  ASSERT_TRUE(StartComponent());
  const std::wstring reviewId = W(review.reviewId);
  hostEditor_.calls.clear();
  views_.Clear();

  // The panel shows the review; refreshing it brings the remark into the
  // store, the editor and the views.
  ASSERT_EQ(Send(names::FILTER_REVIEW_DATA, new wn::CUpdateReviewArgument(reviewId, W(itemId))), 1);
  ASSERT_EQ(Send(names::REFRESH_REVIEW, new wn::CUpdateReviewArgument(reviewId, W(itemId))), 1);
  EXPECT_EQ(Str(StoreAnnotation(remark), params::TEXT), "Please rephrase.");
  const auto shown = hostEditor_.Named(ed::command_names::ADD_COMMENT_TO_ANNOTATION);
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].files.size(), 1u);
  EXPECT_EQ(shown[0].files[0].documentPath, L"C:/Projects/Manual/ch1.html");
  EXPECT_EQ(shown[0].files[0].content, L"<p>document 1</p>");
  EXPECT_THAT(Ids(shown[0].files[0]), ElementsAre(W(remark)));
  EXPECT_FALSE(FindAnnotation(views_.Last(wn::keys::REVIEW_ITEMS), remark).is_null());

  // The author resolves the remark. The editor removes it from the document,
  // which it reports under a new path.
  hostEditor_.calls.clear();
  views_.Clear();
  const std::wstring moved = L"C:/Projects/Manual/moved/ch1.html";
  hostEditor_.reportPath = [&](const std::wstring&) { return moved; };
  EXPECT_EQ(Send(names::RESOLVE_ANNOTATION, new wn::CAnnotationArgument(W(remark), L"ch1.html")),
            1);
  hostEditor_.reportPath = nullptr;
  const auto deletes = hostEditor_.Named(ed::command_names::DELETE_ANNOTATION);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].path, StoreFolder() + L"\\ch1.html");
  EXPECT_EQ(deletes[0].annotationId, W(remark));
  EXPECT_TRUE(Flag(StoreAnnotation(remark), params::RESOLVED));
  EXPECT_TRUE(Flag(StoreAnnotation(remark), params::DIRTY));
  EXPECT_TRUE(Flag(FindAnnotation(views_.Last(wn::keys::REVIEW_ITEMS), remark), params::RESOLVED));
  // The resolution waits for the next refresh; the new path is sent at once.
  EXPECT_FALSE(Flag(service_->annotation(remark), params::RESOLVED));
  EXPECT_EQ(Str(service_->review_item(itemId).at(params::DATA), params::LOCAL_PATH),
            fw::ToUtf8(moved));

  // And replies.
  EXPECT_EQ(Send(names::ADD_COMMENT_TO_ANNOTATION,
                 new wn::CAddCommentToAnnotationArgument(W(remark), L"Rephrased, thanks.")),
            1);
  const auto local = RepliesWithText(StoreAnnotation(remark), "Rephrased, thanks.");
  ASSERT_EQ(local.size(), 1u);
  EXPECT_TRUE(Flag(local[0], params::DIRTY));
  EXPECT_THAT(ReplyTexts(service_->annotation(remark)), IsEmpty());

  // The next refresh sends the resolution and the reply, once each, and
  // fetches the item back.
  hostEditor_.calls.clear();
  views_.Clear();
  service_->ClearRequests();
  ASSERT_EQ(Send(names::REFRESH_REVIEW, new wn::CUpdateReviewArgument(reviewId, W(itemId))), 1);
  EXPECT_EQ(ResolveRequests(), 1);
  EXPECT_EQ(AddCommentRequests(), 1);
  const value onService = service_->annotation(remark);
  EXPECT_TRUE(Flag(onService, params::RESOLVED));
  EXPECT_THAT(ReplyTexts(onService), ElementsAre("Rephrased, thanks."));

  // The store mirrors the service: nothing left unsent, the service's reply
  // in place of the local one, the document's new path.
  const value items = StoreItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Str(items.at(0).at(params::DATA), params::LOCAL_PATH), fw::ToUtf8(moved));
  const value stored = FindAnnotation(items, remark);
  EXPECT_TRUE(Flag(stored, params::RESOLVED));
  EXPECT_FALSE(Flag(stored, params::DIRTY));
  const auto pushed = RepliesWithText(stored, "Rephrased, thanks.");
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_FALSE(Flag(pushed[0], params::DIRTY));
  EXPECT_EQ(Str(pushed[0], params::ID), Str(onService.at(params::COMMENTS).at(0), params::ID));

  // The editor has nothing open left to show; the views show the store.
  const auto after = hostEditor_.Named(ed::command_names::ADD_COMMENT_TO_ANNOTATION);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_THAT(after[0].files, IsEmpty());
  EXPECT_EQ(views_.Last(wn::keys::REVIEW_ITEMS), items);
}

}  // namespace
}  // namespace handlers_test
