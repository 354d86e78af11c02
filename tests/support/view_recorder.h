// Records the review-data events that reach the host's views: the key and
// the data of every wn::CReviewDataChangeEvent, in order. Safe to use from
// any thread.
#ifndef VZ_TESTS_SUPPORT_VIEW_RECORDER_H_
#define VZ_TESTS_SUPPORT_VIEW_RECORDER_H_

#include <cpprest/json.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/events.h"
#include "platform/bus/event_manager.h"
#include "platform/framework/text_convert.h"

namespace vz_test {

class ViewRecorder : public hsk::IEventReceiver {
 public:
  hsk::EventResult OnEvent(hsk::CEvent* event) override {
    auto* change = dynamic_cast<wn::CReviewDataChangeEvent*>(event);
    if (change == nullptr) return hsk::kEventResultNotHandled;
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(change->key, change->data);
    return hsk::kEventResultHandled;
  }
  bool IsValid() const override { return true; }

  // How many events carried that key.
  int Count(const std::wstring& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& event : events_) n += event.first == key ? 1 : 0;
    return n;
  }
  // The data of the last event with that key, parsed; null when none.
  web::json::value Last(const std::wstring& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
      if (it->first == key) return web::json::value::parse(fw::ToUtf8(it->second));
    }
    return web::json::value();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::wstring, std::wstring>> events_;
};

}  // namespace vz_test

#endif  // VZ_TESTS_SUPPORT_VIEW_RECORDER_H_
