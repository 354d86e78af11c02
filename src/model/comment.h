// wn::api::data::Comment: one reply of the review service, and the leading
// part of every annotation record. A plain value type; copies are deep, and a
// moved-from record is left with empty texts and vectors. Vectors of records
// cross the exported interface, so the field order and types are fixed.
#ifndef VZ_MODEL_COMMENT_H_
#define VZ_MODEL_COMMENT_H_

#include <cstdint>
#include <string>

#include "model/bookmark.h"
#include "platform/utility/review_records.h"

namespace wn {
namespace api {
namespace data {

struct Comment {
  std::wstring id;
  std::wstring text;
  std::wstring createdTime;  // as the service writes it
  User createdBy;            // first name, last name, user id and picture address
  Bookmark bookmark;         // empty for replies
  std::wstring reviewId;     // a copy of id; the host review item's id
  std::wstring filePath;     // path of the reviewed document
  std::wstring auxText;      // carried and copied, never filled
  std::int32_t auxValue1 = 0;
  std::int32_t auxValue2 = 0;
};

}  // namespace data
}  // namespace api
}  // namespace wn

#endif  // VZ_MODEL_COMMENT_H_
