#include "platform/framework/json_member.h"

#include "platform/framework/text_convert.h"

namespace fw {

const web::json::value* FindMember(const web::json::value& value, const utility::string_t& key) {
  if (!value.is_object()) return nullptr;
  const web::json::object& object = value.as_object();
  auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

utility::string_t StringMember(const web::json::value& value, const utility::string_t& key) {
  const web::json::value* member = FindMember(value, key);
  return member != nullptr && member->is_string() ? member->as_string() : utility::string_t();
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
