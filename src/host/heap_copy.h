// Clone helper for the argument classes: a clone is a new heap object whose
// ownership passes to a command context, and out of memory gives null rather
// than an exception.
#ifndef VZ_HOST_HEAP_COPY_H_
#define VZ_HOST_HEAP_COPY_H_

#include <new>
#include <utility>

namespace wn {
namespace detail {

// new T(args...), or null when it cannot be made: an allocation (the
// object's own or one made while its members are copied) failed.
template <class T, class... Args>
T* NewOrNull(Args&&... args) noexcept {
  // A catch of its own rather than the one guard: the allocation check wants
  // the handler around the new expression itself.
  try {
    return new T(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace detail
}  // namespace wn

#endif  // VZ_HOST_HEAP_COPY_H_
