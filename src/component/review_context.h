// ReviewContext: what the host's review panel last chose, kept for the
// operations that push local changes. One context exists per component; the
// module keeps a pointer to it as well, so that the next Init (or Finalize)
// can delete it whatever became of the component.
#ifndef VZ_COMPONENT_REVIEW_CONTEXT_H_
#define VZ_COMPONENT_REVIEW_CONTEXT_H_

#include <string>

class ReviewContext {
 public:
  ReviewContext() = default;
  virtual ~ReviewContext();
  ReviewContext(const ReviewContext&) = delete;
  ReviewContext& operator=(const ReviewContext&) = delete;

  // First text of the last SetFilteredReviewData call.
  std::wstring m_strReviewId;
  // The document last reported active (SetActiveDoc), relative or absolute.
  std::wstring m_strActiveDoc;
  // Second text of the last SetFilteredReviewData call: the item key of the
  // file requests.
  std::wstring m_strReviewItemId;
};

namespace rs {
namespace detail {

// The module-level pointer to the current component's context; null while
// there is none. Used on the host's thread only.
ReviewContext*& ModuleReviewContext();

}  // namespace detail
}  // namespace rs

#endif  // VZ_COMPONENT_REVIEW_CONTEXT_H_
