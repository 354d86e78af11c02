// Checks the service applies to everything that comes in before it reaches
// the state: texts must be UTF-8 and within the stated lengths, so that no
// request can store what cannot be read back.
#ifndef VZ_SERVICE_INPUT_CHECK_H_
#define VZ_SERVICE_INPUT_CHECK_H_

#include <cpprest/json.h>

#include <cstddef>
#include <string>

namespace vz {
namespace service {

// Longest id, key, name or path (path segments, query values, upload names
// and paths, member names), in bytes.
inline constexpr std::size_t kMaxIdBytes = 2048;
// Longest text member of a body (comment and annotation texts, quotes, cart
// texts), in bytes. File contents (the base64 `content` members) are bounded
// by the body limit only.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024;

// Well-formed UTF-8: no overlong forms, surrogates or code points above
// U+10FFFF.
bool IsUtf8(const std::string& text);
// An id as the service accepts it: UTF-8, no NUL, at most kMaxIdBytes.
bool IsValidId(const std::string& text);
// Walks a parsed body: every member name a valid id, every string UTF-8 and
// at most kMaxTextBytes (`content` members excepted). False with a reason.
bool CheckBodyStrings(const web::json::value& body, std::string* why);

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_INPUT_CHECK_H_
