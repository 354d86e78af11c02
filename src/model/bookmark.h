// wn::api::data::Bookmark: where an annotation sits in the reviewed document.
// Vectors of records holding it cross the exported interface, so the field
// order and types are fixed.
#ifndef VZ_MODEL_BOOKMARK_H_
#define VZ_MODEL_BOOKMARK_H_

#include <cstdint>
#include <vector>

namespace wn {
namespace api {
namespace data {

struct Bookmark {
  std::vector<std::int32_t> startData;
  std::int32_t startOffset = 0;
  std::vector<std::int32_t> endData;
  std::int32_t endOffset = 0;
};

}  // namespace data
}  // namespace api
}  // namespace wn

#endif  // VZ_MODEL_BOOKMARK_H_
