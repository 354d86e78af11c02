// The review service's JSON vocabulary. Keys are texts of the JSON library
// (utility::string_t), so they index web::json::value directly. The store
// relies on params::ID being "id" and params::ANNOTATIONS being "annotations".
#ifndef VZ_PLATFORM_CLIENT_API_KEYS_H_
#define VZ_PLATFORM_CLIENT_API_KEYS_H_

#include <cpprest/details/basic_types.h>

namespace wn {
namespace api {
namespace params {
// The narrow literals need a platform where utility::string_t is std::string, such as Linux; on
// Windows it is a wide string and they would not compile. Being inline, each key is one object
// shared by all units.
inline const utility::string_t ID = "id";
inline const utility::string_t REVIEW_ID = "review_id";
inline const utility::string_t REVIEW_ITEM_ID = "review_item_id";
inline const utility::string_t SUBJECT_ID = "subject_id";
inline const utility::string_t TYPE = "type";
// Used at several levels: a cart, an item's metadata and a new comment each have a field of this
// name.
inline const utility::string_t TEXT = "text";
inline const utility::string_t DATA = "data";
inline const utility::string_t META_DATA = "meta_data";
inline const utility::string_t PROJECT_PATH = "project_path";
// Sent inside an item's metadata, and at the top level of a review item update, where it is left
// out if empty.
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
// Start and end data are sent as arrays of integers and the offsets as single numbers, all inside
// the bookmark object.
inline const utility::string_t START_DATA = "start_data";
inline const utility::string_t END_DATA = "end_data";
inline const utility::string_t START_OFFSET = "start_offset";
inline const utility::string_t END_OFFSET = "end_offset";

// Further keys of the service protocol (docs/service-protocol.md).
inline const utility::string_t EMAIL = "email";
inline const utility::string_t REVIEWERS = "reviewers";
inline const utility::string_t ITEMS = "items";
inline const utility::string_t TEXT1 = "text1";
inline const utility::string_t TEXT2 = "text2";
inline const utility::string_t TEXT3 = "text3";
inline const utility::string_t TEXT4 = "text4";
// The key of a field; consts::SUBJECT_TYPE is a value for it, so the two must not be swapped.
inline const utility::string_t SUBJECT_TYPE = "subject_type";
inline const utility::string_t SUBJECT_KEY = "subject_key";
// Carries text, not a JSON number: FromCart writes countText as a string.
inline const utility::string_t COUNT = "count";
inline const utility::string_t FILE_LABEL = "file_label";
inline const utility::string_t LIST = "list";
inline const utility::string_t VERSION = "version";
inline const utility::string_t NAME = "name";
inline const utility::string_t CONTENT_TYPE = "content_type";
inline const utility::string_t FLAG = "flag";
inline const utility::string_t MESSAGE = "message";
inline const utility::string_t FILES = "files";
inline const utility::string_t PATH = "path";
// Uploaded file bytes travel here as base64 text, since a JSON string cannot hold arbitrary bytes.
inline const utility::string_t CONTENT = "content";
inline const utility::string_t KEYS = "keys";
inline const utility::string_t QUOTE = "quote";
inline const utility::string_t REVIEWER_ID = "reviewer_id";
// Client::exchange looks for this field when a reply's status is not the expected one, to word the
// error.
inline const utility::string_t ERROR = "error";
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
  // Unscoped, so the enumerators belong to consts itself and convert to int without a cast.
  ITEM_ANNOTATION = 0,
  ITEM_REVIEW = 1,
  ITEM_REVIEW_ITEM = 2,
};
}  // namespace consts
}  // namespace api
}  // namespace wn

#endif  // VZ_PLATFORM_CLIENT_API_KEYS_H_
