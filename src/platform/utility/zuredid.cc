#include "platform/utility/zuredid.h"

#include <gumbo.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>
#include <string_view>
#include <utility>

#include "platform/framework/text_convert.h"

namespace ZUREDID {
namespace {

constexpr std::size_t kNone = std::wstring::npos;

// ---- Tree helpers -------------------------------------------------------------

bool IsElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector& ChildrenOf(const GumboNode* node) {
  return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

const GumboNode* ChildAt(const GumboVector& children, std::size_t i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

// Calls visit(node) for every node below `top` in document order, without
// recursion: documents may nest deeper than the call stack allows.
template <typename Visit>
void ForEachNode(const GumboNode* top, Visit visit) {
  std::vector<std::pair<const GumboNode*, std::size_t>> stack;
  stack.emplace_back(top, 0);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const GumboVector& children = ChildrenOf(node);
    if (next >= children.length) {
      stack.pop_back();
      continue;
    }
    const GumboNode* child = ChildAt(children, next++);
    visit(child);
    if (IsElement(child)) stack.emplace_back(child, 0);
  }
}

const GumboNode* BodyOf(const GumboOutput* output) {
  if (output->root == nullptr || !IsElement(output->root)) return nullptr;
  const GumboVector& children = output->root->v.element.children;
  for (std::size_t i = 0; i < children.length; ++i) {
    const GumboNode* child = ChildAt(children, i);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) return child;
  }
  return nullptr;
}

std::size_t OffsetIn(const std::string& source, const char* data) {
  return static_cast<std::size_t>(data - source.data());
}

bool LoadPack(const std::wstring& path, CHtmlPack* pack) {
  std::string content;
  if (!CHtmlFileEx::ReadFile(path, &content)) return false;
  pack->SetSource(std::move(content));
  return pack->Parse(0);
}

// ---- Processing instructions --------------------------------------------------

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The extent of the processing instruction a comment node stands for, and
// its content; false when the node is an ordinary comment or is left open at
// the end of the file.
bool InstructionSpan(const GumboNode* node, const std::string& source, Span* span,
                     std::string* content) {
  if (node->type != GUMBO_NODE_COMMENT) return false;
  const GumboStringPiece& piece = node->v.text.original_text;
  if (piece.length < 3 || piece.data[0] != '<' || piece.data[1] != '?') return false;
  const std::size_t begin = OffsetIn(source, piece.data);
  const std::size_t end = begin + piece.length;
  if (source[end - 1] != '>') return false;
  // The parser ends the instruction at its first ">"; an XML-style "?>"
  // closes it the same way, without the "?" in its content.
  const std::size_t content_end = piece.length >= 4 && source[end - 2] == '?' ? end - 2 : end - 1;
  span->begin = begin;
  span->end = end;
  if (content != nullptr) content->assign(source, begin + 2, content_end - (begin + 2));
  return true;
}

// ---- Ids ------------------------------------------------------------------------

std::string NewIdCandidate() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "vz-";
  for (int i = 0; i < 6; ++i) {
    id.push_back(kHex[uuid[i] >> 4]);
    id.push_back(kHex[uuid[i] & 0xF]);
  }
  return id;
}

bool HasIdAttribute(const GumboElement& element) {
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const GumboAttribute* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    if (std::string_view(attr->name) == "id") return true;
  }
  return false;
}

// Where a start tag's name ends in the file: the tokenizer ends a tag name at
// white space, "/" or ">".
std::size_t TagNameEnd(const std::string& source, std::size_t tag_begin, std::size_t tag_end) {
  std::size_t i = tag_begin + 1;
  while (i < tag_end) {
    const char c = source[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>') break;
    ++i;
  }
  return i;
}

// ---- Text references in the file --------------------------------------------------

// One code point of UTF-8 at `i`; an invalid byte reads as U+FFFD of length 1.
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

// ---- Matching ---------------------------------------------------------------------

std::size_t Distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// Whether candidate `pos` is nearer to `hint` than `best` (the earlier one
// wins without a hint or at equal distance).
bool Nearer(std::size_t pos, std::size_t best, std::size_t hint) {
  if (best == kNone) return true;
  if (hint == kNone) return false;
  return Distance(pos, hint) < Distance(best, hint);
}

std::size_t CommonSuffix(const std::wstring& a, const std::wstring& text, std::size_t end) {
  std::size_t n = 0;
  while (n < a.size() && n < end && a[a.size() - 1 - n] == text[end - 1 - n]) ++n;
  return n;
}

std::size_t CommonPrefix(const std::wstring& a, const std::wstring& text, std::size_t begin) {
  std::size_t n = 0;
  while (n < a.size() && begin + n < text.size() && a[n] == text[begin + n]) ++n;
  return n;
}

std::size_t Levenshtein(const std::wstring& a, const std::wstring& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t x = 0; x <= b.size(); ++x) row[x] = x;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t x = 1; x <= b.size(); ++x) {
      const std::size_t up = row[x];
      row[x] = std::min({diagonal + (a[i - 1] == b[x - 1] ? 0 : 1), up + 1, row[x - 1] + 1});
      diagonal = up;
    }
  }
  return row[b.size()];
}

struct FuzzyHit {
  std::size_t begin = 0;  // text position of pattern index b1
  std::size_t end = 0;    // text position of pattern index b2
  std::size_t cost = 0;
};

// Approximate search of `pattern` in `text` with at most `k` edits (the
// best end found by column-wise dynamic programming with Ukkonen's cut-off,
// ties going to the end nearest `hint_end`), then an alignment in a window
// before that end that maps the pattern indexes b1 <= b2 to text positions.
// Text inserted at b1 counts before it and at b2 after it, so a range never
// swallows text added at its edges.
bool FuzzyFind(const std::wstring& text, const std::wstring& pattern, std::size_t k, std::size_t b1,
               std::size_t b2, std::size_t hint_end, FuzzyHit* hit) {
  const std::size_t m = pattern.size();
  if (m == 0 || text.empty()) return false;
  k = std::min(k, m - 1);
  const std::size_t over = k + 1;  // stands for every value above k
  std::vector<std::size_t> column(m + 1);
  for (std::size_t i = 0; i <= m; ++i) column[i] = std::min(i, over);
  std::size_t active = k;  // last row whose value may be at most k
  std::size_t best_end = kNone;
  std::size_t best_cost = over;
  for (std::size_t j = 0; j < text.size(); ++j) {
    const wchar_t c = text[j];
    std::size_t diagonal = 0;
    std::size_t left = 0;
    for (std::size_t i = 1; i <= active; ++i) {
      const std::size_t up = column[i];
      const std::size_t value = pattern[i - 1] == c ? diagonal : std::min({diagonal, up, left}) + 1;
      diagonal = up;
      left = std::min(value, over);
      column[i] = left;
    }
    const std::size_t computed = active;
    while (active > 0 && column[active] > k) --active;
    if (active == m) {
      const std::size_t cost = column[m];
      if (cost < best_cost || (cost == best_cost && Nearer(j + 1, best_end, hint_end))) {
        best_cost = cost;
        best_end = j + 1;
      }
    } else {
      ++active;
      if (active > computed) column[active] = over;
    }
  }
  if (best_end == kNone) return false;

  // Alignment: free start in the window, end fixed at best_end.
  const std::size_t window_begin = best_end > m + k ? best_end - (m + k) : 0;
  const std::size_t w = best_end - window_begin;
  std::vector<std::size_t> table((m + 1) * (w + 1));
  const auto at = [&](std::size_t i, std::size_t x) -> std::size_t& {
    return table[i * (w + 1) + x];
  };
  for (std::size_t x = 0; x <= w; ++x) at(0, x) = 0;
  for (std::size_t i = 1; i <= m; ++i) {
    at(i, 0) = i;
    for (std::size_t x = 1; x <= w; ++x) {
      const std::size_t cost = pattern[i - 1] == text[window_begin + x - 1] ? 0 : 1;
      at(i, x) = std::min({at(i - 1, x - 1) + cost, at(i - 1, x) + 1, at(i, x - 1) + 1});
    }
  }
  std::size_t low_b2 = kNone;
  std::size_t high_b1 = kNone;
  std::size_t i = m;
  std::size_t x = w;
  while (true) {
    if (i == b2 && (low_b2 == kNone || x < low_b2)) low_b2 = x;
    if (i == b1 && (high_b1 == kNone || x > high_b1)) high_b1 = x;
    if (i == 0) break;
    const std::size_t here = at(i, x);
    if (x > 0 &&
        here == at(i - 1, x - 1) + (pattern[i - 1] == text[window_begin + x - 1] ? 0 : 1)) {
      --i;
      --x;
    } else if (here == at(i - 1, x) + 1) {
      --i;
    } else {
      --x;
    }
  }
  hit->begin = window_begin + high_b1;
  hit->end = std::max(window_begin + low_b2, hit->begin);
  hit->cost = at(m, w);
  return true;
}

// Quotes up to this length are matched whole with their context; longer
// ones by their first and last kEdge characters.
constexpr std::size_t kWholeQuote = 160;
constexpr std::size_t kEdge = 64;

bool ApproximateLocate(const std::wstring& text, const AnchorTexts& a, std::size_t hint,
                       std::size_t* start, std::size_t* end) {
  const std::wstring& p = a.prefix;
  const std::wstring& q = a.quote;
  const std::wstring& s = a.suffix;
  if (q.size() <= kWholeQuote) {
    const std::wstring pattern = p + q + s;
    const std::size_t k = pattern.size() * 2 / 5;
    const std::size_t hint_end = hint == kNone ? kNone : hint + q.size() + s.size();
    FuzzyHit hit;
    if (!FuzzyFind(text, pattern, k, p.size(), p.size() + q.size(), hint_end, &hit)) return false;
    if (!q.empty() && 2 * Levenshtein(q, text.substr(hit.begin, hit.end - hit.begin)) > q.size()) {
      return false;
    }
    *start = hit.begin;
    *end = hit.end;
    return true;
  }
  const std::wstring head_quote = q.substr(0, kEdge);
  const std::wstring tail_quote = q.substr(q.size() - kEdge);
  const std::wstring head = p + head_quote;
  const std::wstring tail = tail_quote + s;
  FuzzyHit first;
  if (!FuzzyFind(text, head, head.size() * 2 / 5, p.size(), head.size(),
                 hint == kNone ? kNone : hint + kEdge, &first)) {
    return false;
  }
  if (2 * Levenshtein(head_quote, text.substr(first.begin, first.end - first.begin)) > kEdge) {
    return false;
  }
  FuzzyHit last;
  if (!FuzzyFind(text, tail, tail.size() * 2 / 5, 0, kEdge, first.begin + q.size() + s.size(),
                 &last)) {
    return false;
  }
  if (2 * Levenshtein(tail_quote, text.substr(last.begin, last.end - last.begin)) > kEdge) {
    return false;
  }
  if (last.end <= first.begin) return false;
  const std::size_t length = last.end - first.begin;
  if (2 * length < q.size() || length > 2 * q.size()) return false;
  *start = first.begin;
  *end = last.end;
  return true;
}

}  // namespace

// ---- File operations ----------------------------------------------------------

bool AddIDsToHTMLElements(const std::wstring& path) {
  try {
    CHtmlPack pack;
    if (!LoadPack(path, &pack)) return false;
    const std::string& source = pack.Source();
    const GumboOutput* output = pack.Tree();
    std::set<std::string> taken;
    ForEachNode(output->document, [&](const GumboNode* node) {
      if (!IsElement(node)) return;
      const GumboVector& attributes = node->v.element.attributes;
      for (unsigned i = 0; i < attributes.length; ++i) {
        const GumboAttribute* attr = static_cast<const GumboAttribute*>(attributes.data[i]);
        if (std::string_view(attr->name) == "id") taken.insert(attr->value);
      }
    });
    // Whatever in the file could be read as one of our ids (in a script, a
    // comment, a longer id) is taken as well.
    for (std::size_t at = source.find("vz-"); at != std::string::npos;
         at = source.find("vz-", at + 1)) {
      const std::string candidate = source.substr(at, 15);
      if (candidate.size() == 15 && std::all_of(candidate.begin() + 3, candidate.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
          })) {
        taken.insert(candidate);
      }
    }
    const GumboNode* body = BodyOf(output);
    if (body == nullptr) return true;
    std::vector<std::size_t> inserts;
    ForEachNode(body, [&](const GumboNode* node) {
      if (!IsElement(node) || !HtmlElementHasOwnStartTag(node)) return;
      const GumboElement& element = node->v.element;
      if (HasIdAttribute(element)) return;
      const std::size_t begin = OffsetIn(source, element.original_tag.data);
      inserts.push_back(TagNameEnd(source, begin, begin + element.original_tag.length));
    });
    if (inserts.empty()) return true;
    std::sort(inserts.begin(), inserts.end());
    inserts.erase(std::unique(inserts.begin(), inserts.end()), inserts.end());
    std::string out;
    out.reserve(source.size() + inserts.size() * 20);
    std::size_t copied = 0;
    for (std::size_t at : inserts) {
      std::string id;
      do {
        id = NewIdCandidate();
      } while (taken.count(id) != 0);
      taken.insert(id);
      out.append(source, copied, at - copied);
      out.append(" id=\"").append(id).append("\"");
      copied = at;
    }
    out.append(source, copied, std::string::npos);
    return CHtmlFileEx::WriteFileAtomically(path, out);
  } catch (const std::exception&) {
    return false;
  }
}

bool DeleteAllPIComments(const std::wstring& path) {
  try {
    std::string source;
    if (!CHtmlFileEx::ReadFile(path, &source)) return false;
    std::string out;
    std::size_t removed = 0;
    if (!HtmlRemoveInstructions(source, &out, &removed)) return false;
    if (removed == 0) return true;
    return CHtmlFileEx::WriteFileAtomically(path, out);
  } catch (const std::exception&) {
    return false;
  }
}

// ---- Text content -----------------------------------------------------------------

namespace {

// Documents nested deeper are refused: every run keeps its whole path.
constexpr std::size_t kMaxDepth = 4096;

bool IsUnrendered(const GumboNode* node) {
  if (node->type == GUMBO_NODE_TEMPLATE) return true;
  if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (node->v.element.tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
      return true;
    default:
      return false;
  }
}

// Elements whose content the tokenizer reads as plain text.
bool HoldsRawText(const GumboNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) {
    return false;
  }
  switch (node->v.element.tag) {
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_TITLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CDocumentText::LoadFile(const std::wstring& path) {
  std::string content;
  if (!CHtmlFileEx::ReadFile(path, &content)) {
    Load(std::string());
    return false;
  }
  return Load(std::move(content));
}

void CDocumentText::Clear() {
  text_.clear();
  runs_.clear();
  rendered_runs_.clear();
  instructions_.clear();
  nodes_.clear();
}

bool CDocumentText::Load(std::string html) {
  Clear();
  if (!Build(std::move(html))) {
    Clear();
    return false;
  }
  return true;
}

bool CDocumentText::Build(std::string html) {
  try {
    pack_.SetSource(std::move(html));
    if (!pack_.Parse(0)) return false;
    const GumboOutput* output = pack_.Tree();
    const std::string& source = pack_.Source();
    // Tables as they stand in the file: text written inside one but placed
    // outside it was moved there by the parser ("foster parenting"), while
    // markup written beside that text would stay in the table.
    struct TableSpan {
      std::size_t begin;
      std::size_t end;
      const GumboNode* node;
    };
    std::vector<TableSpan> tables;
    ForEachNode(output->document, [&](const GumboNode* node) {
      if (node->type != GUMBO_NODE_ELEMENT || node->v.element.tag != GUMBO_TAG_TABLE ||
          node->v.element.original_tag.length == 0) {
        return;
      }
      const GumboElement& element = node->v.element;
      const std::size_t begin = OffsetIn(source, element.original_tag.data);
      const std::size_t end =
          element.original_end_tag.length > 0
              ? OffsetIn(source, element.original_end_tag.data) + element.original_end_tag.length
              : std::max(begin, pack_.InputOffset() + element.end_pos.offset);
      tables.push_back({begin, end, node});
    });
    std::sort(tables.begin(), tables.end(),
              [](const TableSpan& a, const TableSpan& b) { return a.begin < b.begin; });
    // reach[k]: the furthest end among tables[0..k], so that the search for
    // tables around a piece stops at the first run of tables that ended.
    std::vector<std::size_t> reach(tables.size());
    for (std::size_t k = 0; k < tables.size(); ++k) {
      reach[k] = std::max(tables[k].end, k > 0 ? reach[k - 1] : 0);
    }
    if (output->root == nullptr || !IsElement(output->root)) return false;
    const auto add_instruction = [&](const GumboNode* node) {
      Span span;
      std::string content;
      if (!InstructionSpan(node, source, &span, &content)) return;
      CInstruction instruction;
      instruction.content = fw::FromUtf8(content);
      instruction.position = text_.size();
      instruction.sourceOffset = span.begin;
      instruction.sourceLength = span.end - span.begin;
      instructions_.push_back(std::move(instruction));
    };
    // Comments around the document element.
    const GumboVector& top = output->document->v.document.children;
    std::vector<const GumboNode*> after_root;
    bool seen_root = false;
    for (std::size_t i = 0; i < top.length; ++i) {
      const GumboNode* node = ChildAt(top, i);
      if (node == output->root) {
        seen_root = true;
      } else if (seen_root) {
        after_root.push_back(node);
      } else {
        add_instruction(node);
      }
    }

    struct Frame {
      const GumboNode* element;
      std::size_t next;
      int node;
      bool rendered;
      int open_run;  // node index of the run that text would extend, or -1
    };
    nodes_.push_back(Node());
    std::vector<Frame> stack;
    stack.push_back({output->root, 0, 0, !IsUnrendered(output->root), -1});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const GumboVector& children = frame.element->v.element.children;
      if (frame.next >= children.length) {
        nodes_[frame.node].length = text_.size() - nodes_[frame.node].position;
        stack.pop_back();
        continue;
      }
      const GumboNode* child = ChildAt(children, frame.next++);
      if (IsElement(child)) {
        if (stack.size() >= kMaxDepth) return false;
        frame.open_run = -1;
        const int index = static_cast<int>(nodes_.size());
        Node node;
        node.position = text_.size();
        nodes_.push_back(std::move(node));
        nodes_[frame.node].children.push_back(index);
        const bool rendered = frame.rendered && !IsUnrendered(child);
        stack.push_back({child, 0, index, rendered, -1});
        continue;
      }
      if (child->type == GUMBO_NODE_COMMENT) {
        add_instruction(child);
        continue;
      }
      if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE &&
          child->type != GUMBO_NODE_CDATA) {
        continue;
      }
      if (frame.open_run < 0) {
        const int index = static_cast<int>(nodes_.size());
        CTextRun run;
        run.position = text_.size();
        run.rendered = frame.rendered;
        // The path: child indexes from the document element down to here.
        for (std::size_t level = 1; level < stack.size(); ++level) {
          const std::vector<int>& siblings = nodes_[stack[level - 1].node].children;
          run.path.push_back(static_cast<std::int32_t>(siblings.size() - 1));
        }
        run.path.push_back(static_cast<std::int32_t>(nodes_[frame.node].children.size()));
        Node node;
        node.run = static_cast<int>(runs_.size());
        node.position = text_.size();
        runs_.push_back(std::move(run));
        nodes_.push_back(std::move(node));
        nodes_[frame.node].children.push_back(index);
        frame.open_run = index;
      }
      Node& node = nodes_[frame.open_run];
      CTextRun& run = runs_[node.run];
      const GumboText& text = child->v.text;
      const std::wstring decoded = fw::FromUtf8(text.text != nullptr ? text.text : "");
      CTextPiece piece;
      piece.position = text_.size();
      piece.length = run.rendered ? decoded.size() : 0;
      piece.raw = child->type == GUMBO_NODE_CDATA || HoldsRawText(frame.element);
      if (text.original_text.length > 0) {
        piece.sourceOffset = OffsetIn(source, text.original_text.data);
        piece.sourceLength = text.original_text.length;
        if (piece.sourceOffset > 0 && source[piece.sourceOffset - 1] == '\r' &&
            source[piece.sourceOffset] == '\n') {
          // A node that begins with "\r\n" is placed at its "\n".
          --piece.sourceOffset;
          ++piece.sourceLength;
        }
        if (child->type == GUMBO_NODE_CDATA && piece.sourceLength >= 12) {
          piece.sourceOffset += 9;  // "<![CDATA[" ... "]]>"
          piece.sourceLength -= 12;
        }
      } else {
        piece.sourceOffset = pack_.InputOffset() + text.start_pos.offset;
      }
      std::size_t k = static_cast<std::size_t>(
          std::lower_bound(tables.begin(), tables.end(), piece.sourceOffset,
                           [](const TableSpan& t, std::size_t o) { return t.begin < o; }) -
          tables.begin());
      while (k > 0 && !piece.raw && reach[k - 1] > piece.sourceOffset) {
        const TableSpan& table = tables[--k];
        if (piece.sourceOffset >= table.end) continue;
        const bool inside = std::any_of(stack.begin(), stack.end(),
                                        [&](const Frame& f) { return f.element == table.node; });
        if (!inside) piece.raw = true;
      }
      run.pieces.push_back(piece);
      run.text += decoded;
      if (run.rendered) text_ += decoded;
      node.length = text_.size() - node.position;
    }
    for (const GumboNode* node : after_root) add_instruction(node);
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (runs_[i].length() > 0) rendered_runs_.push_back(static_cast<int>(i));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int CDocumentText::RunAt(std::size_t position, BoundarySide side) const {
  if (rendered_runs_.empty()) return -1;
  // The run holding the character at `target`.
  std::size_t target = position;
  if (side == BoundarySide::kEnd) {
    if (position == 0) return rendered_runs_.front();
    target = position - 1;
  } else if (position >= text_.size()) {
    return rendered_runs_.back();
  }
  const auto after =
      std::upper_bound(rendered_runs_.begin(), rendered_runs_.end(), target,
                       [this](std::size_t p, int run) { return p < runs_[run].position; });
  if (after == rendered_runs_.begin()) return rendered_runs_.front();
  return *(after - 1);
}

bool CDocumentText::BookmarkAt(std::size_t position, BoundarySide side, Bookmark* out) const {
  if (position > text_.size() || nodes_.empty()) return false;
  const int run = RunAt(position, side);
  if (run < 0) {
    out->data.clear();
    out->offset = 0;
    return true;
  }
  out->data = runs_[run].path;
  out->offset = static_cast<std::int32_t>(position - runs_[run].position);
  return true;
}

bool CDocumentText::PositionOf(const std::vector<std::int32_t>& data, std::int32_t offset,
                               std::size_t* position) const {
  if (nodes_.empty() || offset < 0) return false;
  const Node* node = &nodes_[0];
  for (std::int32_t index : data) {
    if (node->run >= 0 || index < 0 || static_cast<std::size_t>(index) >= node->children.size()) {
      return false;
    }
    node = &nodes_[node->children[index]];
  }
  if (static_cast<std::size_t>(offset) > node->length) return false;
  *position = node->position + static_cast<std::size_t>(offset);
  return true;
}

bool CDocumentText::SourceOffsetOf(std::size_t position, BoundarySide side,
                                   std::size_t* offset) const {
  if (position > text_.size()) return false;
  const int index = RunAt(position, side);
  if (index < 0) return false;
  const CTextRun& run = runs_[index];
  const CTextPiece* piece = nullptr;
  for (const CTextPiece& candidate : run.pieces) {
    if (candidate.length == 0) continue;
    const std::size_t end = candidate.position + candidate.length;
    const bool holds = side == BoundarySide::kStart
                           ? candidate.position <= position && position < end
                           : candidate.position < position && position <= end;
    if (holds) {
      piece = &candidate;
      break;
    }
  }
  if (piece != nullptr && piece->raw) return false;
  if (piece == nullptr) {
    // Only the end of the text (for a start) or its beginning (for an end):
    // the last or the first piece.
    for (const CTextPiece& candidate : run.pieces) {
      if (candidate.length == 0) continue;
      if (piece == nullptr || side == BoundarySide::kStart) piece = &candidate;
    }
    if (piece == nullptr || piece->raw) return false;
  }
  const std::wstring decoded = text_.substr(piece->position, piece->length);
  const std::size_t local =
      std::min(piece->length, position > piece->position ? position - piece->position : 0);
  return MapToSource(pack_.Source(), piece->sourceOffset, piece->sourceOffset + piece->sourceLength,
                     decoded, local, offset);
}

// ---- Quote and context ---------------------------------------------------------

AnchorTexts AnchorTextsAt(const std::wstring& text, std::size_t start, std::size_t end) {
  start = std::min(start, text.size());
  end = std::min(std::max(end, start), text.size());
  AnchorTexts out;
  out.quote = text.substr(start, end - start);
  const std::size_t prefix_begin = start > kContextLength ? start - kContextLength : 0;
  out.prefix = text.substr(prefix_begin, start - prefix_begin);
  std::replace(out.prefix.begin(), out.prefix.end(), kContextSeparator, L'\xFFFD');
  out.suffix = text.substr(end, kContextLength);
  return out;
}

AnchorTexts ReadEditorTexts(const rs::Annotation& annotation) {
  AnchorTexts out;
  out.quote = annotation.editorText1;
  const std::size_t cut = annotation.editorText2.find(kContextSeparator);
  if (cut == std::wstring::npos) {
    out.prefix = annotation.editorText2;
  } else {
    out.prefix = annotation.editorText2.substr(0, cut);
    out.suffix = annotation.editorText2.substr(cut + 1);
  }
  return out;
}

void WriteEditorTexts(const AnchorTexts& texts, rs::Annotation* annotation) {
  annotation->editorText1 = texts.quote;
  annotation->editorText2 = texts.prefix;
  std::replace(annotation->editorText2.begin(), annotation->editorText2.end(), kContextSeparator,
               L'\xFFFD');
  annotation->editorText2.push_back(kContextSeparator);
  annotation->editorText2 += texts.suffix;
}

bool LocateAnchor(const std::wstring& text, const AnchorTexts& anchor, std::size_t hint,
                  std::size_t* start, std::size_t* end) {
  if (anchor.empty()) return false;
  const std::wstring& p = anchor.prefix;
  const std::wstring& q = anchor.quote;
  const std::wstring& s = anchor.suffix;
  try {
    // 1. The quote with its whole context.
    const std::wstring whole = p + q + s;
    std::size_t best = kNone;
    for (std::size_t at = text.find(whole); at != std::wstring::npos;
         at = text.find(whole, at + 1)) {
      if (Nearer(at + p.size(), best, hint)) best = at + p.size();
    }
    if (best != kNone) {
      *start = best;
      *end = best + q.size();
      return true;
    }
    // 2. The quote by itself, where most of its context agrees, or where it
    // stands only once and is long enough not to be there by chance.
    if (!q.empty()) {
      std::size_t count = 0;
      std::size_t best_context = 0;
      for (std::size_t at = text.find(q); at != std::wstring::npos; at = text.find(q, at + 1)) {
        ++count;
        const std::size_t context =
            CommonSuffix(p, text, at) + CommonPrefix(s, text, at + q.size());
        if (best == kNone || context > best_context ||
            (context == best_context && Nearer(at, best, hint))) {
          best = at;
          best_context = context;
        }
      }
      const std::size_t needed = std::min<std::size_t>(8, p.size() + s.size());
      if (best != kNone && (best_context >= needed || (count == 1 && q.size() >= 8))) {
        *start = best;
        *end = best + q.size();
        return true;
      }
    }
    // 3. Approximately.
    return ApproximateLocate(text, anchor, hint, start, end);
  } catch (const std::exception&) {
    return false;
  }
}

// ---- Re-anchoring ---------------------------------------------------------------------

std::vector<std::size_t> UpdateReviewLocation(const std::wstring& uploadedFile,
                                              std::vector<rs::Annotation>& annotations,
                                              const std::wstring& text, bool flag) {
  std::vector<std::size_t> missed;
  missed.reserve(annotations.size());  // so that reporting never allocates
  std::size_t i = 0;
  try {
    CDocumentText uploaded;
    if (!uploaded.LoadFile(uploadedFile)) {
      for (; i < annotations.size(); ++i) missed.push_back(i);
      return missed;
    }
    CDocumentText reported;
    const bool have_reported = !text.empty() && reported.Load(fw::ToUtf8(text));
    const std::wstring& content = uploaded.Text();

    const auto place = [&uploaded](std::size_t start, std::size_t end, rs::Annotation* a) {
      Bookmark first;
      Bookmark last;
      if (!uploaded.BookmarkAt(start, BoundarySide::kStart, &first) ||
          !uploaded.BookmarkAt(end, BoundarySide::kEnd, &last)) {
        return false;
      }
      a->startData = std::move(first.data);
      a->startOffset = first.offset;
      a->endData = std::move(last.data);
      a->endOffset = last.offset;
      return true;
    };

    for (; i < annotations.size(); ++i) {
      rs::Annotation& annotation = annotations[i];
      AnchorTexts anchor = ReadEditorTexts(annotation);
      if (anchor.empty() && have_reported) {
        std::size_t s = 0;
        std::size_t e = 0;
        if (reported.PositionOf(annotation.startData, annotation.startOffset, &s) &&
            reported.PositionOf(annotation.endData, annotation.endOffset, &e) && s <= e) {
          anchor = AnchorTextsAt(reported.Text(), s, e);
        }
      }
      std::size_t old_start = 0;
      std::size_t old_end = 0;
      const bool valid =
          uploaded.PositionOf(annotation.startData, annotation.startOffset, &old_start) &&
          uploaded.PositionOf(annotation.endData, annotation.endOffset, &old_end) &&
          old_start <= old_end;
      if (anchor.empty()) {
        // Nothing to look for: a position that is valid in the file stays.
        if (!valid || !place(old_start, old_end, &annotation)) missed.push_back(i);
        continue;
      }
      if (flag && valid && content.compare(old_start, old_end - old_start, anchor.quote) == 0 &&
          (!anchor.quote.empty() ||
           (CommonSuffix(anchor.prefix, content, old_start) == anchor.prefix.size() &&
            CommonPrefix(anchor.suffix, content, old_end) == anchor.suffix.size()))) {
        if (!place(old_start, old_end, &annotation)) missed.push_back(i);
        continue;
      }
      std::size_t start = 0;
      std::size_t end = 0;
      if (!LocateAnchor(content, anchor, valid ? old_start : kNone, &start, &end)) {
        missed.push_back(i);
        continue;
      }
      const rs::Annotation before = annotation;
      if (!place(start, end, &annotation)) {
        annotation = before;
        missed.push_back(i);
      }
    }
  } catch (const std::exception&) {
    // Out of memory part way: what was placed stays placed; the annotation at
    // hand and those after it are reported.
    for (; i < annotations.size(); ++i) missed.push_back(i);
  }
  return missed;
}

}  // namespace ZUREDID
