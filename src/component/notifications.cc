// The commands by which the component tells the host that the store changed.
// Each runs to its end on the calling thread.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "component/receiver/command_receiver.h"
#include "component/receiver/view_texts.h"
#include "component/rs_component.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "platform/bus/command_manager.h"
#include "platform/framework/no_exception.h"

namespace {

// Sends the command name with argument (may be null), which the context
// takes over; the receiver's result, or 0.
int SendCommand(const wchar_t* name, std::unique_ptr<hsk::CCommandArgument> argument) {
  hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance;
  if (manager == nullptr) return 0;
  hsk::CCommandContext context(name);
  context.SetArgument(argument.release());
  const int result = manager->DoCommand(context);
  // The review items of a large store take as long to take apart as the
  // receivers took to use them; that happens on a worker.
  constexpr std::size_t kBackgroundItems = 64;
  auto* change = dynamic_cast<wn::CVuvuzaZedodDataChangeArgument*>(context.GetArgument());
  RSComponent* component = RSComponent::Instance();
  if (change != nullptr && component != nullptr && change->data.is_array() &&
      change->data.size() >= kBackgroundItems) {
    // The receivers' answer stands whatever the release meets.
    fw::NoExceptionLeaves([&] { component->ReleaseInBackground(std::move(change->data)); });
  }
  return result;
}

}  // namespace

int RSComponent::NotifyReviewDataChange(const web::json::value& data) {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    CVuvuzaZedodCommandReceiver::AquireInstance();
    return SendCommand(wn::command_names::REVIEW_DATA_CHANGE,
                       std::make_unique<wn::CVuvuzaZedodDataChangeArgument>(data));
  });
}

int RSComponent::NotifyReviewDataChange(web::json::value&& data) {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    CVuvuzaZedodCommandReceiver::AquireInstance();
    return SendCommand(wn::command_names::REVIEW_DATA_CHANGE,
                       std::make_unique<wn::CVuvuzaZedodDataChangeArgument>(std::move(data)));
  });
}

int RSComponent::NotifyReviewDataChange(web::json::value&& data, std::string reviewItemsText,
                                        std::string reviewsText) {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    CVuvuzaZedodCommandReceiver::AquireInstance();
    rs::ViewTexts texts;
    texts.reviewItems = std::make_shared<const std::string>(std::move(reviewItemsText));
    texts.reviews = std::make_shared<const std::string>(std::move(reviewsText));
    return SendCommand(
        wn::command_names::REVIEW_DATA_CHANGE,
        std::make_unique<wn::CDataChangeWithTextsArgument>(std::move(data), std::move(texts)));
  });
}

int RSComponent::NotifyReviewsChange() {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    CVuvuzaZedodCommandReceiver::AquireInstance();
    return SendCommand(wn::command_names::REVIEWS_CHANGE, nullptr);
  });
}

int RSComponent::NotifyReviewViewChange(bool notifyReviews, bool notifyReviewItems) {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    return SendCommand(
        wn::command_names::NOTIFY_REVIEW_VIEW,
        std::make_unique<wn::CNotifyReviewChangeArgument>(notifyReviews, notifyReviewItems));
  });
}

int RSComponent::NotifyReviewViewChange(bool notifyReviews, bool notifyReviewItems,
                                        std::string reviewItemsText) {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    rs::ViewTexts texts;
    if (!reviewItemsText.empty()) {
      texts.reviewItems = std::make_shared<const std::string>(std::move(reviewItemsText));
    }
    return SendCommand(wn::command_names::NOTIFY_REVIEW_VIEW,
                       std::make_unique<wn::CNotifyReviewChangeWithTextsArgument>(
                           notifyReviews, notifyReviewItems, std::move(texts)));
  });
}
