/*
 * Copies and destroys the arguments of the component's commands. Each Clone passes *this to
 * NewOrNull, so the class's own copy constructor makes the copy and a field added later is carried
 * without a change here.
 */
#include "host/arguments.h"

#include "host/heap_copy.h"

namespace wn {

CVuvuzaZedodDataChangeArgument* CVuvuzaZedodDataChangeArgument::Clone() const {
  return detail::NewOrNull<CVuvuzaZedodDataChangeArgument>(*this);
}
CVuvuzaZedodDataChangeArgument::~CVuvuzaZedodDataChangeArgument() = default;

// Copying the JSON item can allocate too, and a failure there also ends as null, with no half-made
// copy left behind.
CReviewItemChangeArgument* CReviewItemChangeArgument::Clone() const {
  return detail::NewOrNull<CReviewItemChangeArgument>(*this);
}
CReviewItemChangeArgument::~CReviewItemChangeArgument() = default;

CNotifyReviewChangeArgument* CNotifyReviewChangeArgument::Clone() const {
  return detail::NewOrNull<CNotifyReviewChangeArgument>(*this);
}
CNotifyReviewChangeArgument::~CNotifyReviewChangeArgument() = default;

CUpdateReviewArgument* CUpdateReviewArgument::Clone() const {
  return detail::NewOrNull<CUpdateReviewArgument>(*this);
}
CUpdateReviewArgument::~CUpdateReviewArgument() = default;

CAnnotationArgument* CAnnotationArgument::Clone() const {
  return detail::NewOrNull<CAnnotationArgument>(*this);
}
CAnnotationArgument::~CAnnotationArgument() = default;

// A class derived from this one needs its own Clone, or its added fields are cut off in the copy.
CAddCommentToAnnotationArgument* CAddCommentToAnnotationArgument::Clone() const {
  return detail::NewOrNull<CAddCommentToAnnotationArgument>(*this);
}
CAddCommentToAnnotationArgument::~CAddCommentToAnnotationArgument() = default;

}  // namespace wn
