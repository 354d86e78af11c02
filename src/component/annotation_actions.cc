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
#include "platform/framework/string_table.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/paths.h"
#include "store/cache.h"
#include "store/store_lock.h"

namespace {

namespace params = wn::api::params;
using web::json::value;

constexpr std::uint16_t kStatusOk = 200;
constexpr wchar_t kCreatedTimeFormat[] = L"%Y-%m-%dT%H:%M:%S";

value Text(const std::wstring& text) { return value::string(fw::ToUtf8(text)); }

// Whether the store at storePath holds a reply with replyId under the
// annotation with annotationId, as the walkers find it. The store function
// that attaches a reply reports success also when it found no annotation or
// could not write, so the component looks for itself before it reports the
// reply stored.
bool ReplyIsStored(const std::wstring& storePath, const std::wstring& annotationId,
                   const utility::string_t& replyId) {
  value items = value::array();
  if (!rs::cache::ReadJSONFile(storePath, rs::cache::Element::ReviewItems, &items)) return false;
  bool stored = false;
  rs::cache::iterateReviewItems(items, [&](value&, std::wstring, std::wstring, value& annotations) {
    rs::cache::iterateAnnotations(
        annotations, [&](value&, std::wstring id, std::wstring, bool, bool, value& replies) {
          if (id != annotationId) return false;
          for (const value& reply : replies.as_array()) {
            if (reply.is_object() && reply.has_field(params::ID) &&
                reply.at(params::ID).is_string() && reply.at(params::ID).as_string() == replyId) {
              stored = true;
            }
          }
          return true;
        });
    return stored;
  });
  return stored;
}

}  // namespace

bool RSComponent::AddComment(std::wstring annotationId, std::wstring text) {
  try {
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

    const std::wstring storePath = RSJsonPath();
    if (!rs::cache::AddComment(storePath, annotationId, reply)) return false;
    // A reply that reached no annotation, or whose write was refused, is not
    // reported as stored.
    if (!ReplyIsStored(storePath, annotationId, reply.at(params::ID).as_string())) return false;
    return NotifyReviewViewChange(false, true) != 0;
  } catch (...) {
    return false;
  }
}

bool RSComponent::ResolveAnnotation(std::wstring annotationId) {
  try {
    const std::wstring storePath = RSJsonPath();
    // From the read to the write no other writer may change the store.
    const rs::cache::StoreWriteLock lock(storePath);
    if (!lock.Held()) return false;
    value items = value::array();
    if (!rs::cache::ReadJSONFile(storePath, rs::cache::Element::ReviewItems, &items)) return false;
    bool found = false;
    rs::cache::iterateReviewItems(
        items, [&](value&, std::wstring, std::wstring, value& annotations) {
          rs::cache::iterateAnnotations(annotations, [&](value& annotation, std::wstring id,
                                                         std::wstring, bool, bool, value&) {
            if (id != annotationId) return false;
            annotation[params::RESOLVED] = value::boolean(true);
            annotation[params::DIRTY] = value::boolean(true);
            found = true;
            return true;
          });
          return found;
        });
    if (!found) return false;
    // A resolution that could not be written is not reported as done.
    if (!rs::cache::DumpJSONFile(storePath, rs::cache::Element::ReviewItems, items)) return false;
    return NotifyReviewViewChange(false, true) != 0;
  } catch (...) {
    return false;
  }
}

bool RSComponent::UpdateAnnotationBookmark(const std::vector<rs::Annotation>& annotations) {
  try {
    wn::Client& client = wn::Client::instance();
    if (client.signedIn != 1) return false;
    // The positions are sent one by one; a failed one is not retried.
    for (const rs::Annotation& annotation : annotations) {
      client.updateAnnotation(annotation.id, annotation);
    }
    return true;
  } catch (...) {
    return false;
  }
}

void RSComponent::SetFilteredReviewData(std::wstring reviewId, std::wstring reviewItemId) {
  try {
    if (m_pReviewContext != nullptr) {
      m_pReviewContext->m_strReviewId = reviewId;
      m_pReviewContext->m_strReviewItemId = std::move(reviewItemId);
    }
    // The monitor thread reads the watched id; only this copy needs the lock.
    CCriticalSectionGuard guard(m_pShared->lock);
    m_pShared->watchedReviewId =
        m_pReviewContext != nullptr ? m_pReviewContext->m_strReviewId : std::move(reviewId);
  } catch (...) {
    // Out of memory while copying a text: the previous choice stays.
  }
}

void RSComponent::SetActiveDoc(std::wstring documentPath) {
  if (m_pReviewContext != nullptr) m_pReviewContext->m_strActiveDoc = std::move(documentPath);
}
