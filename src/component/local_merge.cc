// Local change merge: annotations that the author removed from the review's
// documents become resolved in the store. Annotations are never deleted.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "component/document_paths.h"
#include "component/rs_component.h"
#include "component/unsent_changes.h"
#include "host/command_ids.h"
#include "host/editor_arguments.h"
#include "model/annotation.h"
#include "platform/bus/command_manager.h"
#include "platform/client/client.h"
#include "platform/framework/json_member.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
#include "store/annotation_extraction.h"
#include "store/cache.h"

namespace {

namespace params = wn::api::params;
using fw::StringMember;
using web::json::value;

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
    value items = value::array();
    if (!rs::cache::ReadJSONFile(RSJsonPath(), rs::cache::Element::ReviewItems, &items) ||
        !items.is_array()) {
      items = value::array();
    }
    std::vector<ed::FileAnnotations> records;
    for (const value& item : items.as_array()) {
      if (item.is_null() || ItemReviewId(item) != reviewId) continue;
      // Also an item without a local path gets its record; the editor decides
      // what an empty path means.
      records.push_back(ed::FileAnnotations{
          rs::detail::DocumentPathNow(m_strStoreFolder, ItemLocalPath(item),
                                      fw::FromUtf8(StringMember(item, params::SUBJECT_ID))),
          std::wstring(),
          {}});
    }

    hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance;
    if (manager == nullptr) return false;
    hsk::CCommandContext context(ed::command_names::GET_COMMENTS_IN_FILES);
    context.SetArgument(
        std::make_unique<ed::CAnnotationsCommandArgument>(m_strStoreFolder, records).release());
    if (manager->DoCommand(context) == 0) return false;

    const auto* answer =
        dynamic_cast<const ed::CAnnotationsCommandArgument*>(context.GetArgument());
    if (answer == nullptr) return false;
    CStringList present(kIdListBlockSize);
    for (const ed::FileAnnotations& file : answer->files) {
      for (const rs::Annotation& annotation : file.annotations) present.AddTail(annotation.id);
    }
    return UpdateLocalChanges(present, reviewId);
  });
}

bool RSComponent::UpdateLocalChanges(const CStringList& presentIds, const std::wstring& reviewId) {
  return fw::NoExceptionLeaves<bool>(true, [&]() -> bool {
    const std::wstring storePath = RSJsonPath();
    value items = value::array();
    if (!rs::cache::ReadJSONFile(storePath, rs::cache::Element::ReviewItems, &items)) return true;

    std::vector<wn::api::data::Annotation> collected;
    if (items.is_array()) {
      for (const value& item : items.as_array()) {
        if (item.is_null()) continue;
        // Only the review's own items: the other reviews' annotations are
        // absent from the documents' list without having been removed.
        if (ItemReviewId(item) != reviewId) continue;
        bool extracted = false;
        try {
          extracted = rs::cache::AppendItemAnnotations(item, &collected);
        } catch (...) {
          // An item without an annotations member counts as a failed
          // extraction.
        }
        if (!extracted) break;
      }
    }

    // The editor found annotations the store does not know: the store is
    // behind the documents, and nothing can be concluded from absences.
    if (collected.size() < static_cast<std::size_t>(presentIds.GetCount())) return true;

    std::vector<std::wstring> missing;
    for (const wn::api::data::Annotation& record : collected) {
      // A record without an id names no annotation that could be resolved.
      if (record.id.empty() || record.resolved || ListHolds(presentIds, record.id)) continue;
      missing.push_back(record.id);
    }
    const bool signedIn = wn::Client::instance().signedIn == 1;
    for (const std::wstring& id : missing) {
      // Signed in, the resolution is also marked for sending; signed out it
      // is recorded locally only.
      if (signedIn) ResolveAnnotation(id);
      rs::cache::WriteParam(storePath, rs::cache::Element::Annotations,
                            {id, fw::FromUtf8(params::RESOLVED)}, value::boolean(true));
    }
    return true;
  });
}
