// rs::eReviewStatus: what the author decided about a review item.
// CReviewItem::SetReviewStatus(text) accepts exactly "Accepted", "Rejected"
// and "Empty"; any other text gives eNoStatus.
#ifndef VZ_MODEL_REVIEW_STATUS_H_
#define VZ_MODEL_REVIEW_STATUS_H_

#include <cstdint>

namespace rs {

enum eReviewStatus : std::int32_t {
  eNoStatus = 0,
  eAccepted = 1,
  eRejected = 2,
  eEmpty = 3,
};

}  // namespace rs

#endif  // VZ_MODEL_REVIEW_STATUS_H_
