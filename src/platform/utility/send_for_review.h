// wn::SendForReview: the host's step that turns the author's choice of
// project documents into a review request (base folder, documents,
// reviewers, cart). The host supplies it as a handler, usually a dialog; a
// host without one sends nothing.
#ifndef VZ_PLATFORM_UTILITY_SEND_FOR_REVIEW_H_
#define VZ_PLATFORM_UTILITY_SEND_FOR_REVIEW_H_

#include <functional>
#include <memory>
#include <utility>

#include "platform/utility/review_records.h"

namespace wn {

// Makes the review request for the project data, or answers an empty pointer
// when nothing is to be sent (the author cancelled, say). Called on the
// host's thread.
using SendForReviewHandler =
    std::function<std::shared_ptr<ReviewData>(const ProjectData& projectData)>;

// Installs handler (an empty one means none) and returns the one it
// replaces. Safe from any thread.
SendForReviewHandler SetSendForReviewHandler(SendForReviewHandler handler);

// The review request from the installed handler; empty without a handler,
// and when the handler throws. The handler runs without any lock held, so it
// may install another handler.
std::shared_ptr<ReviewData> SendForReview(const ProjectData& projectData);

// Installs a handler for the object's lifetime, then puts back the one it
// replaced.
class ScopedSendForReviewHandler {
 public:
  explicit ScopedSendForReviewHandler(SendForReviewHandler handler)
      : previous_(SetSendForReviewHandler(std::move(handler))) {}
  ~ScopedSendForReviewHandler() { SetSendForReviewHandler(std::move(previous_)); }
  ScopedSendForReviewHandler(const ScopedSendForReviewHandler&) = delete;
  ScopedSendForReviewHandler& operator=(const ScopedSendForReviewHandler&) = delete;

 private:
  SendForReviewHandler previous_;
};

}  // namespace wn

#endif  // VZ_PLATFORM_UTILITY_SEND_FOR_REVIEW_H_
