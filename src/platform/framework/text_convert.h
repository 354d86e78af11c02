// Conversion between the interface's wide texts and the UTF-8 texts that the
// JSON library (utility::string_t on Linux) and the operating system use.
#ifndef VZ_PLATFORM_FRAMEWORK_TEXT_CONVERT_H_
#define VZ_PLATFORM_FRAMEWORK_TEXT_CONVERT_H_

#include <string>

namespace fw {

// Encodes a wide text as UTF-8. Code points that are not valid (lone
// surrogates, values above U+10FFFF) become U+FFFD. Never throws but bad_alloc.
std::string ToUtf8(const std::wstring& text);

// Decodes UTF-8. Invalid or truncated sequences become U+FFFD; never throws
// but bad_alloc.
std::wstring FromUtf8(const std::string& text);

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_TEXT_CONVERT_H_
