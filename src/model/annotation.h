// wn::api::data::Annotation: one reviewer annotation of the review service
// with its replies. It is a Comment (every field of it, in its order) followed
// by four fields of its own. A plain value type like Comment; vectors of
// annotations cross the exported interface, so the layout is fixed.
#ifndef VZ_MODEL_ANNOTATION_H_
#define VZ_MODEL_ANNOTATION_H_

#include <string>
#include <vector>

#include "model/comment.h"

namespace wn {
namespace api {
namespace data {

struct Annotation : Comment {
  std::wstring type;  // one of the wn::api::consts::review_type values
  bool resolved = false;
  std::vector<Comment> comments;  // the replies, in the service's order
  std::wstring reviewItemId;
};

}  // namespace data
}  // namespace api
}  // namespace wn

#endif  // VZ_MODEL_ANNOTATION_H_
