// Local change merge: annotations that the author removed from the review's
// documents become resolved in the store. Annotations are never deleted.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "component/document_paths.h"
#include "component/rs_component.h"
#include "component/service_status.h"
#include "component/unsent_changes.h"
#include "host/command_ids.h"
#include "host/editor_arguments.h"
#include "model/annotation.h"
#include "platform/bus/command_manager.h"
#include "platform/client/client.h"
#include "platform/framework/json_member.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/status.h"
#include "platform/framework/text_convert.h"
#include "store/annotation_extraction.h"
#include "store/cache.h"

namespace {

namespace params = wn::api::params;
using fw::StringMember;
using web::json::value;
using Code = fw::Status::Code;

constexpr int kIdListBlockSize = 10;

// The review id of a stored review item (a string), else empty.
std::wstring ItemReviewId(const value& item) {
  return fw::FromUtf8(StringMember(item, params::REVIEW_ID));
}

// The local path of a stored review item (data.local_path, a string), else
// empty.
std::wstring ItemLocalPath(const value& item) {
  if (!item.is_object() || !item.has_field(params::DATA)) return std::wstring();
  return fw::FromUtf8(StringMember(item.at(params::DATA), params::LOCAL_PATH));
}

bool ListHolds(const CStringList& ids, const std::wstring& id) {
  for (const CString& present : ids) {
    if (present.str() == id) return true;
  }
  return false;
}

}  // namespace

bool RSComponent::MergeLocalChanges(std::wstring reviewId) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    // Without a review there is nothing to ask about; items without a review
    // id must not be taken for one.
    if (reviewId.empty()) return false;
    CStringList present(kIdListBlockSize);
    if (!AskEditorForAnnotations(reviewId, &present).ok()) return false;
    return UpdateLocalChanges(present, reviewId);
  });
}

fw::Status RSComponent::AskEditorForAnnotations(const std::wstring& reviewId,
                                                CStringList* presentIds) {
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("asking the editor for the annotations"), [&]() -> fw::Status {
        value items = value::array();
        if (!rs::cache::ReadJSONFile(RSJsonPath(), rs::cache::Element::ReviewItems, &items) ||
            !items.is_array()) {
          items = value::array();
        }
        std::vector<ed::FileAnnotations> records;
        for (const value& item : items.as_array()) {
          if (item.is_null() || ItemReviewId(item) != reviewId) continue;
          // Also an item without a local path gets its record; the editor
          // decides what an empty path means.
          records.push_back(ed::FileAnnotations{
              rs::detail::DocumentPathNow(m_strStoreFolder, ItemLocalPath(item),
                                          fw::FromUtf8(StringMember(item, params::SUBJECT_ID))),
              std::wstring(),
              {}});
        }

        hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance;
        if (manager == nullptr) return fw::Status(Code::kUnavailable, 0, "no command bus");
        hsk::CCommandContext context(ed::command_names::GET_COMMENTS_IN_FILES);
        context.SetArgument(
            std::make_unique<ed::CAnnotationsCommandArgument>(m_strStoreFolder, records).release());
        if (manager->DoCommand(context) == 0) {
          return fw::Status(Code::kUnavailable, 0, "the editor did not answer");
        }

        const auto* answer =
            dynamic_cast<const ed::CAnnotationsCommandArgument*>(context.GetArgument());
        if (answer == nullptr) {
          return fw::Status(Code::kCorruption, 0, "the editor's answer holds no annotations");
        }
        for (const ed::FileAnnotations& file : answer->files) {
          for (const rs::Annotation& annotation : file.annotations) {
            presentIds->AddTail(annotation.id);
          }
        }
        return fw::Status::Ok();
      });
}

bool RSComponent::UpdateLocalChanges(const CStringList& presentIds, const std::wstring& reviewId) {
  // Always true: what could not be resolved now is found again at the next
  // merge.
  fw::NoExceptionLeaves([&] { ResolveRemovedAnnotations(presentIds, reviewId); });
  return true;
}

fw::Status RSComponent::ResolveRemovedAnnotations(const CStringList& presentIds,
                                                  const std::wstring& reviewId) {
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("resolving the removed annotations"), [&]() -> fw::Status {
        const std::wstring storePath = RSJsonPath();
        value items = value::array();
        if (!rs::cache::ReadJSONFile(storePath, rs::cache::Element::ReviewItems, &items)) {
          return fw::Status(Code::kReadError, 0, "the store's review items could not be read");
        }

        std::vector<wn::api::data::Annotation> collected;
        if (items.is_array()) {
          for (const value& item : items.as_array()) {
            if (item.is_null()) continue;
            // Only the review's own items: the other reviews' annotations are
            // absent from the documents' list without having been removed.
            if (ItemReviewId(item) != reviewId) continue;
            // An item without an annotations member counts as a failed
            // extraction, which ends the collection there.
            const bool extracted = fw::NoExceptionLeaves<bool>(
                false, [&] { return rs::cache::AppendItemAnnotations(item, &collected); });
            if (!extracted) break;
          }
        }

        // The editor found annotations the store does not know: the store is
        // behind the documents, and nothing can be concluded from absences.
        if (collected.size() < static_cast<std::size_t>(presentIds.GetCount())) {
          return fw::Status::Ok();
        }

        std::vector<std::wstring> missing;
        for (const wn::api::data::Annotation& record : collected) {
          // A record without an id names no annotation that could be resolved.
          if (record.id.empty() || record.resolved || ListHolds(presentIds, record.id)) continue;
          missing.push_back(record.id);
        }
        const bool signedIn = wn::Client::instance().signedIn == 1;
        fw::Status status;
        for (const std::wstring& id : missing) {
          // Signed in, the resolution is also marked for sending; signed out
          // it is recorded locally only. Each annotation is tried, the first
          // failure kept.
          if (signedIn) ResolveAnnotation(id);
          if (!rs::cache::WriteParam(storePath, rs::cache::Element::Annotations,
                                     {id, fw::FromUtf8(params::RESOLVED)}, value::boolean(true))) {
            status.Update(fw::Status(Code::kWriteError, 0, "a resolution could not be stored"));
          }
        }
        return status;
      });
}
