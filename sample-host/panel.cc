/*
 * Receives the component's review events from the event bus and keeps the newest texts for the
 * host to read. OnEvent takes each text as UTF-8 and swaps it in under the mutex; View and
 * ReviewItems read under the same mutex, so they may run on another thread than the events. View
 * turns the two texts into a StoreView only when asked, and the counters let the host notice
 * events without taking the lock.
 */
#include "sample-host/panel.h"

#include <simdjson.h>

#include "component/receiver/view_texts.h"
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
  // Text that is not a JSON array gives "(no data)". An item without an annotations array still
  // counts as a document but adds no annotations.
  web::json::value parsed;
  if (!Parse(data, &parsed) || !parsed.is_array()) return "(no data)";
  const std::size_t count = parsed.size();
  if (key == wn::keys::REVIEWS)
    return std::to_string(count) + (count == 1 ? " review" : " reviews");
  std::size_t annotations = 0;
  for (const auto& item : parsed.as_array()) {
    // The has_field test must come before at(), which throws in cpprest when the field is missing.
    if (item.is_object() && item.has_field("annotations") && item.at("annotations").is_array()) {
      annotations += item.at("annotations").size();
    }
  }
  return std::to_string(count) + (count == 1 ? " document, " : " documents, ") +
         std::to_string(annotations) + (annotations == 1 ? " annotation" : " annotations");
}

// The event's data as UTF-8: the component's own text when it comes with
// one that is valid UTF-8 (which its widening keeps as it is), else the
// data narrowed.
std::shared_ptr<const std::string> Utf8Data(const wn::CReviewDataChangeEvent& event) {
  // The valid text is shared with the event, not copied. Data from a plain event, or text that
  // fails the check, is converted into a new string instead.
  if (const auto* withText = dynamic_cast<const wn::CReviewDataChangeWithTextEvent*>(&event)) {
    const std::shared_ptr<const std::string>& text = withText->text;
    if (text && simdjson::validate_utf8(text->data(), text->size())) return text;
  }
  return std::make_shared<const std::string>(fw::ToUtf8(event.data));
}

}  // namespace

// Without a global event manager nothing is registered and the panel stays without data. The
// destructor looks the manager up again instead of keeping a pointer, so it skips the removal when
// the global is null by then.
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
    // Converted before the lock is taken, so readers wait only for the pointer swap. The summary
    // must also come before that swap, which moves data away.
    std::shared_ptr<const std::string> data = Utf8Data(*change);
    // The summary parses the whole text: only worth it when it is shown.
    const std::string summary = console_.verbose() ? Summary(change->key, *data) : std::string();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      (reviews ? reviews_ : reviewItems_) = std::move(data);
    }
    // Raised after the text is stored, so a thread that sees the new count also finds this text or
    // a later one.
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

std::shared_ptr<const std::string> ReviewPanel::ReviewItems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reviewItems_;
}

bool ReviewPanel::View(StoreView* out, StoreSnapshot* snapshot) const {
  // Held while the view is built, because both texts are used by reference; an event that arrives
  // meanwhile waits in OnEvent. Empty text is treated like text that has not come.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reviews_ || !reviewItems_ || reviews_->empty() || reviewItems_->empty()) return false;
  if (snapshot != nullptr && snapshot->TakeFor(*reviews_, *reviewItems_, out)) return true;
  return StoreView::FromText(*reviews_, *reviewItems_, out);
}

}  // namespace vzhost
