/*
 * Looks up one key of a JSON value and hands back the member itself, its text, number or flag, or
 * a default. Lookups by key go through FindMember, which tests for an object before searching. The
 * typed readers then check the member's type before calling the library's as_ accessors, which
 * throw on a mismatch. A pointer to a found member points into the caller's value, so it must not
 * outlive that value.
 */
#include "platform/framework/json_member.h"

#include "platform/framework/text_convert.h"

namespace fw {

const web::json::value* FindMember(const web::json::value& value, const utility::string_t& key) {
  if (!value.is_object()) return nullptr;
  const web::json::object& object = value.as_object();
  auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

const web::json::value& MemberOrNull(const web::json::value& value, const utility::string_t& key) {
  // One static null outlives the call, so the reference stays valid. Null is not an object, so a
  // further lookup on it gives null again and a chain passes over a gap.
  static const web::json::value kNull;
  const web::json::value* member = FindMember(value, key);
  return member != nullptr ? *member : kNull;
}

utility::string_t StringMember(const web::json::value& value, const utility::string_t& key,
                               const utility::string_t& fallback) {
  const web::json::value* member = FindMember(value, key);
  return member != nullptr && member->is_string() ? member->as_string() : fallback;
}

bool OptionalStringMember(const web::json::value& value, const utility::string_t& key,
                          utility::string_t* out) {
  const web::json::value* member = FindMember(value, key);
  // A value that is no object also ends here with true. A member holding JSON null does not: it is
  // found, is no string and gives false.
  if (member == nullptr) return true;
  if (!member->is_string()) return false;
  *out = member->as_string();
  return true;
}

std::int32_t Int32Member(const web::json::value& value, const utility::string_t& key) {
  const web::json::value* member = FindMember(value, key);
  // 2147483648 is a number but fails is_int32, so it gives 0 instead of a truncated value.
  return member != nullptr && member->is_number() && member->as_number().is_int32()
             ? member->as_number().to_int32()
             : 0;
}

std::wstring TextMember(const web::json::value& value, const utility::string_t& key) {
  const web::json::value* member = FindMember(value, key);
  return member != nullptr ? TextOf(*member) : std::wstring();
}

std::wstring TextOf(const web::json::value& value) {
  return value.is_string() ? FromUtf8(value.as_string()) : std::wstring();
}

bool IsTrue(const web::json::value& value, const utility::string_t& key) {
  const web::json::value* member = FindMember(value, key);
  return member != nullptr && member->is_boolean() && member->as_bool();
}

std::size_t ArraySize(const web::json::value& value, const utility::string_t& key) {
  const web::json::value* member = FindMember(value, key);
  return member != nullptr && member->is_array() ? member->size() : 0;
}

}  // namespace fw
