// The review service's JSON vocabulary. Keys are texts of the JSON library
// (utility::string_t), so they index web::json::value directly. The store
// relies on params::ID being "id" and params::ANNOTATIONS being "annotations".
#ifndef VZ_PLATFORM_CLIENT_API_KEYS_H_
#define VZ_PLATFORM_CLIENT_API_KEYS_H_

#include <cpprest/details/basic_types.h>

namespace wn {
namespace api {
namespace params {
inline const utility::string_t ID = "id";
inline const utility::string_t REVIEW_ID = "review_id";
inline const utility::string_t REVIEW_ITEM_ID = "review_item_id";
inline const utility::string_t SUBJECT_ID = "subject_id";
inline const utility::string_t TYPE = "type";
inline const utility::string_t TEXT = "text";
inline const utility::string_t DATA = "data";
inline const utility::string_t META_DATA = "meta_data";
inline const utility::string_t PROJECT_PATH = "project_path";
inline const utility::string_t LOCAL_PATH = "local_path";
inline const utility::string_t DESCRIPTION = "description";
inline const utility::string_t COMPLETED = "completed";
inline const utility::string_t DIRTY = "dirty";
inline const utility::string_t RESOLVED = "resolved";
inline const utility::string_t ANNOTATIONS = "annotations";
inline const utility::string_t COMMENTS = "comments";
inline const utility::string_t CREATED_BY = "created_by";
inline const utility::string_t CREATED_TIME = "created_time";
inline const utility::string_t FIRST_NAME = "first_name";
inline const utility::string_t LAST_NAME = "last_name";
inline const utility::string_t PICTURE_URL = "picture_url";
inline const utility::string_t BOOKMARK = "bookmark";
inline const utility::string_t START_DATA = "start_data";
inline const utility::string_t END_DATA = "end_data";
inline const utility::string_t START_OFFSET = "start_offset";
inline const utility::string_t END_OFFSET = "end_offset";
}  // namespace params

namespace consts {
// Subject type of every cart item that review creation sends.
inline const utility::string_t SUBJECT_TYPE = "document";

namespace review_type {
inline const utility::string_t TYPE_COMMENT = "comment";
inline const utility::string_t TYPE_INSERT = "insert";
inline const utility::string_t TYPE_REMOVE = "remove";
inline const utility::string_t TYPE_REPLACE = "replace";
}  // namespace review_type

// What the id passed to RSComponent::UpdateLocalPath names.
enum item_type : int {
  ITEM_ANNOTATION = 0,
  ITEM_REVIEW = 1,
  ITEM_REVIEW_ITEM = 2,
};
}  // namespace consts
}  // namespace api
}  // namespace wn

#endif  // VZ_PLATFORM_CLIENT_API_KEYS_H_
