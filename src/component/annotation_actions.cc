// Annotation actions: replies and resolutions recorded in the store, marked
// as not yet sent, and the review panel's choices (shown review, active
// document).
#include <cstdint>
#include <string>
#include <utility>

#include "component/monitor.h"
#include "component/rs_component.h"
#include "platform/client/client.h"
#include "platform/framework/critical_section.h"
#include "platform/framework/guid.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/string_table.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/paths.h"
#include "store/cache.h"
#include "store/store_edits.h"
#include "store/store_lock.h"

namespace {

namespace params = wn::api::params;
using web::json::value;

using wn::kStatusOk;
constexpr wchar_t kCreatedTimeFormat[] = L"%Y-%m-%dT%H:%M:%S";

value Text(const std::wstring& text) { return value::string(fw::ToUtf8(text)); }

}  // namespace

bool RSComponent::AddComment(std::wstring annotationId, std::wstring text) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    // A reply without text could never be sent (the push skips it) and would
    // stay unsent for good.
    if (text.empty()) return false;
    value reply = value::object();
    reply[params::ID] = Text(ZUZodev::UUIDToString(fw::NewGuid()));
    reply[params::TEXT] = Text(text);
    reply[params::DIRTY] = value::boolean(true);
    reply[params::CREATED_TIME] = Text(GetCurOleDateTime().Format(kCreatedTimeFormat));

    std::wstring firstName;
    std::wstring lastName;
    std::wstring userId;
    if (wn::Client::instance().getUserInfo(firstName, lastName, userId) != kStatusOk) {
      firstName = fw::LoadString(fw::kIdsMe);
      userId.clear();
    }
    // The author carries every member that the annotation extraction reads
    // (it stops at a missing one), so the author's own replies never hide
    // their annotation from the local change merge.
    value author = value::object();
    author[params::FIRST_NAME] = Text(firstName);
    author[params::LAST_NAME] = Text(lastName);
    author[params::PICTURE_URL] = value::string("");
    author[params::ID] = Text(userId);
    reply[params::CREATED_BY] = std::move(author);

    // A reply that reached no annotation, or whose write was refused, is not
    // reported as stored.
    bool stored = false;
    // The views are told the review items as written, without a second read.
    std::string items;
    if (!rs::cache::AddReply(RSJsonPath(), annotationId, reply, &stored, &items) || !stored) {
      return false;
    }
    return NotifyReviewViewChange(false, true, std::move(items)) != 0;
  });
}

bool RSComponent::ResolveAnnotation(std::wstring annotationId) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    // Not found, or a resolution that could not be written, is not reported
    // as done.
    std::string items;
    if (!rs::cache::ResolveStoredAnnotation(RSJsonPath(), annotationId, &items)) return false;
    return NotifyReviewViewChange(false, true, std::move(items)) != 0;
  });
}

bool RSComponent::UpdateAnnotationBookmark(const std::vector<rs::Annotation>& annotations) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    wn::Client& client = wn::Client::instance();
    if (client.signedIn != 1) return false;
    // The positions are sent one by one; a failed one is not retried.
    for (const rs::Annotation& annotation : annotations) {
      client.updateAnnotation(annotation.id, annotation);
    }
    return true;
  });
}

void RSComponent::SetFilteredReviewData(std::wstring reviewId, std::wstring reviewItemId) {
  // Out of memory while copying a text: the previous choice stays.
  fw::NoExceptionLeaves([&] {
    if (m_pReviewContext != nullptr) {
      m_pReviewContext->m_strReviewId = reviewId;
      m_pReviewContext->m_strReviewItemId = std::move(reviewItemId);
    }
    // The monitor thread reads the watched id; only this copy needs the lock.
    CCriticalSectionGuard guard(m_pShared->lock);
    m_pShared->watchedReviewId =
        m_pReviewContext != nullptr ? m_pReviewContext->m_strReviewId : std::move(reviewId);
  });
}

void RSComponent::SetActiveDoc(std::wstring documentPath) {
  if (m_pReviewContext != nullptr) m_pReviewContext->m_strActiveDoc = std::move(documentPath);
}
