// Reading members of JSON values that may have any shape: every function
// here answers a missing member, a value that is not an object and a member
// of another type with its empty answer, and never throws.
#ifndef VZ_PLATFORM_FRAMEWORK_JSON_MEMBER_H_
#define VZ_PLATFORM_FRAMEWORK_JSON_MEMBER_H_

#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fw {

// The member key of value; null when value is not an object or lacks it.
const web::json::value* FindMember(const web::json::value& value, const utility::string_t& key);

// The member key of value, or a null value when value is not an object or
// lacks it: for reading down a path of members.
const web::json::value& MemberOrNull(const web::json::value& value, const utility::string_t& key);

// The text of member key (UTF-8); fallback when it is not a string.
utility::string_t StringMember(const web::json::value& value, const utility::string_t& key,
                               const utility::string_t& fallback = utility::string_t());

// Whether member key is absent or a string: true when it is absent (out
// unchanged) or a string (put in out); false when it has another type.
bool OptionalStringMember(const web::json::value& value, const utility::string_t& key,
                          utility::string_t* out);

// The number of member key when it is a 32-bit integer; 0 otherwise.
std::int32_t Int32Member(const web::json::value& value, const utility::string_t& key);

// The same as wide text.
std::wstring TextMember(const web::json::value& value, const utility::string_t& key);

// The text of a value that should be a string; empty when it is not one.
std::wstring TextOf(const web::json::value& value);

// Whether member key is the boolean true.
bool IsTrue(const web::json::value& value, const utility::string_t& key);

// The number of elements of the array member key; 0 when it is not an array.
std::size_t ArraySize(const web::json::value& value, const utility::string_t& key);

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_JSON_MEMBER_H_
