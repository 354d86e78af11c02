// The command receiver: registration, dispatch, the active-pane event and
// the handlers that call the component directly.
#include "component/receiver/command_receiver.h"

#include <memory>
#include <string>
#include <vector>

#include "component/receiver/view_texts.h"
#include "component/rs_component.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "host/event_ids.h"
#include "host/events.h"
#include "host/keys.h"
#include "platform/framework/module_state.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"
#include "store/store_edits.h"

std::mutex CVuvuzaZedodCommandReceiver::s_instanceMutex;
CVuvuzaZedodCommandReceiver* CVuvuzaZedodCommandReceiver::s_pInstance = nullptr;

namespace {

// The fifteen commands, in the order the receiver registers for them.
const hsk::CCommandId* const kCommands[] = {
    &wn::kReviewDataChangeCommand,     &wn::kReviewsChangeCommand,
    &wn::kReviewItemChangeCommand,     &wn::kAddCommentToAnnotationCommand,
    &wn::kResolveAnnotationCommand,    &wn::kAcceptAnnotationCommand,
    &wn::kRejectAnnotationCommand,     &wn::kFilterReviewDataCommand,
    &wn::kSyncActiveDocChangesCommand, &wn::kSyncAllChangesCommand,
    &wn::kSelectAnnotationCommand,     &wn::kRefreshReviewCommand,
    &wn::kRefreshAllCommand,           &wn::kRefreshNeededCommand,
    &wn::kNotifyReviewViewCommand,
};

constexpr wchar_t kEditorPod[] = L"editor";
constexpr wchar_t kContentUpdatedMessage[] = L"Content Updated";

// Raises a review-data event with key and data, the compact JSON text of a
// store element; whether the bus accepted it.
bool RaiseReviewDataChange(std::wstring data, const std::wstring& key,
                           std::shared_ptr<const std::string> text) {
  wn::CReviewDataChangeWithTextEvent event(key, std::move(data), std::move(text));
  hsk::CEventManager* events = hsk::CEventManager::m_pGlobalInstance;
  return events != nullptr && events->NotifyAll(&event) == hsk::kEventResultHandled;
}

}  // namespace

CVuvuzaZedodCommandReceiver& CVuvuzaZedodCommandReceiver::AquireInstance() {
  std::lock_guard<std::mutex> guard(s_instanceMutex);
  if (s_pInstance == nullptr) s_pInstance = new CVuvuzaZedodCommandReceiver();
  return *s_pInstance;
}

void CVuvuzaZedodCommandReceiver::Destroy() {
  std::lock_guard<std::mutex> guard(s_instanceMutex);
  delete s_pInstance;
  s_pInstance = nullptr;
}

bool CVuvuzaZedodCommandReceiver::HasInstance() {
  std::lock_guard<std::mutex> guard(s_instanceMutex);
  return s_pInstance != nullptr;
}

CVuvuzaZedodCommandReceiver::CVuvuzaZedodCommandReceiver() {
  if (hsk::CCommandManager* commands = hsk::CCommandManager::m_pGlobalInstance) {
    for (const hsk::CCommandId* id : kCommands) commands->Register(*id, this);
  }
  RegisterEvents();
}

CVuvuzaZedodCommandReceiver::~CVuvuzaZedodCommandReceiver() {
  if (hsk::CCommandManager* commands = hsk::CCommandManager::m_pGlobalInstance) {
    for (const hsk::CCommandId* id : kCommands) commands->UnRegister(*id, this);
  }
  UnRegisterEvents();
}

void CVuvuzaZedodCommandReceiver::RegisterEvents() {
  if (hsk::CEventManager* events = hsk::CEventManager::m_pGlobalInstance) {
    events->Register(hsk::kEventActivePodChanged, this);
  }
}

void CVuvuzaZedodCommandReceiver::UnRegisterEvents() {
  if (hsk::CEventManager* events = hsk::CEventManager::m_pGlobalInstance) {
    events->UnRegister(hsk::kEventActivePodChanged, this);
  }
}

int CVuvuzaZedodCommandReceiver::DoCommand(hsk::CCommandContext& context) {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    fw::ModuleStateGuard module_state;
    const hsk::CCommandId& id = context.GetCommandID();
    hsk::CCommandArgument* argument = context.GetArgument();
    // An empty id would equal any constant that failed to load.
    if (id.IsNull()) return 0;
    if (id == wn::kReviewDataChangeCommand) return DoReviewDataChangeCommand(argument);
    if (id == wn::kReviewsChangeCommand) return DoReviewsChangeCommand();
    if (id == wn::kReviewItemChangeCommand) return DoReviewItemChangeCommand(argument);
    if (id == wn::kAddCommentToAnnotationCommand) return DoAddCommentToAnnotationCommand(argument);
    if (id == wn::kResolveAnnotationCommand) return DoResolveAnnotationCommand(argument);
    if (id == wn::kAcceptAnnotationCommand) return DoAcceptAnnotationCommand(argument);
    if (id == wn::kRejectAnnotationCommand) return DoRejectAnnotationCommand(argument);
    if (id == wn::kFilterReviewDataCommand) return DoFilterReviewDataCommand(argument);
    if (id == wn::kSyncActiveDocChangesCommand) return DoSyncActiveDocChangesCommand(argument);
    if (id == wn::kSyncAllChangesCommand) return DoSyncAllChangesCommand();
    if (id == wn::kSelectAnnotationCommand) return DoSelectAnnotationCommand(argument);
    if (id == wn::kRefreshReviewCommand) return DoRefreshReviewCommand(argument);
    if (id == wn::kRefreshAllCommand) return DoRefreshAllCommand();
    if (id == wn::kRefreshNeededCommand) return DoRefreshNeededCommand(argument);
    if (id == wn::kNotifyReviewViewCommand) return DoNotifyReviewViewCommand(argument);
    return 0;
  });
}

int CVuvuzaZedodCommandReceiver::CanDoCommand(hsk::CCommandContext& context) {
  fw::ModuleStateGuard module_state;
  // The receiver never refuses a command; DoCommand sorts them out.
  return 1;
}

hsk::EventResult CVuvuzaZedodCommandReceiver::OnEvent(hsk::CEvent* event) {
  if (event == nullptr) return hsk::kEventResultNoEvent;
  if (event->GetEventID() != hsk::kEventActivePodChanged) return hsk::kEventResultNotHandled;
  const auto* pod = dynamic_cast<const hsk::CActivePodChangedEvent*>(event);
  if (pod == nullptr) return hsk::kEventResultNotHandled;
  if (pod->GetPodName() != kEditorPod) return hsk::kEventResultNotHandled;
  // Copying the name may run out of memory: the active document then stays.
  fw::NoExceptionLeaves([&] {
    if (RSComponent* component = RSComponent::Instance()) {
      component->SetActiveDoc(pod->GetFileName());
    }
  });
  return hsk::kEventResultHandled;
}

bool CVuvuzaZedodCommandReceiver::IsValid() const { return true; }

int CVuvuzaZedodCommandReceiver::DoReviewsChangeCommand() { return NotifyViews(true, false); }

int CVuvuzaZedodCommandReceiver::DoAddCommentToAnnotationCommand(hsk::CCommandArgument* argument) {
  const auto* reply = dynamic_cast<const wn::CAddCommentToAnnotationArgument*>(argument);
  RSComponent* component = RSComponent::Instance();
  if (reply == nullptr || component == nullptr) return 0;
  return fw::NoExceptionLeaves<int>(
      0, [&] { return component->AddComment(reply->annotationId, reply->text) ? 1 : 0; });
}

int CVuvuzaZedodCommandReceiver::DoFilterReviewDataCommand(hsk::CCommandArgument* argument) {
  const auto* review = dynamic_cast<const wn::CUpdateReviewArgument*>(argument);
  RSComponent* component = RSComponent::Instance();
  if (review == nullptr || component == nullptr) return 0;
  fw::NoExceptionLeaves(
      [&] { component->SetFilteredReviewData(review->reviewId, review->reviewItemId); });
  return 1;
}

int CVuvuzaZedodCommandReceiver::DoSyncActiveDocChangesCommand(hsk::CCommandArgument* argument) {
  const auto* review = dynamic_cast<const wn::CUpdateReviewArgument*>(argument);
  RSComponent* component = RSComponent::Instance();
  if (review == nullptr || component == nullptr) return 0;
  fw::NoExceptionLeaves([&] {
    component->SetFilteredReviewData(review->reviewId, review->reviewItemId);
    // Its result does not reach the host.
    component->SyncActiveDocChanges(kContentUpdatedMessage);
  });
  return 1;
}

int CVuvuzaZedodCommandReceiver::DoSyncAllChangesCommand() { return 0; }

int CVuvuzaZedodCommandReceiver::DoRefreshReviewCommand(hsk::CCommandArgument* argument) {
  const auto* review = dynamic_cast<const wn::CUpdateReviewArgument*>(argument);
  RSComponent* component = RSComponent::Instance();
  if (review == nullptr || component == nullptr) return 0;
  fw::NoExceptionLeaves([&] { component->RefreshReview(review->reviewId); });
  return 1;
}

int CVuvuzaZedodCommandReceiver::DoRefreshAllCommand() {
  RSComponent* component = RSComponent::Instance();
  if (component == nullptr) return 0;
  fw::NoExceptionLeaves([&] { component->RefreshAll(); });
  return 1;
}

int CVuvuzaZedodCommandReceiver::DoRefreshNeededCommand(hsk::CCommandArgument* argument) {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    hsk::CEventManager* events = hsk::CEventManager::m_pGlobalInstance;
    if (events == nullptr) return 0;
    wn::CReviewRefreshNeededEvent event(wn::keys::REFRESH_NEEDED, std::wstring());
    return events->NotifyAll(&event) == hsk::kEventResultHandled ? 1 : 0;
  });
}

int CVuvuzaZedodCommandReceiver::DoNotifyReviewViewCommand(hsk::CCommandArgument* argument) {
  const auto* views = dynamic_cast<const wn::CNotifyReviewChangeArgument*>(argument);
  if (views == nullptr) return 0;
  return NotifyViews(views->notifyReviews, views->notifyReviewItems, wn::ViewTextsOf(argument));
}

int CVuvuzaZedodCommandReceiver::NotifyViews(bool notifyReviews, bool notifyReviewItems) {
  return NotifyViews(notifyReviews, notifyReviewItems, rs::ViewTexts());
}

int CVuvuzaZedodCommandReceiver::NotifyViews(bool notifyReviews, bool notifyReviewItems,
                                             const rs::ViewTexts& known) {
  return NotifyViews(notifyReviews, notifyReviewItems, known, nullptr);
}

int CVuvuzaZedodCommandReceiver::NotifyViews(bool notifyReviews, bool notifyReviewItems,
                                             const rs::ViewTexts& known, std::wstring* itemsWide) {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    RSComponent* component = RSComponent::Instance();
    if (component == nullptr) return 0;
    // The element texts as the store holds them: a large store is not
    // parsed only to be written out again, and is read at most once.
    std::shared_ptr<const std::string> items = notifyReviewItems ? known.reviewItems : nullptr;
    std::shared_ptr<const std::string> reviews = notifyReviews ? known.reviews : nullptr;
    std::vector<rs::cache::Element> missing;
    if (notifyReviewItems && !items) missing.push_back(rs::cache::Element::ReviewItems);
    if (notifyReviews && !reviews) missing.push_back(rs::cache::Element::Reviews);
    if (!missing.empty()) {
      std::vector<std::string> texts;
      const bool read = rs::cache::ReadElementTexts(component->RSJsonPath(), missing, &texts);
      std::size_t next = 0;
      // A store that cannot be read is told as an empty array.
      auto take = [&] {
        return std::make_shared<const std::string>(read ? std::move(texts[next++]) : "[]");
      };
      if (notifyReviewItems && !items) items = take();
      if (notifyReviews && !reviews) reviews = take();
    }
    bool accepted = true;
    if (notifyReviewItems) {
      const bool widened = itemsWide != nullptr && items == known.reviewItems;
      accepted = RaiseReviewDataChange(widened ? std::move(*itemsWide) : fw::FromUtf8(*items),
                                       wn::keys::REVIEW_ITEMS, items);
    }
    if (notifyReviews) {
      accepted =
          RaiseReviewDataChange(fw::FromUtf8(*reviews), wn::keys::REVIEWS, reviews) && accepted;
    }
    return accepted ? 1 : 0;
  });
}
