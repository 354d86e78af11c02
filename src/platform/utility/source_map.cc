#include "platform/utility/source_map.h"

#include <cctype>
#include <set>
#include <utility>
#include <vector>

namespace ZUREDID {
namespace {

std::pair<char32_t, std::size_t> DecodeUtf8(const std::string& s, std::size_t i, std::size_t end) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1};
  std::size_t n = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  if (i + n > end) return {0xFFFD, 1};
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (d & 0x3F);
  }
  return {cp, n};
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The end (just after its ">") of the tag that starts at `i`, reading quoted
// attribute values whole; npos when it does not close before `end`.
std::size_t SkipTag(const std::string& s, std::size_t i, std::size_t end) {
  std::size_t k = i + 1;
  if (k < end && s[k] == '!') {
    const std::size_t close = s.find('>', k);
    return close == std::string::npos || close >= end ? std::string::npos : close + 1;
  }
  if (k < end && s[k] == '/') ++k;
  while (k < end && !IsSpace(s[k]) && s[k] != '/' && s[k] != '>') ++k;
  while (k < end) {
    while (k < end && (IsSpace(s[k]) || s[k] == '/')) ++k;
    if (k >= end) break;
    if (s[k] == '>') return k + 1;
    ++k;  // an attribute name may begin with "=" or a quote
    while (k < end && !IsSpace(s[k]) && s[k] != '/' && s[k] != '>' && s[k] != '=') ++k;
    while (k < end && IsSpace(s[k])) ++k;
    if (k >= end || s[k] != '=') continue;
    ++k;
    while (k < end && IsSpace(s[k])) ++k;
    if (k < end && (s[k] == '"' || s[k] == '\'')) {
      const std::size_t close = s.find(s[k], k + 1);
      if (close == std::string::npos || close >= end) return std::string::npos;
      k = close + 1;
    } else {
      while (k < end && !IsSpace(s[k]) && s[k] != '>') ++k;
    }
  }
  return std::string::npos;
}

// Whether a numeric character reference may have made `made`: its value,
// or what the parser puts for it (U+FFFD for zero, surrogates and values
// beyond Unicode; the windows-1252 reading of 0x80 to 0x9F).
bool NumericReferenceMakes(const std::string& digits, bool hex, wchar_t made) {
  unsigned long value = 0;
  for (char c : digits) {
    const unsigned long digit = std::isdigit(static_cast<unsigned char>(c))
                                    ? static_cast<unsigned long>(c - '0')
                                    : static_cast<unsigned long>(std::tolower(c) - 'a' + 10);
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) value = 0x110000;  // stays out of range
  }
  static constexpr char16_t kWindows1252[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  const unsigned long got = static_cast<unsigned long>(made);
  if (got == value || got == 0xFFFD) return true;
  return value >= 0x80 && value <= 0x9F && got == kWindows1252[value - 0x80];
}

// Whether a named reference (its name, without "&" and ";") may have made
// `made`; names the check does not know may have made anything.
bool NamedReferenceMakes(const std::string& name, wchar_t made) {
  static const std::pair<const char*, wchar_t> kKnown[] = {
      {"amp", L'&'},  {"AMP", L'&'},  {"lt", L'<'},   {"LT", L'<'},   {"gt", L'>'},
      {"GT", L'>'},   {"quot", L'"'}, {"QUOT", L'"'}, {"nbsp", 0xA0}, {"copy", 0xA9},
      {"COPY", 0xA9}, {"reg", 0xAE},  {"REG", 0xAE},  {"apos", L'\''}};
  for (const auto& [known, value] : kKnown) {
    if (name == known) return made == value;
  }
  return true;
}

// One way to read file text at `i` as decoded text at `j`.
struct Reading {
  std::size_t bytes;
  std::size_t chars;
};

// The ways the file text at `i` may have been read into the decoded text at
// `j`: line ends ("\r\n", "\r" read as "\n"), character references
// (numeric; named with ";", making one or two characters; legacy names
// without ";", which make one), NUL bytes (dropped or read as U+FFFD), tags
// the parser ignored (a stray end tag, a second <body>: the text on both
// sides is one node) and plain UTF-8.
std::vector<Reading> ReadingsAt(const std::string& s, std::size_t i, std::size_t end,
                                const std::wstring& d, std::size_t j) {
  std::vector<Reading> out;
  const char c = s[i];
  const bool more = j < d.size();
  if (c == '\r') {
    if (more && d[j] == L'\n') out.push_back({(i + 1 < end && s[i + 1] == '\n') ? 2u : 1u, 1});
    return out;
  }
  if (c == '\0') {
    if (more && (d[j] == L'\0' || d[j] == 0xFFFD)) out.push_back({1, 1});
    out.push_back({1, 0});
    return out;
  }
  if (c == '<' && i + 1 < end) {
    const char n = s[i + 1];
    if (n == '/' || n == '!' || (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')) {
      const std::size_t close = SkipTag(s, i, end);
      if (close != std::string::npos) out.push_back({close - i, 0});
    }
  }
  if (c == '&' && more) {
    std::size_t k = i + 1;
    if (k < end && s[k] == '#') {
      ++k;
      if (k < end && (s[k] == 'x' || s[k] == 'X')) ++k;
      const std::size_t digits = k;
      const bool hex = k > i + 2;
      while (k < end && (hex ? std::isxdigit(static_cast<unsigned char>(s[k]))
                             : std::isdigit(static_cast<unsigned char>(s[k])))) {
        ++k;
      }
      if (k > digits && NumericReferenceMakes(s.substr(digits, k - digits), hex, d[j])) {
        out.push_back({(k < end && s[k] == ';' ? k + 1 : k) - i, 1});
      }
    } else if (!IsAlnum(static_cast<char>(d[j] < 0x80 ? d[j] : 0))) {
      // No named reference makes a letter or a digit.
      while (k < end && IsAlnum(s[k])) ++k;
      if (k < end && s[k] == ';' && k > i + 1 &&
          NamedReferenceMakes(s.substr(i + 1, k - i - 1), d[j])) {
        out.push_back({k + 1 - i, 1});
        if (j + 2 <= d.size()) out.push_back({k + 1 - i, 2});
      }
      for (std::size_t len = k - i; len >= 2; --len) {
        if (NamedReferenceMakes(s.substr(i + 1, len - 1), d[j])) out.push_back({len, 1});
      }
    }
  }
  if (more) {
    const auto [cp, n] = DecodeUtf8(s, i, end);
    if (static_cast<char32_t>(d[j]) == cp) out.push_back({n, 1});
  }
  return out;
}

}  // namespace

// The byte offset in the file of decoded character `local` of a text piece
// that takes bytes [begin, end) of the file: finds a reading of the whole
// piece (depth first, remembering dead ends) and takes the place where it
// has made `local` characters. False when no reading explains the piece or
// `local` falls inside a reference that makes two characters.
bool MapToSource(const std::string& s, std::size_t begin, std::size_t end, const std::wstring& d,
                 std::size_t local, std::size_t* offset) {
  if (local > d.size()) return false;
  if (local == 0) {
    *offset = begin;
    return true;
  }
  if (local == d.size()) {
    *offset = end;
    return true;
  }
  struct State {
    std::size_t i;
    std::size_t j;
    std::vector<Reading> readings;
    std::size_t next;
  };
  std::set<std::pair<std::size_t, std::size_t>> dead;
  std::vector<State> path;
  path.push_back({begin, 0, ReadingsAt(s, begin, end, d, 0), 0});
  while (!path.empty()) {
    State& top = path.back();
    if (top.i == end && top.j == d.size()) break;
    if (top.i >= end || top.next >= top.readings.size()) {
      dead.emplace(top.i, top.j);
      path.pop_back();
      continue;
    }
    const Reading r = top.readings[top.next++];
    const std::size_t i = top.i + r.bytes;
    const std::size_t j = top.j + r.chars;
    if (i > end || j > d.size() || dead.count({i, j}) != 0) continue;
    path.push_back({i, j, i < end ? ReadingsAt(s, i, end, d, j) : std::vector<Reading>(), 0});
  }
  if (path.empty()) return false;
  for (const State& state : path) {
    if (state.j == local) {
      *offset = state.i;
      return true;
    }
    if (state.j > local) return false;
  }
  return false;
}

}  // namespace ZUREDID
