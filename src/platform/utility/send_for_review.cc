#include "platform/utility/send_for_review.h"
#include "platform/framework/no_exception.h"

#include <mutex>
#include <utility>

namespace wn {

namespace {

// The one installed handler of the process; the seam's singleton.
struct Registry {
  std::mutex mutex;
  // Held through a shared pointer so that a call in progress keeps its
  // handler alive while another thread replaces it.
  std::shared_ptr<const SendForReviewHandler> handler;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry();  // never destroyed: usable during exit
  return *registry;
}

}  // namespace

SendForReviewHandler SetSendForReviewHandler(SendForReviewHandler handler) {
  std::shared_ptr<const SendForReviewHandler> installed;
  if (handler) installed = std::make_shared<const SendForReviewHandler>(std::move(handler));
  Registry& registry = GetRegistry();
  std::shared_ptr<const SendForReviewHandler> previous;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    previous = std::exchange(registry.handler, std::move(installed));
  }
  return previous ? *previous : SendForReviewHandler();
}

std::shared_ptr<ReviewData> SendForReview(const ProjectData& projectData) {
  return fw::NoExceptionLeaves<std::shared_ptr<ReviewData>>(
      nullptr, [&]() -> std::shared_ptr<ReviewData> {
        std::shared_ptr<const SendForReviewHandler> handler;
        {
          Registry& registry = GetRegistry();
          std::lock_guard<std::mutex> lock(registry.mutex);
          handler = registry.handler;
        }
        if (!handler) return nullptr;
        return (*handler)(projectData);
      });
}

}  // namespace wn
