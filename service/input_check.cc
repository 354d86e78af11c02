/*
 * Validates text by recursive descent over a parsed JSON value, stopping at the first offence and
 * leaving its reason in *why, which stays untouched on success.
 */
#include "input_check.h"

#include <utf8.h>

#include "protocol_keys.h"

namespace vz {
namespace service {

bool IsUtf8(const std::string& text) { return utf8::is_valid(text.begin(), text.end()); }

bool IsValidId(const std::string& text) {
  return text.size() <= kMaxIdBytes && text.find('\0') == std::string::npos && IsUtf8(text);
}

namespace {

bool Walk(const web::json::value& v, bool is_content, std::string* why) {
  if (v.is_string()) {
    const std::string& s = v.as_string();
    if (!IsUtf8(s)) {
      *why = "a text of the body is not UTF-8";
      return false;
    }
    // The exemption covers a string that is the direct value of a `content` member; array elements
    // are passed false, so strings in an array there are limited again.
    if (!is_content && s.size() > kMaxTextBytes) {
      *why = "a text of the body is longer than " + std::to_string(kMaxTextBytes) + " bytes";
      return false;
    }
    return true;
  }
  if (v.is_array()) {
    for (const web::json::value& e : v.as_array()) {
      if (!Walk(e, false, why)) return false;
    }
    return true;
  }
  if (v.is_object()) {
    for (const auto& [name, member] : v.as_object()) {
      if (!IsValidId(name)) {
        *why = "a member name of the body is not a valid name";
        return false;
      }
      if (!Walk(member, name == keys::CONTENT, why)) return false;
    }
  }
  // Numbers, booleans and null end here, so a null value for a request without a body passes.
  return true;
}

}  // namespace

bool CheckBodyStrings(const web::json::value& body, std::string* why) {
  return Walk(body, false, why);
}

}  // namespace service
}  // namespace vz
