// The client's readers of the service's reply bodies: each checks that a
// parsed body has the shape its operation expects and turns it into the
// operation's out value. They never throw; a false (or a result other than
// kOk) means the reply is malformed, and the out value may then be partly
// written, so callers read into a local and move it out on success.
// Internal to the client; kept apart from the transport so that the parsing
// can be exercised on its own.
#ifndef VZ_PLATFORM_CLIENT_REPLY_PARSING_H_
#define VZ_PLATFORM_CLIENT_REPLY_PARSING_H_

#include <cpprest/json.h>

#include <map>
#include <string>
#include <vector>

#include "platform/utility/review_records.h"

namespace wn {
namespace detail {

// Reads an optional text member: absent or null (or a non-object) leaves *out
// empty; a member of any other non-text type makes the reply malformed.
bool TextMember(const web::json::value& object, const utility::string_t& key, std::wstring* out);
// Reads an optional array of texts: absent or null leaves *out empty.
bool TextList(const web::json::value& object, const utility::string_t& key,
              std::vector<std::wstring>* out);

// An object with a non-empty text "id": a review, a comment, an annotation.
bool HasTextId(const web::json::value& object);
// A review item as the store takes it: a text id and an annotations array.
bool IsReviewItem(const web::json::value& item);
// An array whose every entry passes check.
bool IsArrayOf(const web::json::value& value, bool (*check)(const web::json::value&));

// A user object (names, e-mail as altId, id, picture).
bool ToUser(const web::json::value& object, api::data::User* user);
// An array of user objects (the reviewers).
bool ToUsers(const web::json::value& array, std::vector<api::data::User>* users);
bool ToCartItem(const web::json::value& object, api::data::CartItem* item);
bool ToCart(const web::json::value& object, api::data::RevieweCart* cart);
// The upload reply's "keys" object: upload key to version text.
bool ToKeyMap(const web::json::value& reply, std::map<std::wstring, std::wstring>* keys);
// The organisation's id.
bool ToOrgId(const web::json::value& reply, std::wstring* id);
// A non-empty "version" text.
bool ToVersion(const web::json::value& reply, std::wstring* version);

enum class ContentResult { kOk, kNoContent, kNotBase64 };
// The "content" member, base64 of the file's bytes, decoded from UTF-8.
ContentResult ToContent(const web::json::value& reply, std::wstring* content);

// The "error" code and "message" of an error body; either is left empty when
// absent or not text. False when the body is not an error object.
bool ToServiceError(const web::json::value& body, std::wstring* code, std::wstring* message);

}  // namespace detail
}  // namespace wn

#endif  // VZ_PLATFORM_CLIENT_REPLY_PARSING_H_
