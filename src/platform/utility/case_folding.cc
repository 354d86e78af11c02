#include "platform/utility/case_folding.h"

#include <locale.h>

#include <cwctype>

namespace {

// Lower-cases by the Unicode tables of the C.UTF-8 locale, which exists
// whatever locale the host runs in; the process's own locale is never used,
// so comparisons give the same answer everywhere.
wchar_t LowerChar(wchar_t c) {
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
  static const locale_t kLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (kLocale == nullptr) return c;
  return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), kLocale));
}

}  // namespace

namespace ZUZodev {

int CompareNoCase(const std::wstring& a, const std::wstring& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    // Compared as code point values, like the host's own comparison.
    const auto ca = static_cast<unsigned long>(LowerChar(a[i]));
    const auto cb = static_cast<unsigned long>(LowerChar(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::wstring MakeLower(const std::wstring& text) {
  std::wstring result = text;
  for (wchar_t& c : result) c = LowerChar(c);
  return result;
}

}  // namespace ZUZodev
