// The one way this project turns JSON text into a value. The JSON library's
// own parse can throw even through its error-code overload (a bad surrogate
// escape raises std::range_error); this wrapper never lets anything escape.
#ifndef VZ_PLATFORM_FRAMEWORK_JSON_PARSE_H_
#define VZ_PLATFORM_FRAMEWORK_JSON_PARSE_H_

#include <cpprest/json.h>

#include <string>

namespace fw {

// Parses UTF-8 JSON text into *out. On any failure (syntax, nesting beyond
// the parser's limit, a bad escape, lack of memory) returns false, leaves
// *out null and, when error is given, sets *error to a short reason.
// Never throws.
bool ParseJson(const std::string& text, web::json::value* out, std::string* error = nullptr);

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_JSON_PARSE_H_
