/*
 * Turns parsed JSON reply bodies into the client's records, or only checks their shape. TextMember
 * and TextList read single optional members; the user, cart and cart item readers chain them with
 * short-circuit tests, so the first bad member ends the reading. Readers of arrays run an entry
 * reader or a check on each element and fail on the first refusal. ToUsers, ToKeyMap and ToVersion
 * build a local value and hand it over only on success, while ToUser, ToCartItem and ToCart write
 * into the caller's record as they go.
 */
#include "platform/client/reply_parsing.h"

#include <cpprest/asyncrt_utils.h>

#include <exception>
#include <utility>

#include "platform/client/api_keys.h"
#include "platform/framework/text_convert.h"

namespace wn {
namespace detail {

namespace json = web::json;
namespace params = api::params;

namespace {

std::wstring Wide(const std::string& text) { return fw::FromUtf8(text); }

}  // namespace

// Reads an optional text member: absent or null leaves *out empty; any
// other non-text type makes the reply malformed.
bool TextMember(const json::value& object, const utility::string_t& key, std::wstring* out) {
  out->clear();
  // A value that is not an object passes as if the member were absent, so a caller that needs an
  // object must test for one itself.
  if (!object.is_object() || !object.has_field(key)) return true;
  const json::value& member = object.at(key);
  if (member.is_null()) return true;
  if (!member.is_string()) return false;
  *out = Wide(member.as_string());
  return true;
}

// Unlike TextMember this makes no is_object test; ToCartItem and ToCart make it before they call.
bool TextList(const json::value& object, const utility::string_t& key,
              std::vector<std::wstring>* out) {
  out->clear();
  if (!object.has_field(key) || object.at(key).is_null()) return true;
  const json::value& list = object.at(key);
  if (!list.is_array()) return false;
  for (const json::value& entry : list.as_array()) {
    // A null list is accepted but a null entry is not: ["a", null] returns false with "a" already
    // in *out.
    if (!entry.is_string()) return false;
    out->push_back(Wide(entry.as_string()));
  }
  return true;
}

// The order of the tests matters: at() throws on an absent member and as_string() on a value that
// is not text, so each test guards the next.
bool HasTextId(const json::value& object) {
  return object.is_object() && object.has_field(params::ID) && object.at(params::ID).is_string() &&
         !object.at(params::ID).as_string().empty();
}

// Review items go into the store as they come, and the store relies on an
// id and an annotations array.
bool IsReviewItem(const json::value& item) {
  // HasTextId comes first because it also proves that item is an object.
  return HasTextId(item) && item.has_field(params::ANNOTATIONS) &&
         item.at(params::ANNOTATIONS).is_array();
}

// An empty array passes, since no entry fails the check.
bool IsArrayOf(const json::value& value, bool (*check)(const json::value&)) {
  if (!value.is_array()) return false;
  for (const json::value& entry : value.as_array()) {
    if (!check(entry)) return false;
  }
  return true;
}

// The is_object test is needed because TextMember would accept a bare number or null and yield an
// empty user. Each member is optional, so {} gives a user with five empty texts.
bool ToUser(const json::value& object, api::data::User* user) {
  return object.is_object() && TextMember(object, params::FIRST_NAME, &user->firstName) &&
         TextMember(object, params::LAST_NAME, &user->lastName) &&
         TextMember(object, params::EMAIL, &user->altId) &&
         TextMember(object, params::ID, &user->userId) &&
         TextMember(object, params::PICTURE_URL, &user->pictureUrl);
}

bool ToCartItem(const json::value& object, api::data::CartItem* item) {
  if (!object.is_object()) return false;
  if (!TextMember(object, params::SUBJECT_TYPE, &item->subjectType) ||
      !TextMember(object, params::SUBJECT_KEY, &item->subjectKey) ||
      !TextMember(object, params::COUNT, &item->countText) ||
      !TextMember(object, params::TEXT1, &item->text1) ||
      !TextMember(object, params::TEXT2, &item->text2) ||
      !TextMember(object, params::TEXT3, &item->text3) ||
      !TextMember(object, params::TEXT4, &item->text4) ||
      !TextList(object, params::LIST, &item->list)) {
    return false;
  }
  // Reset first, so that a reused item does not keep old metadata when the reply has none.
  item->metaData = api::data::CartItemMetaData();
  if (object.has_field(params::META_DATA) && !object.at(params::META_DATA).is_null()) {
    const json::value& meta = object.at(params::META_DATA);
    // Without the is_object test, metadata given as a plain text would read as three empty members
    // instead of being refused.
    if (!meta.is_object() || !TextMember(meta, params::TEXT, &item->metaData.text) ||
        !TextMember(meta, params::LOCAL_PATH, &item->metaData.localPath) ||
        !TextMember(meta, params::FILE_LABEL, &item->metaData.fileLabel)) {
      return false;
    }
  }
  return true;
}

bool ToCart(const json::value& object, api::data::RevieweCart* cart) {
  if (!object.is_object() || !TextMember(object, params::TEXT, &cart->cartText) ||
      !TextList(object, params::REVIEWERS, &cart->reviewers) ||
      !TextMember(object, params::TEXT1, &cart->text1) ||
      !TextMember(object, params::TEXT2, &cart->text2) ||
      !TextMember(object, params::TEXT3, &cart->text3) ||
      !TextMember(object, params::PROJECT_PATH, &cart->projectPath) ||
      !TextMember(object, params::CREATED_TIME, &cart->timeText)) {
    return false;
  }
  // Cleared before the early return, so absent or null items leave an empty cart rather than the
  // previous entries.
  cart->items.clear();
  if (!object.has_field(params::ITEMS) || object.at(params::ITEMS).is_null()) return true;
  const json::value& items = object.at(params::ITEMS);
  if (!items.is_array()) return false;
  for (const json::value& entry : items.as_array()) {
    api::data::CartItem item;
    // One bad item refuses the whole cart; the items read before it stay in cart->items.
    if (!ToCartItem(entry, &item)) return false;
    cart->items.push_back(std::move(item));
  }
  return true;
}

bool ToKeyMap(const json::value& reply, std::map<std::wstring, std::wstring>* keys) {
  // The key object is required here: absent, null or any other type is refused, unlike the
  // optional members above.
  if (!reply.is_object() || !reply.has_field(params::KEYS) || !reply.at(params::KEYS).is_object()) {
    return false;
  }
  std::map<std::wstring, std::wstring> result;
  for (const auto& member : reply.at(params::KEYS).as_object()) {
    if (!member.second.is_string()) return false;
    // Assignment rather than insert, so if two names convert to the same key the later value wins.
    result[Wide(member.first)] = Wide(member.second.as_string());
  }
  *keys = std::move(result);
  return true;
}

bool ToUsers(const json::value& array, std::vector<api::data::User>* users) {
  if (!array.is_array()) return false;
  std::vector<api::data::User> result;
  for (const json::value& entry : array.as_array()) {
    api::data::User user;
    if (!ToUser(entry, &user)) return false;
    result.push_back(std::move(user));
  }
  *users = std::move(result);
  return true;
}

bool ToOrgId(const json::value& reply, std::wstring* id) {
  if (!HasTextId(reply)) return false;
  *id = Wide(reply.at(params::ID).as_string());
  return true;
}

bool ToVersion(const json::value& reply, std::wstring* version) {
  std::wstring found;
  // TextMember reports success with an empty text for an absent or null member and for a reply
  // that is not an object; the empty() test is what refuses those.
  if (!TextMember(reply, params::VERSION, &found) || found.empty()) return false;
  *version = std::move(found);
  return true;
}

ContentResult ToContent(const json::value& reply, std::wstring* content) {
  if (!reply.is_object() || !reply.has_field(params::CONTENT) ||
      !reply.at(params::CONTENT).is_string()) {
    return ContentResult::kNoContent;
  }
  std::vector<unsigned char> bytes;
  // from_base64 throws on text that is not valid base64; catching it here turns that into a result
  // the caller can tell from a missing member.
  try {
    bytes = utility::conversions::from_base64(reply.at(params::CONTENT).as_string());
  } catch (const std::exception&) {
    return ContentResult::kNotBase64;
  }
  *content = Wide(std::string(bytes.begin(), bytes.end()));
  return ContentResult::kOk;
}

bool ToServiceError(const json::value& body, std::wstring* code, std::wstring* message) {
  code->clear();
  message->clear();
  // Only the presence of the member counts: {"error": null} returns true with an empty code.
  if (!body.is_object() || !body.has_field(params::ERROR)) return false;
  // A member of another type reads as empty: the status alone still tells.
  if (!TextMember(body, params::ERROR, code)) code->clear();
  if (!TextMember(body, "message", message)) message->clear();
  return true;
}

}  // namespace detail
}  // namespace wn
