#include "platform/framework/text_convert.h"

#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/framework/large_buffer.h"

namespace fw {
namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }
}  // namespace

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  ReserveLarge(&out, text.size());
  const std::size_t size = text.size();
  std::size_t at = 0;
  while (at < size) {
    // A run of ASCII characters, copied into room made once for the run.
    std::size_t run = at;
    while (run < size && static_cast<char32_t>(text[run]) < 0x80) ++run;
    if (run > at) {
      const std::size_t old = out.size();
      out.resize(old + (run - at));
      char* put = &out[old];
      for (std::size_t i = at; i < run; ++i) *put++ = static_cast<char>(text[i]);
      at = run;
      if (at == size) break;
    }
    char32_t cp = static_cast<char32_t>(text[at++]);
    if (!IsScalarValue(cp)) cp = kReplacement;
    utf8::unchecked::append(cp, std::back_inserter(out));
  }
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  // Never more wide characters than bytes: written in place, then cut to
  // length. A store's texts run to megabytes, nearly all ASCII, which the
  // inner loop widens without a check of the room per character.
  std::wstring out;
  ReserveLarge(&out, text.size());
  out.resize(text.size());
  wchar_t* put = out.data();
  auto it = text.begin();
  const auto end = text.end();
  while (it != end) {
    // Eight bytes at a time while none has its high bit set.
    while (end - it >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, &*it, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      for (int i = 0; i < 8; ++i) put[i] = static_cast<wchar_t>(it[i]);
      put += 8;
      it += 8;
    }
    while (it != end && static_cast<unsigned char>(*it) < 0x80) {
      *put++ = static_cast<wchar_t>(*it++);
    }
    if (it == end) break;
    const auto start = it;
    std::uint32_t cp = 0;
    if (utf8::internal::validate_next(it, end, cp) == utf8::internal::UTF8_OK) {
      *put++ = static_cast<wchar_t>(cp);
    } else {
      // validate_next leaves the iterator where the bad sequence started;
      // step over one byte so decoding resumes at the next possible lead.
      *put++ = static_cast<wchar_t>(kReplacement);
      it = start + 1;
    }
  }
  out.resize(static_cast<std::size_t>(put - out.data()));
  return out;
}

}  // namespace fw
