// Server refresh: the project's open reviews and single review items from the
// service into the store.
#include <cstdint>
#include <memory>
#include <string>

#include "component/document_paths.h"
#include "component/rs_component.h"
#include "component/service_status.h"
#include "component/unsent_changes.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "platform/bus/command_manager.h"
#include "platform/client/client.h"
#include "platform/framework/host_ui.h"
#include "platform/framework/json_member.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/status.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/paths.h"
#include "store/cache.h"
#include "store/store_lock.h"

namespace {

namespace params = wn::api::params;
using fw::IsTrue;
using fw::StringMember;
using web::json::value;

using Code = fw::Status::Code;

// The review's project path: meta_data.project_path when that is a string.
std::wstring ReviewProjectPath(const value& review) {
  if (!review.is_object() || !review.has_field(params::META_DATA)) return std::wstring();
  return fw::FromUtf8(StringMember(review.at(params::META_DATA), params::PROJECT_PATH));
}

// Appends to *reviews copies of the open reviews that the author sent in the
// default organisation and whose project path is projectPath (separators,
// a trailing separator and letter case aside). The review query's failure,
// with nothing appended, or success.
fw::Status FetchProjectReviews(const std::wstring& projectPath, value* reviews) {
  wn::Client& client = wn::Client::instance();
  const std::wstring orgId = client.getDefaultOrgId();
  value sent = value::array();
  FW_RETURN_IF_ERROR(ServiceCallStatus(client, client.sentReviewsEx(orgId, sent)));
  if (!sent.is_array()) return fw::Status(Code::kCorruption, 0, "the reviews are not an array");
  const std::wstring project = ZUZodev::ToBackSlashAndAppend(projectPath, 1);
  for (const value& review : sent.as_array()) {
    if (!review.is_object() || IsTrue(review, params::COMPLETED)) continue;
    const std::wstring path = ZUZodev::ToBackSlashAndAppend(ReviewProjectPath(review), 1);
    if (ZUZodev::CompareNoCase(path, project) == 0) (*reviews)[reviews->size()] = review;
  }
  return fw::Status::Ok();
}

// Forward slashes for backslashes, the form documents are compared in.
std::wstring ForwardSlashes(std::wstring path) {
  for (wchar_t& ch : path) {
    if (ch == L'\\') ch = L'/';
  }
  return path;
}

fw::Status StoreUnreadable() {
  return fw::Status(Code::kReadError, 0, "the store's review items could not be read");
}

// The local path of a stored review item: data.local_path when a string.
std::wstring ItemLocalPath(const value& item) {
  if (!item.is_object() || !item.has_field(params::DATA)) return std::wstring();
  return fw::FromUtf8(StringMember(item.at(params::DATA), params::LOCAL_PATH));
}

}  // namespace

void RSComponent::FetchReviewsFromServer(web::json::value* reviews) {
  if (reviews == nullptr) return;
  // A failed query appends nothing; callers that must tell a failure from an
  // empty answer ask for the status themselves.
  fw::NoExceptionLeaves([&] { FetchProjectReviews(m_strProjectPath, reviews); });
}

void RSComponent::RefreshAll() {
  fw::NoExceptionLeaves([&] {
    if (!Authenticate()) return;
    CWaitCursor wait;
    value reviews = value::array();
    // Only a successful answer replaces the stored list (an empty one
    // empties it); a failed query leaves the store as it was.
    if (FetchProjectReviews(m_strProjectPath, &reviews).ok()) {
      rs::cache::DumpJSONFile(RSJsonPath(), rs::cache::Element::Reviews, reviews);
    }
    NotifyReviewsChange();
  });
}

void RSComponent::RefreshforDoc(CString documentPath) {
  fw::NoExceptionLeaves([&] {
    if (!Authenticate()) return;
    CWaitCursor wait;
    // What failed is not the caller's to know: the host hears of the item
    // only once it is stored.
    RefreshDocumentItem(documentPath.str());
  });
}

fw::Status RSComponent::RefreshDocumentItem(const std::wstring& documentPath) {
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("the refresh of a document's item"), [&]() -> fw::Status {
        const std::wstring storePath = RSJsonPath();
        value items = value::array();
        if (!rs::cache::ReadJSONFile(storePath, rs::cache::Element::ReviewItems, &items) ||
            !items.is_array()) {
          return StoreUnreadable();
        }
        const std::wstring document = ForwardSlashes(documentPath);
        if (document.empty()) return fw::Status(Code::kInvalidArgument, 0, "no document given");

        const value* match = nullptr;
        for (const value& item : items.as_array()) {
          const std::wstring local = ForwardSlashes(
              rs::detail::DocumentPathNow(m_strStoreFolder, ItemLocalPath(item),
                                          fw::FromUtf8(StringMember(item, params::SUBJECT_ID))));
          if (!local.empty() && ZUZodev::CompareNoCase(local, document) == 0) {
            match = &item;
            break;
          }
        }
        if (match == nullptr) {
          return fw::Status(Code::kNotFound, 0, "no review item of the document in the store");
        }

        value fetched = value::object();
        const std::wstring itemId = fw::FromUtf8(StringMember(*match, params::ID));
        wn::Client& client = wn::Client::instance();
        // A failed request leaves nothing worth storing: the stored item stays.
        FW_RETURN_IF_ERROR(ServiceCallStatus(client, client.getReviewItem(itemId, fetched)));
        if (!fetched.is_object() || StringMember(fetched, params::ID).empty()) {
          return fw::Status(Code::kCorruption, 0, "the fetched review item has no id");
        }

        value description;
        const std::wstring reviewId = fw::FromUtf8(StringMember(*match, params::REVIEW_ID));
        rs::cache::ReadParam(storePath, rs::cache::Element::Reviews,
                             {reviewId, fw::FromUtf8(params::DESCRIPTION)}, &description);
        fetched[params::DESCRIPTION] =
            value::string(description.is_string() ? description.as_string() : utility::string_t());

        // The unsent changes are carried from the store as it is now, read
        // again under the writer lock: another writer may have added one
        // during the request.
        const rs::cache::StoreWriteLock lock(storePath);
        if (!lock.Held()) return fw::Status(Code::kBusy, 0, "the store's writer lock was not had");
        if (!rs::cache::ReadJSONFile(storePath, rs::cache::Element::ReviewItems, &items)) {
          return StoreUnreadable();
        }
        // A fetched item that cannot take the author's unsent changes does
        // not replace the stored one.
        FW_RETURN_IF_ERROR(rs::detail::CarryUnsentChanges(
            rs::detail::FindStoredItem(items, StringMember(fetched, params::ID)), &fetched));
        fw::Status status;
        if (!rs::cache::AddItem(storePath, rs::cache::Element::ReviewItems,
                                fw::FromUtf8(params::ID), fetched)) {
          status = fw::Status(Code::kWriteError, 0, "the fetched review item was not stored");
        }

        // The host hears of the item whether or not the write succeeded, as
        // it always has.
        if (hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance) {
          hsk::CCommandContext context(wn::command_names::REVIEW_ITEM_CHANGE);
          context.SetArgument(std::make_unique<wn::CReviewItemChangeArgument>(fetched).release());
          manager->DoCommand(context);
        }
        return status;
      });
}
