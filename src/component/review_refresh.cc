// Review and comment refresh: the author's local changes (resolutions and
// replies marked dirty) pushed to the service, then the review's items
// fetched into the store.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "component/monitor.h"
#include "component/receiver/command_receiver.h"
#include "component/receiver/view_texts.h"
#include "component/rs_component.h"
#include "component/service_status.h"
#include "component/unsent_changes.h"
#include "component/unsent_push.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "platform/bus/command_manager.h"
#include "platform/client/client.h"
#include "platform/framework/critical_section.h"
#include "platform/framework/host_ui.h"
#include "platform/framework/json_member.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/status.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"
#include "store/store_edits.h"
#include "store/store_lock.h"

namespace {

namespace params = wn::api::params;
using fw::StringMember;
using web::json::value;

using Code = fw::Status::Code;

// Keeps the monitor from checking while it lives: sets the notify flag to 1,
// and back to 0 at the end whatever happened in between.
class QuietMonitor {
 public:
  explicit QuietMonitor(rs::monitor::SharedState* shared) : shared_(shared) { Set(1); }
  ~QuietMonitor() { Set(0); }
  QuietMonitor(const QuietMonitor&) = delete;
  QuietMonitor& operator=(const QuietMonitor&) = delete;

 private:
  void Set(int flag) {
    if (shared_ == nullptr) return;
    CCriticalSectionGuard guard(shared_->lock);
    shared_->notifyFlag = flag;
  }
  rs::monitor::SharedState* shared_;
};

fw::Status NotSignedIn() {
  return fw::Status(Code::kUnavailable, 0, "not signed in to the service");
}

fw::Status StoreBusy() { return fw::Status(Code::kBusy, 0, "the store's writer lock was not had"); }

}  // namespace

void RSComponent::RefreshReview(std::wstring reviewId) {
  fw::NoExceptionLeaves([&] {
    QuietMonitor quiet(m_pShared.get());
    CWaitCursor wait;
    if (reviewId.empty()) return;
    if (!EnsureSignedInInteractive()) return;
    // What failed is not the caller's to know: the views and the editor hear
    // what was stored.
    RefreshReviewSteps(reviewId);
  });
}

fw::Status RSComponent::RefreshReviewSteps(const std::wstring& reviewId) {
  return fw::NoExceptionLeaves<fw::Status>(StepThrew("the refresh"), [&]() -> fw::Status {
    bool viewsDue = false;
    std::string itemsText;
    const fw::Status pushed = PushLocalChanges(&viewsDue, &itemsText);
    if (viewsDue) NotifyReviewViewChange(false, true, std::move(itemsText));
    FW_RETURN_IF_ERROR(pushed);
    fw::Result<value> fetched = FetchReviewItems(reviewId);
    FW_RETURN_IF_ERROR(fetched.status());
    return StoreFetchedItems(std::move(fetched.value()));
  });
}

bool RSComponent::SyncLocalCache() {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    bool viewsDue = false;
    std::string itemsText;
    const fw::Status pushed = PushLocalChanges(&viewsDue, &itemsText);
    if (viewsDue) NotifyReviewViewChange(false, true, std::move(itemsText));
    return pushed.ok();
  });
}

fw::Status RSComponent::PushLocalChanges(bool* viewsDue, std::string* itemsText) {
  *viewsDue = false;
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("the push of local changes"), [&]() -> fw::Status {
        wn::Client& client = wn::Client::instance();
        if (client.signedIn != 1) return NotSignedIn();
        const std::wstring storePath = RSJsonPath();
        // Held across the pushes: the store is written back as read plus what was
        // sent, so no other writer may change it meanwhile. A lock not had pushes
        // nothing (a reply sent but not marked would go again).
        const rs::cache::StoreWriteLock lock(storePath);
        if (!lock.Held()) return StoreBusy();
        // Only a member marked "dirty":true has anything to send. Without one in
        // the items' compact text the store is neither parsed nor written back:
        // writing it would give the same items.
        std::string text;
        const bool read =
            rs::cache::ReadElementText(storePath, rs::cache::Element::ReviewItems, &text);
        if (read && text.find(R"("dirty":true)") == std::string::npos) {
          // The store stays as read: the views are told of this text.
          *itemsText = std::move(text);
          *viewsDue = true;
          return fw::Status::Ok();
        }
        value items = value::array();
        const bool parsed = read && fw::ParseJson(text, &items);
        if (!parsed) items = value::array();
        std::string().swap(text);
        // Different annotations' changes go at the same time, each annotation's in
        // order; the items end as sending them one at a time would leave them. A
        // change the service did not take stays marked unsent, for the next push:
        // the push's own failure does not fail the step.
        rs::detail::PushUnsentChanges(client, &items);
        // A store that could not be read is not overwritten with an empty list.
        // When the write fails the pushed changes stay marked unsent; the next push
        // sends them again under the same idempotency keys.
        const bool written =
            !parsed || rs::cache::DumpJSONFile(storePath, rs::cache::Element::ReviewItems, items);
        *viewsDue = true;
        if (!written)
          return fw::Status(Code::kWriteError, 0, "the pushed changes could not be stored");
        return fw::Status::Ok();
      });
}

bool RSComponent::SyncCommentsFromServer(std::wstring reviewId) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    fw::Result<value> fetched = FetchReviewItems(reviewId);
    return fetched.ok() && StoreFetchedItems(std::move(fetched.value())).ok();
  });
}

fw::Result<value> RSComponent::FetchReviewItems(const std::wstring& reviewId) {
  return fw::NoExceptionLeaves<fw::Result<value>>(
      StepThrew("fetching the review items"), [&]() -> fw::Result<value> {
        wn::Client& client = wn::Client::instance();
        if (client.signedIn != 1) return NotSignedIn();
        value fetched = value::array();
        FW_RETURN_IF_ERROR(ServiceCallStatus(client, client.getReviewItems(reviewId, fetched)));
        if (!fetched.is_array()) {
          return fw::Status(Code::kCorruption, 0, "the review items are not an array");
        }
        return fetched;
      });
}

fw::Status RSComponent::StoreFetchedItems(value fetched) {
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("storing the fetched items"), [&]() -> fw::Status {
        const std::wstring storePath = RSJsonPath();
        // The unsent changes carried into the fetched items are those of this
        // read: no other writer may add one before the items are stored.
        const rs::cache::StoreWriteLock lock(storePath);
        if (!lock.Held()) return StoreBusy();
        // Only stored items holding an unsent change (a member marked dirty) can
        // give the fetched ones anything to carry; the others are not parsed.
        value stored = value::array();
        if (!rs::cache::ReadNodesHolding(storePath, rs::cache::Element::ReviewItems,
                                         "\"dirty\":true", &stored)) {
          stored = value::array();
        }
        fw::Status status;
        value accepted = value::array();
        for (value& item : fetched.as_array()) {
          if (item.is_null()) continue;
          // An item without a string id cannot be matched with the stored one.
          const utility::string_t id = StringMember(item, params::ID);
          if (id.empty()) continue;
          // A fetched item that cannot take the author's unsent changes does not
          // replace the stored one, and is not announced.
          const fw::Status carried =
              rs::detail::CarryUnsentChanges(rs::detail::FindStoredItem(stored, id), &item);
          if (!carried.ok()) continue;
          accepted[accepted.size()] = std::move(item);
        }
        // One read and one write for all of them, with what storing them one by
        // one would leave. An item that was not stored is not announced.
        // The views are told of the store as written, from the text in hand.
        std::string itemsText;
        std::string reviewsText;
        const std::vector<bool> added =
            rs::cache::AddItems(storePath, rs::cache::Element::ReviewItems,
                                fw::FromUtf8(params::ID), accepted, &itemsText, &reviewsText);
        value announced = value::array();
        for (std::size_t i = 0; i < accepted.size(); ++i) {
          if (i < added.size() && added[i]) {
            announced[announced.size()] = std::move(accepted.at(i));
          } else {
            status.Update(fw::Status(Code::kWriteError, 0, "a fetched review item was not stored"));
          }
        }

        CVuvuzaZedodCommandReceiver::AquireInstance();
        hsk::CCommandContext context(wn::command_names::REVIEW_DATA_CHANGE);
        std::unique_ptr<wn::CVuvuzaZedodDataChangeArgument> argument;
        if (itemsText.empty()) {
          // Not written in one pass: the receiver reads the store itself.
          argument = std::make_unique<wn::CVuvuzaZedodDataChangeArgument>(std::move(announced));
        } else {
          rs::ViewTexts texts;
          texts.reviewItems = std::make_shared<const std::string>(std::move(itemsText));
          texts.reviews = std::make_shared<const std::string>(std::move(reviewsText));
          argument = std::make_unique<wn::CDataChangeWithTextsArgument>(std::move(announced),
                                                                        std::move(texts));
        }
        context.SetArgument(argument.release());
        hsk::DoCommandInMainThread(context);
        return status;
      });
}
