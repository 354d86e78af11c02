/*
 * Looks up single settings in INI files, opening and scanning the file again at each lookup, so an
 * edit takes effect at the next call. A lookup turns the key into a path, loads and decodes the
 * bytes whatever their Unicode form, then walks the lines until the section and name match. A
 * missing file, a missing name and an unparsable number all end the same way, in the caller's
 * default.
 */
#include "platform/utility/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/framework/file_system.h"
#include "platform/framework/text_convert.h"

namespace {

// Settings files are a handful of lines; anything far larger is not one.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;
constexpr wchar_t kReplacement = 0xFFFD;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// $HOME wins over the password database, which serves processes started without that variable; the
// result is empty when neither gives a folder.
std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    // pw_dir points into buffer, so the text is copied into the returned string before buffer is
    // destroyed.
    return found->pw_dir;
  }
  return std::string();
}

bool ReadSmallFile(const std::string& path, std::string* bytes) {
  return fw::CurrentFileSystem()->ReadFile(path, kMaxSettingsBytes, bytes) == 0;
}

// UTF-16 with a byte-order mark, as Windows tools write INI files.
std::wstring DecodeUtf16(const std::string& bytes, bool little_endian) {
  std::wstring out;
  auto unit_at = [&](std::size_t i) {
    const auto lo = static_cast<unsigned char>(bytes[i + (little_endian ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[i + (little_endian ? 1 : 0)]);
    return static_cast<char32_t>(lo | (hi << 8));
  };
  // Starts past the two-byte mark that DecodeText has already matched.
  std::size_t i = 2;
  while (i + 1 < bytes.size()) {
    const char32_t unit = unit_at(i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = unit_at(i);
      // A high surrogate without a low one after it consumes only itself, so the following unit is
      // decoded in its own right on the next turn.
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        continue;
      }
    }
    out.push_back(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : static_cast<wchar_t>(unit));
  }
  if (i < bytes.size()) out.push_back(kReplacement);  // odd trailing byte
  return out;
}

std::wstring DecodeText(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    return DecodeUtf16(bytes, true);
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    return DecodeUtf16(bytes, false);
  // compare clamps its range to the string, so a file shorter than three bytes simply fails to
  // match.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return fw::FromUtf8(bytes.substr(3));
  return fw::FromUtf8(bytes);
}

bool IsBlank(wchar_t c) {
  // Newline is absent because lines are already split at it; carriage return is listed so that
  // CRLF files leave none at the end of a value.
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\f' || c == L'\v';
}

std::wstring Trim(const std::wstring& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Finds `name` in `section` of the settings of `key`.
bool FindValue(const std::wstring& key, const std::wstring& section, const std::wstring& name,
               std::wstring* value) {
  // Without this check an empty name would match a line such as "=x".
  if (name.empty()) return false;
  const std::string path = ZUZodev::SettingsFilePath(key);
  std::string bytes;
  if (path.empty() || !ReadSmallFile(path, &bytes)) return false;
  const std::wstring text = DecodeText(bytes);

  bool in_section = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t eol = text.find(L'\n', pos);
    // The last line may lack a newline; pos then becomes size + 1, which ends the loop.
    if (eol == std::wstring::npos) eol = text.size();
    const std::wstring line = Trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    if (line.empty() || line[0] == L';' || line[0] == L'#') continue;
    if (line[0] == L'[') {
      const std::size_t close = line.find(L']');
      // For "[Common]" close is 7, so six characters are taken from index 1. A header without "]"
      // ends the current section and opens none, and a section that appears again later is
      // searched again.
      in_section =
          close != std::wstring::npos && EqualsNoCase(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!in_section) continue;
    // Splits at the first "=", so "a=b=c" has the name "a" and the value "b=c".
    const std::size_t eq = line.find(L'=');
    if (eq == std::wstring::npos || !EqualsNoCase(Trim(line.substr(0, eq)), name)) continue;
    std::wstring found = Trim(line.substr(eq + 1));
    // Quotes come off after trimming, so blanks inside them survive. The size check keeps a lone
    // quote from counting as both ends.
    if (found.size() >= 2 && found.front() == L'"' && found.back() == L'"') {
      found = found.substr(1, found.size() - 2);
    }
    *value = std::move(found);
    return true;
  }
  return false;
}

// Leaves *number untouched on failure. Expects text already trimmed at the end, since any trailing
// character is refused.
bool ParseNumber(const std::wstring& text, int* number) {
  static const struct {
    const wchar_t* word;
    int value;
  } kWords[] = {{L"true", 1}, {L"yes", 1}, {L"on", 1}, {L"false", 0}, {L"no", 0}, {L"off", 0}};
  for (const auto& w : kWords) {
    if (EqualsNoCase(text, w.word)) {
      *number = w.value;
      return true;
    }
  }
  std::string ascii;
  for (wchar_t c : text) {
    // Refuses wide characters that the cast to char below would cut down to something else;
    // wchar_t may be signed, hence the lower bound.
    if (c < 0 || c > 0x7F) return false;
    ascii.push_back(static_cast<char>(c));
  }
  if (ascii.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise look like a failed parse.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(ascii.c_str(), &end, 10);
  // "12ms" stops at "m" and is refused; 3000000000 may fit a long but is refused for exceeding
  // INT_MAX.
  if (errno != 0 || end == ascii.c_str() || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) {
    return false;
  }
  *number = static_cast<int>(parsed);
  return true;
}

}  // namespace

std::wstring GetRegistryItem(const std::wstring& key, const std::wstring& section,
                             const std::wstring& name, const std::wstring& def) {
  std::wstring value;
  return FindValue(key, section, name, &value) ? value : def;
}

int GetRegistryItem(const std::wstring& key, const std::wstring& section, const std::wstring& name,
                    int def) {
  std::wstring text;
  int number = 0;
  return FindValue(key, section, name, &text) && ParseNumber(text, &number) ? number : def;
}

namespace ZUZodev {

std::string SettingsFilePath(const std::wstring& key) {
  std::string named = Env("VUVUZA_SETTINGS");
  if (!named.empty()) return named;

  // The key's components become folders; "." and ".." would leave the
  // configuration folder, so such a key has no file.
  std::string relative;
  std::wstring component;
  // The added separator sends the last component through the same branch as the others.
  const std::wstring terminated = key + L'\\';
  for (wchar_t c : terminated) {
    if (c != L'\\' && c != L'/') {
      component.push_back(c);
      continue;
    }
    if (component == L"." || component == L"..") return std::string();
    // Leading, doubled and trailing separators make empty components, which are skipped: "\A\\B"
    // becomes "A/B".
    if (!component.empty()) {
      if (!relative.empty()) relative.push_back('/');
      relative += fw::ToUtf8(component);
    }
    component.clear();
  }
  if (relative.empty()) return std::string();

  std::string base = Env("XDG_CONFIG_HOME");
  // Relative values of XDG_CONFIG_HOME are to be ignored.
  if (base.empty() || base[0] != '/') {
    const std::string home = HomeFolder();
    if (home.empty()) return std::string();
    base = home + "/.config";
  }
  // With base "/home/u/.config", the key "A\B" gives "/home/u/.config/A/B.ini".
  return base + "/" + relative + ".ini";
}

}  // namespace ZUZodev
