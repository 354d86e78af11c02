// Arguments of the "WN." commands. Each Clone returns a new heap copy that
// the caller owns (a command context, once handed over), or null when memory
// runs out.
#ifndef VZ_HOST_ARGUMENTS_H_
#define VZ_HOST_ARGUMENTS_H_

#include <cpprest/json.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/bus/command_manager.h"

namespace wn {

// "WN.ReviewDataChange" and "WN.RefreshNeeded": JSON data, the review items
// to pass on. Clone copies the value.
class CVuvuzaZedodDataChangeArgument : public hsk::CCommandArgument {
 public:
  explicit CVuvuzaZedodDataChangeArgument(web::json::value value = web::json::value())
      : data(std::move(value)) {}
  CVuvuzaZedodDataChangeArgument* Clone() const override;
  ~CVuvuzaZedodDataChangeArgument() override;

  web::json::value data;
};

// "WN.ReviewItemChange": the review item that changed. Clone copies it.
class CReviewItemChangeArgument : public hsk::CCommandArgument {
 public:
  explicit CReviewItemChangeArgument(web::json::value item) : reviewItem(std::move(item)) {}
  CReviewItemChangeArgument* Clone() const override;
  ~CReviewItemChangeArgument() override;

  web::json::value reviewItem;
};

// "WN.NotifyReviewView": which views to tell. Clone copies both flags.
class CNotifyReviewChangeArgument : public hsk::CCommandArgument {
 public:
  CNotifyReviewChangeArgument(bool reviews, bool reviewItems)
      : notifyReviews(reviews), notifyReviewItems(reviewItems) {}
  CNotifyReviewChangeArgument* Clone() const override;
  ~CNotifyReviewChangeArgument() override;

  bool notifyReviews;
  bool notifyReviewItems;
};

// Made by the host for "WN.FilterReviewData", "WN.SyncActiveDocChanges" and
// "WN.RefreshReview": the review and review item the panel shows. Clone
// copies both.
class CUpdateReviewArgument : public hsk::CCommandArgument {
 public:
  CUpdateReviewArgument() = default;
  CUpdateReviewArgument(std::wstring review, std::wstring reviewItem)
      : reviewId(std::move(review)), reviewItemId(std::move(reviewItem)) {}
  CUpdateReviewArgument* Clone() const override;
  ~CUpdateReviewArgument() override;

  std::wstring reviewId;
  std::wstring reviewItemId;
};

// Made by the host for "WN.ResolveAnnotation", "WN.AcceptAnnotation",
// "WN.RejectAnnotation" and "WN.SelectAnnotation". Clone copies all fields.
class CAnnotationArgument : public hsk::CCommandArgument {
 public:
  CAnnotationArgument() = default;
  CAnnotationArgument(std::wstring annotation, std::wstring path, std::int32_t value = 0)
      : hostValue(value), annotationId(std::move(annotation)), documentPath(std::move(path)) {}
  CAnnotationArgument* Clone() const override;
  ~CAnnotationArgument() override;

  std::int32_t hostValue = 0;  // the host's own; the component never reads it
  std::wstring annotationId;
  // The document holding the annotation: absolute, or relative to the
  // component's store folder.
  std::wstring documentPath;
};

// Made by the host for "WN.AddCommentToAnnotation": a reply to an
// annotation. Clone copies both.
class CAddCommentToAnnotationArgument : public hsk::CCommandArgument {
 public:
  CAddCommentToAnnotationArgument() = default;
  CAddCommentToAnnotationArgument(std::wstring annotation, std::wstring reply)
      : annotationId(std::move(annotation)), text(std::move(reply)) {}
  CAddCommentToAnnotationArgument* Clone() const override;
  ~CAddCommentToAnnotationArgument() override;

  std::wstring annotationId;
  std::wstring text;  // the reply
};

}  // namespace wn

#endif  // VZ_HOST_ARGUMENTS_H_
