// rs::eReviewType: the kind of a review item. The values match the service's
// annotation kinds (wn::api::consts::review_type) as AnnotationConverter maps
// them.
#ifndef VZ_MODEL_REVIEW_TYPE_H_
#define VZ_MODEL_REVIEW_TYPE_H_

#include <cstdint>

namespace rs {

enum eReviewType : std::int32_t {
  eComment = 0,
  eInsert = 1,
  eRemove = 2,
  eReplace = 3,
};

}  // namespace rs

#endif  // VZ_MODEL_REVIEW_TYPE_H_
