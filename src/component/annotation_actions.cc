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
#include "platform/framework/status.h"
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

using Code = fw::Status::Code;

// What a store change answers when the store recorded no failure: the
// annotation was not in it.
fw::Status NoSuchAnnotation() {
  return fw::Status(Code::kNotFound, 0, "the annotation is not in the store");
}

// The views' notice of a changed store, as a step: the bus found no one to
// take it when it answers 0.
fw::Status ViewsTold(int answer) {
  if (answer != 0) return fw::Status::Ok();
  return fw::Status(Code::kUnavailable, 0, "the review views were not told of the change");
}

}  // namespace

fw::Status RSComponent::StoreReply(const std::wstring& annotationId, const std::wstring& text) {
  // A reply without text could never be sent (the push skips it) and would
  // stay unsent for good.
  if (text.empty()) return fw::Status(Code::kInvalidArgument, 0, "a reply without text");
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
  // stored.
  std::string items;
  {
    const rs::cache::StoreFailureWatch watch;
    bool stored = false;
    // The views are told the review items as written, without a second read.
    if (!rs::cache::AddReply(RSJsonPath(), annotationId, reply, &stored, &items) || !stored) {
      return watch.Failure(NoSuchAnnotation());
    }
  }
  return ViewsTold(NotifyReviewViewChange(false, true, std::move(items)));
}

fw::Status RSComponent::StoreResolution(const std::wstring& annotationId) {
  // Not found, or a resolution that could not be written, is not done.
  std::string items;
  {
    const rs::cache::StoreFailureWatch watch;
    if (!rs::cache::ResolveStoredAnnotation(RSJsonPath(), annotationId, &items)) {
      return watch.Failure(NoSuchAnnotation());
    }
  }
  return ViewsTold(NotifyReviewViewChange(false, true, std::move(items)));
}

bool RSComponent::AddComment(std::wstring annotationId, std::wstring text) {
  return fw::NoExceptionLeaves<bool>(false, [&] { return StoreReply(annotationId, text).ok(); });
}

bool RSComponent::ResolveAnnotation(std::wstring annotationId) {
  return fw::NoExceptionLeaves<bool>(false, [&] { return StoreResolution(annotationId).ok(); });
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
