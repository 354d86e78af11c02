// The store's exported key vocabulary: member names of the review store
// document, as wide texts for the host.
#ifndef VZ_STORE_STORE_KEYS_H_
#define VZ_STORE_STORE_KEYS_H_

#include <string>

namespace rs {

// Top-level elements of the store and the containers nested in them.
namespace element {
inline const std::wstring REVIEWS = L"reviews";
inline const std::wstring REVIEW_ITEMS = L"review_items";
inline const std::wstring ANNOTATIONS = L"annotations";
inline const std::wstring COMMENTS = L"comments";
}  // namespace element

// Members of review, review item, annotation and comment nodes.
namespace json_review_attr {
inline const std::wstring ID = L"id";
inline const std::wstring LOCAL_ID = L"local_id";
inline const std::wstring TYPE = L"type";
inline const std::wstring RESOLVED = L"resolved";
inline const std::wstring LOCAL_FILE = L"local_file";
inline const std::wstring CREATED_BY = L"created_by";
inline const std::wstring PICTURE_URL = L"picture_url";
inline const std::wstring CREATED_TIME = L"created_time";
inline const std::wstring COLOR = L"color";
inline const std::wstring TEXT = L"text";
inline const std::wstring POS_IN_TOPIC = L"position_in_topic";
inline const std::wstring TOPIC_TITLE = L"topicTitle";
inline const std::wstring LEVEL = L"level";
inline const std::wstring DATA = L"data";
inline const std::wstring COMMENTS = L"comments";
inline const std::wstring FIRST_NAME = L"first_name";
inline const std::wstring LAST_NAME = L"last_name";
inline const std::wstring EMAIL = L"email";
}  // namespace json_review_attr

}  // namespace rs

#endif  // VZ_STORE_STORE_KEYS_H_
