/*
 * Keeps one module-wide context pointer, handed out by reference so that callers can replace it.
 */
#include "component/review_context.h"

ReviewContext::~ReviewContext() = default;

namespace rs {
namespace detail {

ReviewContext*& ModuleReviewContext() {
  static ReviewContext* context = nullptr;
  return context;
}

}  // namespace detail
}  // namespace rs
