#include "platform/framework/text_convert.h"

#include <utf8.h>

#include <cstdint>
#include <iterator>

namespace fw {
namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }
}  // namespace

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    char32_t cp = static_cast<char32_t>(wc);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    if (!IsScalarValue(cp)) cp = kReplacement;
    utf8::unchecked::append(cp, std::back_inserter(out));
  }
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  auto it = text.begin();
  const auto end = text.end();
  while (it != end) {
    const unsigned char lead = static_cast<unsigned char>(*it);
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++it;
      continue;
    }
    const auto start = it;
    std::uint32_t cp = 0;
    if (utf8::internal::validate_next(it, end, cp) == utf8::internal::UTF8_OK) {
      out.push_back(static_cast<wchar_t>(cp));
    } else {
      // validate_next leaves the iterator where the bad sequence started;
      // step over one byte so decoding resumes at the next possible lead.
      out.push_back(static_cast<wchar_t>(kReplacement));
      it = start + 1;
    }
  }
  return out;
}

}  // namespace fw
