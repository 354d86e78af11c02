/*
 * Clones the text-carrying arguments as their own derived types and recovers their texts from a
 * base pointer by run-time type.
 */
#include "component/receiver/view_texts.h"

#include "host/heap_copy.h"

namespace wn {

CNotifyReviewChangeWithTextsArgument* CNotifyReviewChangeWithTextsArgument::Clone() const {
  // Copying as the derived type keeps the texts in the clone, where ViewTextsOf still finds them.
  return detail::NewOrNull<CNotifyReviewChangeWithTextsArgument>(*this);
}
CNotifyReviewChangeWithTextsArgument::~CNotifyReviewChangeWithTextsArgument() = default;

CDataChangeWithTextsArgument* CDataChangeWithTextsArgument::Clone() const {
  return detail::NewOrNull<CDataChangeWithTextsArgument>(*this);
}
CDataChangeWithTextsArgument::~CDataChangeWithTextsArgument() = default;

CReviewDataChangeWithTextEvent::~CReviewDataChangeWithTextEvent() = default;

rs::ViewTexts ViewTextsOf(const hsk::CCommandArgument* argument) {
  // A dynamic_cast of null yields null, so a null argument falls through to the empty result.
  if (const auto* notify = dynamic_cast<const CNotifyReviewChangeWithTextsArgument*>(argument)) {
    return notify->texts;
  }
  if (const auto* change = dynamic_cast<const CDataChangeWithTextsArgument*>(argument)) {
    return change->texts;
  }
  return {};
}

}  // namespace wn
