#include "platform/utility/send_for_review.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

std::shared_ptr<wn::ReviewData> RequestFor(const wn::ProjectData& data) {
  auto review = std::make_shared<wn::ReviewData>();
  review->cartText = L"files: " + std::to_wstring(data.files.size());
  return review;
}

TEST(SendForReviewTest, WithoutHandlerNothingIsSent) {
  wn::ScopedSendForReviewHandler none{wn::SendForReviewHandler()};
  EXPECT_EQ(wn::SendForReview(wn::ProjectData()), nullptr);
}

TEST(SendForReviewTest, InstalledHandlerMakesTheRequestAndScopeRestoresThePrevious) {
  wn::ProjectData project;
  project.files.resize(2);
  {
    wn::ScopedSendForReviewHandler outer(RequestFor);
    {
      wn::ScopedSendForReviewHandler inner(
          [](const wn::ProjectData&) { return std::shared_ptr<wn::ReviewData>(); });
      EXPECT_EQ(wn::SendForReview(project), nullptr);
    }
    const std::shared_ptr<wn::ReviewData> review = wn::SendForReview(project);
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->cartText, L"files: 2");
  }
  EXPECT_EQ(wn::SendForReview(project), nullptr);
}

TEST(SendForReviewTest, ThrowingHandlerSendsNothing) {
  wn::ScopedSendForReviewHandler throwing(
      [](const wn::ProjectData&) -> std::shared_ptr<wn::ReviewData> {
        throw std::runtime_error("dialog failed");
      });
  EXPECT_EQ(wn::SendForReview(wn::ProjectData()), nullptr);
}

TEST(SendForReviewTest, HandlerMayReplaceItselfWhileRunning) {
  wn::ScopedSendForReviewHandler restore{wn::SendForReviewHandler()};
  wn::SetSendForReviewHandler([](const wn::ProjectData& data) {
    wn::SetSendForReviewHandler(wn::SendForReviewHandler());
    return RequestFor(data);
  });
  EXPECT_NE(wn::SendForReview(wn::ProjectData()), nullptr);
  EXPECT_EQ(wn::SendForReview(wn::ProjectData()), nullptr);
}

}  // namespace
