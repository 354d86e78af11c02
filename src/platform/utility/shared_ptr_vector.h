// kd::SharedPtrVector<T>: the utility library's list of shared objects, a
// plain vector of shared pointers. Copying the vector copies the pointers, so
// the copies share the same objects.
#ifndef VZ_PLATFORM_UTILITY_SHARED_PTR_VECTOR_H_
#define VZ_PLATFORM_UTILITY_SHARED_PTR_VECTOR_H_

#include <memory>
#include <vector>

namespace kd {

template <typename T>
using SharedPtrVector = std::vector<std::shared_ptr<T>>;

}  // namespace kd

#endif  // VZ_PLATFORM_UTILITY_SHARED_PTR_VECTOR_H_
