// The settings file on any bytes, read as the component reads its settings
// at start-up. The first line of the input names a registry key (for the
// settings location) and a section and a name to look up; the rest is the
// INI file. What must hold:
// - nothing throws;
// - a text value holds no line end;
// - the number form agrees with the text form: when the text is a decimal
//   integer in int's range, the number is that integer;
// - the first occurrence of a name wins: a section appended at the end with
//   another value changes nothing for a name found before, and is found for
//   a name found nowhere before;
// - a key's settings file lies inside the configuration folder, with no "."
//   or ".." component, or the key has none.
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/settings.h"

namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\f' || c == L'\v';
}

// The value the number form must give for text, when the text is a plain
// decimal integer; false for anything else (words, out of range...).
bool DecimalValue(const std::wstring& text, int* number) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
  if (i == text.size() || text.size() > 12) return false;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < L'0' || text[k] > L'9') return false;
  }
  const long long parsed = std::stoll(fw::ToUtf8(text));
  if (parsed < INT_MIN || parsed > INT_MAX) return false;
  *number = static_cast<int>(parsed);
  return true;
}

void CheckValue(const std::wstring& key, const std::wstring& section, const std::wstring& name) {
  static const std::wstring kMissing = L"\x1F missing";
  const std::wstring text = GetRegistryItem(key, section, name, kMissing);
  const int number = GetRegistryItem(key, section, name, INT_MIN + 7);
  if (text == kMissing) {
    VZ_REQUIRE(number == INT_MIN + 7);
    return;
  }
  VZ_REQUIRE(text.find(L'\n') == std::wstring::npos);
  int expected = 0;
  if (DecimalValue(text, &expected)) VZ_REQUIRE(number == expected);
}

void CheckPath(const std::wstring& key) {
  const std::string path = ZUZodev::SettingsFilePath(key);
  if (path.empty()) return;
  static const std::string kBase = std::string(std::getenv("XDG_CONFIG_HOME")) + "/";
  VZ_REQUIRE(path.compare(0, kBase.size(), kBase) == 0);
  VZ_REQUIRE(path.size() > kBase.size() + 4 && path.compare(path.size() - 4, 4, ".ini") == 0);
  const std::string relative = path.substr(kBase.size());
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    const std::string component = relative.substr(start, slash - start);
    VZ_REQUIRE(component != "." && component != "..");
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vz_fuzz::ScratchDir scratch;
  static const std::string file = scratch.File("settings.ini");
  static const std::string config = scratch.File("config");
  static const bool ready = [] {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    return true;
  }();
  (void)ready;

  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  const std::string head = input.substr(0, eol);
  const std::string ini = eol == std::string::npos ? std::string() : input.substr(eol + 1);
  // The first line: key, section and name, separated by tabs.
  const std::size_t tab1 = head.find('\t');
  const std::size_t tab2 = tab1 == std::string::npos ? tab1 : head.find('\t', tab1 + 1);
  const std::wstring key = fw::FromUtf8(head.substr(0, tab1));
  const std::wstring section =
      tab1 == std::string::npos ? L"Common" : fw::FromUtf8(head.substr(tab1 + 1, tab2 - tab1 - 1));
  const std::wstring name =
      tab2 == std::string::npos ? L"WendrelPath" : fw::FromUtf8(head.substr(tab2 + 1));

  ::unsetenv("VUVUZA_SETTINGS");
  CheckPath(key);

  ::setenv("VUVUZA_SETTINGS", file.c_str(), 1);
  vz_fuzz::WriteBytes(file, reinterpret_cast<const unsigned char*>(ini.data()), ini.size());
  CheckValue(key, section, name);
  CheckValue(key, L"Common", L"EnableWendrelServices");

  // First occurrence wins; an appended section is found when nothing was.
  const bool utf16 = ini.size() >= 2 && ((ini[0] == '\xFF' && ini[1] == '\xFE') ||
                                         (ini[0] == '\xFE' && ini[1] == '\xFF'));
  const bool plain_name = !name.empty() && name.find_first_of(L"=\r\n;#[") == std::wstring::npos &&
                          !IsBlank(name.front()) && !IsBlank(name.back());
  const bool plain_section =
      section.find_first_of(L"]\r\n") == std::wstring::npos &&
      (section.empty() || (!IsBlank(section.front()) && !IsBlank(section.back())));
  if (utf16 || !plain_name || !plain_section || name.find(L'\0') != std::wstring::npos ||
      section.find(L'\0') != std::wstring::npos || fw::ToUtf8(name) != head.substr(tab2 + 1) ||
      tab2 == std::string::npos) {
    return 0;
  }
  static const std::wstring kMissing = L"\x1F missing";
  const std::wstring first = GetRegistryItem(key, section, name, kMissing);
  const std::string appended =
      ini + "\n[" + fw::ToUtf8(section) + "]\n" + fw::ToUtf8(name) + "=appended value\n";
  vz_fuzz::WriteBytes(file, reinterpret_cast<const unsigned char*>(appended.data()),
                      appended.size());
  const std::wstring later = GetRegistryItem(key, section, name, kMissing);
  VZ_REQUIRE(later == (first == kMissing ? std::wstring(L"appended value") : first));
  return 0;
}
