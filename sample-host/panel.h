// The sample host's review panel: the receiver of the component's
// "ReviewDataChange" and "ReviewRefreshNeeded" events. It keeps the latest
// reviews and review items the component announced, and counts the
// refresh-needed events, which the host's loop turns into refreshes.
#ifndef VZ_SAMPLE_HOST_PANEL_H_
#define VZ_SAMPLE_HOST_PANEL_H_

#include <cpprest/json.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/bus/event_manager.h"
#include "sample-host/console.h"
#include "sample-host/store_snapshot.h"
#include "sample-host/store_view.h"

namespace vzhost {

class ReviewPanel : public hsk::IEventReceiver {
 public:
  // Registers for both events.
  explicit ReviewPanel(Console& console);
  ~ReviewPanel() override;
  ReviewPanel(const ReviewPanel&) = delete;
  ReviewPanel& operator=(const ReviewPanel&) = delete;

  hsk::EventResult OnEvent(hsk::CEvent* event) override;
  bool IsValid() const override { return true; }

  // The view of the latest reviews and review items announced; false, *out
  // untouched, when either has not come or is not JSON. A snapshot of the
  // same texts gives its view, which is then not built again.
  bool View(StoreView* out, StoreSnapshot* snapshot = nullptr) const;
  // The latest review items announced, as UTF-8; null before the first.
  // Each announcement brings a text of its own, so a pointer that differs
  // from one taken earlier tells that another came since.
  std::shared_ptr<const std::string> ReviewItems() const;
  int DataChanges() const { return dataChanges_.load(); }
  int RefreshNeeded() const { return refreshNeeded_.load(); }

 private:
  Console& console_;
  mutable std::mutex mutex_;  // guards the two texts
  // The texts as UTF-8, shared from the component's event or converted once
  // from another's: the store's review items run to megabytes, which a wide
  // copy would take four times over. Null until the first event.
  std::shared_ptr<const std::string> reviews_;
  std::shared_ptr<const std::string> reviewItems_;
  std::atomic<int> dataChanges_{0};
  std::atomic<int> refreshNeeded_{0};
};

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_PANEL_H_
