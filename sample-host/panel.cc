#include "sample-host/panel.h"

#include "host/event_ids.h"
#include "host/events.h"
#include "host/keys.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"

namespace vzhost {

namespace {

bool Parse(const std::string& text, web::json::value* out) {
  if (text.empty()) return false;
  return fw::ParseJson(text, out);
}

// "2 documents, 5 annotations" for review items, "1 review" for reviews.
std::string Summary(const std::wstring& key, const std::string& data) {
  web::json::value parsed;
  if (!Parse(data, &parsed) || !parsed.is_array()) return "(no data)";
  const std::size_t count = parsed.size();
  if (key == wn::keys::REVIEWS)
    return std::to_string(count) + (count == 1 ? " review" : " reviews");
  std::size_t annotations = 0;
  for (const auto& item : parsed.as_array()) {
    if (item.is_object() && item.has_field("annotations") && item.at("annotations").is_array()) {
      annotations += item.at("annotations").size();
    }
  }
  return std::to_string(count) + (count == 1 ? " document, " : " documents, ") +
         std::to_string(annotations) + (annotations == 1 ? " annotation" : " annotations");
}

}  // namespace

ReviewPanel::ReviewPanel(Console& console) : console_(console) {
  if (hsk::CEventManager* events = hsk::CEventManager::m_pGlobalInstance) {
    events->Register(wn::kEventReviewDataChange, this);
    events->Register(wn::kEventReviewRefreshNeeded, this);
  }
}

ReviewPanel::~ReviewPanel() {
  if (hsk::CEventManager* events = hsk::CEventManager::m_pGlobalInstance) {
    events->UnRegister(wn::kEventReviewDataChange, this);
    events->UnRegister(wn::kEventReviewRefreshNeeded, this);
  }
}

hsk::EventResult ReviewPanel::OnEvent(hsk::CEvent* event) {
  if (event == nullptr) return hsk::kEventResultNoEvent;
  if (const auto* change = dynamic_cast<const wn::CReviewDataChangeEvent*>(event)) {
    const bool reviews = change->key == wn::keys::REVIEWS;
    if (!reviews && change->key != wn::keys::REVIEW_ITEMS) return hsk::kEventResultNotHandled;
    std::string data = fw::ToUtf8(change->data);
    // The summary parses the whole text: only worth it when it is shown.
    const std::string summary = console_.verbose() ? Summary(change->key, data) : std::string();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      (reviews ? reviews_ : reviewItems_) = std::move(data);
    }
    ++dataChanges_;
    console_.Trace("[panel] ReviewDataChange " + fw::ToUtf8(change->key) + ": " + summary);
    return hsk::kEventResultHandled;
  }
  if (dynamic_cast<const wn::CReviewRefreshNeededEvent*>(event) != nullptr) {
    ++refreshNeeded_;
    console_.Trace("[panel] ReviewRefreshNeeded: the service holds changes the store lacks");
    return hsk::kEventResultHandled;
  }
  return hsk::kEventResultNotHandled;
}

bool ReviewPanel::View(StoreView* out, StoreSnapshot* snapshot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reviews_.empty() || reviewItems_.empty()) return false;
  if (snapshot != nullptr && snapshot->TakeFor(reviews_, reviewItems_, out)) return true;
  return StoreView::FromText(reviews_, reviewItems_, out);
}

}  // namespace vzhost
