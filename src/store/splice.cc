#include "store/splice.h"

#include <simdjson.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/client/api_keys.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/large_buffer.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/text_file.h"
#include "store/store_io.h"

namespace rs {
namespace cache {
namespace internal {
namespace {

namespace params = wn::api::params;
using web::json::value;

// Byte classes inside a string: 0 plain, 1 closing quote, 2 escape, 3 a
// control character (never written raw by the serialiser).
constexpr std::array<unsigned char, 256> MakeStringClasses() {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[static_cast<std::size_t>(c)] = 3;
  classes['"'] = 1;
  classes['\\'] = 2;
  return classes;
}
constexpr std::array<unsigned char, 256> kStringClasses = MakeStringClasses();

// The first index from p on holding a quote, a backslash or a control
// character (n when none): sixteen (or eight) bytes at a time while none is
// among them.
std::size_t NextSpecial(const char* t, std::size_t p, std::size_t n) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (p + 16 <= n) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmpeq_epi8(_mm_max_epu8(bytes, control), control));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  while (p + 8 <= n) {
    std::uint64_t word = 0;
    std::memcpy(&word, t + p, sizeof word);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    // Each term has a high bit set when some byte is zero (or below 0x20):
    // never missed, so the bytewise loop below finds the exact place.
    const std::uint64_t hit = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                              ((word - kOnes * 0x20) & ~word);
    if ((hit & kHighs) != 0) {
      // The lowest marked byte is always a true find (the formula only ever
      // marks wrongly above one); bytes are in little-endian order.
      if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        return p + static_cast<std::size_t>(__builtin_ctzll(hit & kHighs)) / 8;
      }
      break;
    }
    p += 8;
  }
  while (p < n && kStringClasses[static_cast<unsigned char>(t[p])] == 0) ++p;
  return p;
}

// The serialiser writes these control characters by name, the others as
// \u00XX with upper-case hexadecimal digits.
bool NamedControl(unsigned char c) {
  return c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not the serialiser's spelling
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a string at p (its opening quote) in the serialiser's spelling; sets
// *escaped when it holds an escape. Returns the index after the closing
// quote, or npos.
std::size_t ScanString(const char* t, std::size_t n, std::size_t p, bool* escaped) {
  ++p;
  *escaped = false;
  for (;;) {
    p = NextSpecial(t, p, n);
    if (p >= n) return std::string::npos;
    const unsigned char cls = kStringClasses[static_cast<unsigned char>(t[p])];
    if (cls == 1) return p + 1;
    if (cls == 3) return std::string::npos;
    *escaped = true;
    if (p + 1 >= n) return std::string::npos;
    const char e = t[p + 1];
    if (e == '"' || e == '\\' || e == 'b' || e == 't' || e == 'n' || e == 'f' || e == 'r') {
      p += 2;
      continue;
    }
    if (e != 'u' || p + 5 >= n || t[p + 2] != '0' || t[p + 3] != '0') return std::string::npos;
    const int high = HexDigit(t[p + 4]);
    const int low = HexDigit(t[p + 5]);
    if (high < 0 || low < 0 || high > 1) return std::string::npos;
    if (NamedControl(static_cast<unsigned char>(high * 16 + low))) return std::string::npos;
    p += 6;
  }
}

// The text of a string in the serialiser's spelling, raw (without quotes).
std::string Unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out.push_back(raw[i]);
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'u':
        out.push_back(static_cast<char>(HexDigit(raw[i + 3]) * 16 + HexDigit(raw[i + 4])));
        i += 4;
        break;
      default:
        out.push_back(e);
        break;
    }
  }
  return out;
}

// Reads a number at p; returns the index after it, or npos when it is not a
// JSON number in the serialiser's spelling. Short integers are the
// serialiser's own; any other number is asked of the library itself.
std::size_t ScanNumber(const char* t, std::size_t n, std::size_t p) {
  const std::size_t begin = p;
  if (p < n && t[p] == '-') ++p;
  if (p >= n || !IsDigit(t[p])) return std::string::npos;
  const std::size_t digits = p;
  if (t[p] == '0') {
    ++p;
  } else {
    while (p < n && IsDigit(t[p])) ++p;
  }
  bool plain = true;
  if (p < n && t[p] == '.') {
    plain = false;
    ++p;
    if (p >= n || !IsDigit(t[p])) return std::string::npos;
    while (p < n && IsDigit(t[p])) ++p;
  }
  if (p < n && (t[p] == 'e' || t[p] == 'E')) {
    plain = false;
    ++p;
    if (p < n && (t[p] == '+' || t[p] == '-')) ++p;
    if (p >= n || !IsDigit(t[p])) return std::string::npos;
    while (p < n && IsDigit(t[p])) ++p;
  }
  // Up to 18 digits fit a 64-bit integer, which the serialiser writes as the
  // same digits; "-0" is written "0".
  const bool negative_zero = t[begin] == '-' && t[digits] == '0';
  if (plain && p - digits <= 18 && !negative_zero) return p;
  const std::string token(t + begin, p - begin);
  value parsed;
  if (!fw::ParseJson(token, &parsed) || parsed.serialize() != token) return std::string::npos;
  return p;
}

bool ScanLiteral(const char* t, std::size_t n, std::size_t p, const char* word, std::size_t* end) {
  const std::size_t length = std::strlen(word);
  if (n - p < length || std::memcmp(t + p, word, length) != 0) return false;
  *end = p + length;
  return true;
}

// Key order as the JSON library keeps it: byte order of the unescaped keys.
int CompareKeys(std::string_view a, bool a_escaped, std::string_view b, bool b_escaped) {
  if (!a_escaped && !b_escaped) return a.compare(b);
  const std::string ua = a_escaped ? Unescape(a) : std::string(a);
  const std::string ub = b_escaped ? Unescape(b) : std::string(b);
  return ua.compare(ub);
}

// Where each array and object of the text ends: ends[i] is the index after
// the container that opens at begins[i]; begins ascend.
struct ContainerIndex {
  std::vector<std::size_t> begins;
  std::vector<std::size_t> ends;
};

struct OpenContainer {
  bool object;
  std::size_t slot;  // its entry in the index
  // The previous key of an object (raw), for the order check.
  std::string_view last_key;
  bool last_escaped;
};

bool ScanCompact(const std::string& text, ContainerIndex* index) {
  const char* t = text.data();
  const std::size_t n = text.size();
  const std::size_t limit = ParserNestingLimit();
  std::vector<OpenContainer> stack;
  // About one container in every 128 bytes of a store.
  index->begins.reserve(n / 64 + 16);
  index->ends.reserve(n / 64 + 16);
  std::size_t p = 0;
  // Expecting a value at p (after an opening bracket, a comma or a colon).
  for (;;) {
    if (p >= n) return false;
    const char c = t[p];
    std::size_t end = 0;
    bool escaped = false;
    if (c == '{' || c == '[') {
      if (stack.size() >= limit) return false;
      stack.push_back(OpenContainer{c == '{', index->begins.size(), std::string_view(), false});
      index->begins.push_back(p);
      index->ends.push_back(0);
      ++p;
      if (p < n && t[p] == (c == '{' ? '}' : ']')) {
        index->ends[stack.back().slot] = p + 1;
        stack.pop_back();
        end = p + 1;
      } else if (c == '{') {
        // The first key.
        if (p >= n || t[p] != '"') return false;
        end = ScanString(t, n, p, &escaped);
        if (end == std::string::npos || end >= n || t[end] != ':') return false;
        stack.back().last_key = std::string_view(t + p + 1, end - p - 2);
        stack.back().last_escaped = escaped;
        p = end + 1;
        continue;
      } else {
        continue;
      }
    } else if (c == '"') {
      end = ScanString(t, n, p, &escaped);
    } else if (c == 't') {
      if (!ScanLiteral(t, n, p, "true", &end)) return false;
    } else if (c == 'f') {
      if (!ScanLiteral(t, n, p, "false", &end)) return false;
    } else if (c == 'n') {
      if (!ScanLiteral(t, n, p, "null", &end)) return false;
    } else {
      end = ScanNumber(t, n, p);
    }
    if (end == std::string::npos) return false;
    p = end;
    // After a value: close containers or move to the next element.
    for (;;) {
      if (stack.empty()) return p == n;
      if (p >= n) return false;
      OpenContainer& open = stack.back();
      if (t[p] == (open.object ? '}' : ']')) {
        index->ends[open.slot] = p + 1;
        stack.pop_back();
        ++p;
        continue;
      }
      if (t[p] != ',') return false;
      ++p;
      if (open.object) {
        if (p >= n || t[p] != '"') return false;
        end = ScanString(t, n, p, &escaped);
        if (end == std::string::npos || end >= n || t[end] != ':') return false;
        const std::string_view key(t + p + 1, end - p - 2);
        if (CompareKeys(open.last_key, open.last_escaped, key, escaped) >= 0) return false;
        open.last_key = key;
        open.last_escaped = escaped;
        p = end + 1;
      }
      break;
    }
  }
}

// Walking text known to be in compact form, with the index of its
// containers from the scan.
class Compact {
 public:
  Compact(const std::string& text, const ContainerIndex& index)
      : t_(text.data()), n_(text.size()), index_(index) {}

  char At(std::size_t p) const { return t_[p]; }

  // The index after the value that starts at p.
  std::size_t Skip(std::size_t p) const {
    const char c = t_[p];
    if (c == '"') return SkipString(p);
    if (c == '{' || c == '[') return index_.ends[Slot(p)];
    while (p < n_ && t_[p] != ',' && t_[p] != '}' && t_[p] != ']') ++p;
    return p;
  }

  // The raw text of the string at p (without its quotes).
  std::string_view Raw(std::size_t p) const {
    const std::size_t end = SkipString(p);
    return std::string_view(t_ + p + 1, end - p - 2);
  }

  std::size_t SkipString(std::size_t p) const {
    ++p;
    for (;;) {
      // The text holds no control characters: this stops at a quote or an
      // escape.
      p = NextSpecial(t_, p, n_);
      if (t_[p] == '"') return p + 1;
      p += 2;
    }
  }

  // The unescaped text of the string at p.
  std::string Text(std::size_t p) const { return Unescaped(Raw(p)); }

  bool TextIs(std::size_t p, const std::string& expected) const { return RawIs(Raw(p), expected); }

  static std::string Unescaped(std::string_view raw) {
    return raw.find('\\') == std::string_view::npos ? std::string(raw) : Unescape(raw);
  }

  static bool RawIs(std::string_view raw, const std::string& expected) {
    if (raw.find('\\') == std::string_view::npos) return raw == expected;
    return Unescape(raw) == expected;
  }

  bool NonEmptyString(std::size_t p) const { return t_[p] == '"' && t_[p + 1] != '"'; }

  // Calls visit(key, raw_key, value_begin, value_end) for each member of the
  // object at p, until visit returns true. Returns the index of the closing
  // brace.
  template <typename Visit>
  std::size_t Members(std::size_t p, Visit visit) const {
    ++p;
    if (t_[p] == '}') return p;
    for (;;) {
      const std::size_t key = p;
      const std::size_t colon = SkipString(p);
      const std::string_view raw(t_ + key + 1, colon - key - 2);
      const std::size_t begin = colon + 1;
      const std::size_t end = Skip(begin);
      if (visit(key, raw, begin, end)) return end;
      if (t_[end] == '}') return end;
      p = end + 1;
    }
  }

  // Calls visit(begin, end) for each element of the array at p, until visit
  // returns true. Returns the index after the last element visited or the
  // closing bracket.
  template <typename Visit>
  std::size_t Elements(std::size_t p, Visit visit) const {
    ++p;
    if (t_[p] == ']') return p;
    for (;;) {
      const std::size_t end = Skip(p);
      if (visit(p, end)) return end;
      if (t_[end] == ']') return end;
      p = end + 1;
    }
  }

  // The closing bracket of the container at p.
  std::size_t Close(std::size_t p) const { return Skip(p) - 1; }

 private:
  // The index entry of the container at p. Walks mostly move forward, so
  // the search gallops from the entry found last.
  std::size_t Slot(std::size_t p) const {
    const std::vector<std::size_t>& begins = index_.begins;
    std::size_t low = 0;
    std::size_t high = begins.size();
    if (cursor_ < begins.size() && begins[cursor_] <= p) {
      low = cursor_;
      std::size_t step = 1;
      while (low + step < begins.size() && begins[low + step] <= p) {
        low += step;
        step *= 2;
      }
      high = std::min(begins.size(), low + step + 1);
    }
    cursor_ = static_cast<std::size_t>(
        std::lower_bound(begins.begin() + static_cast<std::ptrdiff_t>(low),
                         begins.begin() + static_cast<std::ptrdiff_t>(high), p) -
        begins.begin());
    return cursor_;
  }

  const char* t_;
  std::size_t n_;
  const ContainerIndex& index_;
  mutable std::size_t cursor_ = 0;
};

// Value ranges of chosen members of one object; begin == npos when absent.
struct Range {
  std::size_t begin = std::string::npos;
  std::size_t end = std::string::npos;
  bool present() const { return begin != std::string::npos; }
};

template <std::size_t N>
std::array<Range, N> FindMembers(const Compact& c, std::size_t object,
                                 const std::array<const utility::string_t*, N>& keys) {
  std::array<Range, N> found{};
  c.Members(object, [&](std::size_t, std::string_view raw, std::size_t begin, std::size_t end) {
    const bool escaped = raw.find('\\') != std::string_view::npos;
    const std::string unescaped = escaped ? Unescape(raw) : std::string();
    const std::string_view key = escaped ? std::string_view(unescaped) : raw;
    for (std::size_t i = 0; i < N; ++i) {
      if (!found[i].present() && key == *keys[i]) found[i] = Range{begin, end};
    }
    return false;
  });
  return found;
}

Range FindMember(const Compact& c, std::size_t object, const utility::string_t& key) {
  return FindMembers<1>(c, object, {&key})[0];
}

// Where a member goes in an object: its value when present, else the key
// of the first member that sorts after it (npos: the member goes last).
struct MemberPlace {
  Range value;
  std::size_t insert_before = std::string::npos;
};

MemberPlace FindMemberPlace(const Compact& c, std::size_t object, const utility::string_t& name) {
  MemberPlace place;
  c.Members(object, [&](std::size_t at, std::string_view raw, std::size_t begin, std::size_t end) {
    const std::string key = Compact::Unescaped(raw);
    if (key == name) {
      place.value = Range{begin, end};
      return true;
    }
    if (name < key) {
      place.insert_before = at;
      return true;
    }
    return false;
  });
  return place;
}

// Inserts the member name with the compact text serialized into the object
// at object, at the place FindMemberPlace found for it (the member absent).
void InsertMember(std::string* text, const Compact& c, std::size_t object, const MemberPlace& place,
                  const utility::string_t& name, const std::string& serialized) {
  const std::string entry = value::string(name).serialize() + ":" + serialized;
  if (place.insert_before != std::string::npos) {
    text->insert(place.insert_before, entry + ",");
    return;
  }
  const std::size_t close = c.Close(object);
  text->insert(close, close == object + 1 ? entry : "," + entry);
}

// The containers around a value at each level of the store, for the write
// check's nesting budget: document, review items, item, annotations,
// annotation, replies.
constexpr std::size_t kAroundTopNode = 2;
constexpr std::size_t kAroundAnnotation = 4;
constexpr std::size_t kAroundReply = 6;

bool PassesWriteCheck(const value& v, std::size_t around) {
  const std::size_t limit = ParserNestingLimit();
  return limit > around && ParsesBackWithin(v, limit - around);
}

bool CompactWithIndex(const std::string& text, ContainerIndex* index) {
  if (!simdjson::validate_utf8(text.data(), text.size())) return false;
  return ScanCompact(text, index);
}

// Whether the text is an object at its top level.
bool TopObject(const std::string& text) { return !text.empty() && text[0] == '{'; }

// The UTF-8 text whose conversion to a wide text is id, when there is one:
// the walkers compare ids as wide texts converted from the store's valid
// UTF-8, which never gives a wide text that does not convert back.
std::optional<std::string> Utf8Of(const std::wstring& id) {
  std::string utf8 = fw::ToUtf8(id);
  if (fw::FromUtf8(utf8) != id) return std::nullopt;
  return utf8;
}

// Where an annotation walk found its annotation, or why it gave up.
struct AnnotationHit {
  bool fallback = false;
  bool found = false;
  Range id;
  Range resolved;
  Range dirty;
  Range comments;
};

// The first annotation with annotationId that iterateReviewItems and
// iterateAnnotations visit in the top-level review items, provided that no
// node they pass would gain a member or make them throw.
AnnotationHit FindAnnotation(const Compact& c, std::size_t items,
                             const std::wstring& annotationId) {
  AnnotationHit hit;
  const std::optional<std::string> target = Utf8Of(annotationId);
  if (c.At(items) != '[') {
    hit.fallback = true;
    return hit;
  }
  c.Elements(items, [&](std::size_t item, std::size_t) {
    if (c.At(item) == 'n') return false;
    if (c.At(item) != '{') return hit.fallback = true;
    const auto m = FindMembers<3>(c, item, {&params::DATA, &params::ID, &params::ANNOTATIONS});
    if (!m[0].present() || !m[1].present() || !m[2].present()) return hit.fallback = true;
    bool has_path = false;
    if (c.At(m[0].begin) == '{') {
      const Range local = FindMember(c, m[0].begin, params::LOCAL_PATH);
      if (!local.present()) return hit.fallback = true;
      has_path = c.NonEmptyString(local.begin);
    }
    if (!has_path || !c.NonEmptyString(m[1].begin) || c.At(m[2].begin) != '[') return false;
    c.Elements(m[2].begin, [&](std::size_t annotation, std::size_t) {
      if (c.At(annotation) == 'n') return false;
      if (c.At(annotation) != '{') return hit.fallback = true;
      const auto a = FindMembers<5>(
          c, annotation,
          {&params::ID, &params::TEXT, &params::DIRTY, &params::RESOLVED, &params::COMMENTS});
      for (const Range& r : a) {
        if (!r.present()) return hit.fallback = true;
      }
      if (!c.NonEmptyString(a[0].begin) || !c.NonEmptyString(a[1].begin) ||
          c.At(a[4].begin) != '[') {
        return false;
      }
      if (!target.has_value() || !Compact::RawIs(c.Raw(a[0].begin), *target)) return false;
      hit.found = true;
      hit.id = a[0];
      hit.dirty = a[2];
      hit.resolved = a[3];
      hit.comments = a[4];
      return true;
    });
    return hit.fallback || hit.found;
  });
  return hit;
}

// Puts element at the end of the array whose closing bracket is at close.
void Append(std::string* text, std::size_t open, std::size_t close, const std::string& element) {
  if (close == open + 1) {
    text->insert(close, element);
  } else {
    text->insert(close, "," + element);
  }
}

}  // namespace

bool IsCompactForm(const std::string& text) {
  ContainerIndex index;
  return CompactWithIndex(text, &index);
}

SpliceResult SpliceWriteParam(std::string* text, Element element, const utility::string_t& id,
                              const utility::string_t& name, const value& v) {
  ContainerIndex index;
  if (!TopObject(*text) || !CompactWithIndex(*text, &index)) return SpliceResult::kFallback;
  const Compact c(*text, index);
  bool fallback = false;
  std::size_t node = std::string::npos;
  // The first non-null node of the array at p whose id matches; a node that
  // is not an object would make the search throw.
  auto first_with_id = [&](std::size_t array) {
    if (c.At(array) != '[') return;
    c.Elements(array, [&](std::size_t p, std::size_t) {
      if (c.At(p) == 'n') return false;
      if (c.At(p) != '{') return fallback = true;
      const Range member = FindMember(c, p, IdKey());
      const bool matches =
          member.present() && c.At(member.begin) == '"' ? c.TextIs(member.begin, id) : id.empty();
      if (matches) node = p;
      return matches;
    });
  };
  std::size_t around = kAroundTopNode;
  switch (element) {
    case Element::Reviews:
    case Element::ReviewItems: {
      const Range array = FindMember(c, 0, *TopLevelKey(element));
      if (array.present()) first_with_id(array.begin);
      break;
    }
    case Element::Annotations: {
      around = kAroundAnnotation;
      const Range items = FindMember(c, 0, ReviewItemsKey());
      if (!items.present() || c.At(items.begin) != '[') break;
      c.Elements(items.begin, [&](std::size_t item, std::size_t) {
        if (c.At(item) == 'n') return false;
        if (c.At(item) != '{') return fallback = true;
        const Range annotations = FindMember(c, item, AnnotationsKey());
        if (annotations.present()) first_with_id(annotations.begin);
        return fallback || node != std::string::npos;
      });
      break;
    }
    default:
      break;
  }
  if (fallback) return SpliceResult::kFallback;
  if (node == std::string::npos) return SpliceResult::kUnchanged;

  // The member: replaced when different, inserted in key order when missing.
  const MemberPlace place = FindMemberPlace(c, node, name);
  const Range& member = place.value;
  if (member.present()) {
    value current;
    if (!fw::ParseJson(text->substr(member.begin, member.end - member.begin), &current)) {
      return SpliceResult::kFallback;
    }
    if (current == v) return SpliceResult::kUnchanged;
    if (!PassesWriteCheck(v, around + 1)) return SpliceResult::kFallback;
    text->replace(member.begin, member.end - member.begin, v.serialize());
    return SpliceResult::kEdited;
  }
  // A missing member reads as null.
  if (v.is_null()) return SpliceResult::kUnchanged;
  if (!IsValidUtf8(name.data(), name.size()) || !PassesWriteCheck(v, around + 1)) {
    return SpliceResult::kFallback;
  }
  InsertMember(text, c, node, place, name, v.serialize());
  return SpliceResult::kEdited;
}

SpliceResult SpliceAddItem(std::string* text, Element element, const utility::string_t& key,
                           const utility::string_t& id, const value& item) {
  const utility::string_t* top = TopLevelKey(element);
  ContainerIndex index;
  if (top == nullptr || !TopObject(*text) || !CompactWithIndex(*text, &index)) {
    return SpliceResult::kFallback;
  }
  const Compact c(*text, index);
  const Range array = FindMember(c, 0, *top);
  if (!array.present() || c.At(array.begin) != '[') return SpliceResult::kFallback;
  bool fallback = false;
  Range match;
  c.Elements(array.begin, [&](std::size_t p, std::size_t end) {
    // A null node, or one lacking the member, would gain it.
    if (c.At(p) != '{') return fallback = true;
    const Range member = FindMember(c, p, key);
    if (!member.present()) return fallback = true;
    if (c.At(member.begin) == '"' && c.TextIs(member.begin, id)) {
      match = Range{p, end};
      return true;
    }
    return false;
  });
  if (fallback || !PassesWriteCheck(item, kAroundTopNode)) return SpliceResult::kFallback;
  if (match.present()) {
    text->replace(match.begin, match.end - match.begin, item.serialize());
  } else {
    Append(text, array.begin, array.end - 1, item.serialize());
  }
  return SpliceResult::kEdited;
}

SpliceResult SpliceAddItems(std::string* text, Element element, const utility::string_t& key,
                            const value& items, std::vector<bool>* put) {
  put->assign(items.size(), false);
  const utility::string_t* top = TopLevelKey(element);
  if (top == nullptr || !items.is_array()) return SpliceResult::kFallback;
  for (const value& item : items.as_array()) {
    if (!item.is_object() || !item.has_field(key) || !item.at(key).is_string()) {
      return SpliceResult::kFallback;
    }
  }
  ContainerIndex index;
  if (!TopObject(*text) || !CompactWithIndex(*text, &index)) return SpliceResult::kFallback;
  const Compact c(*text, index);
  const Range array = FindMember(c, 0, *top);
  if (!array.present() || c.At(array.begin) != '[') return SpliceResult::kFallback;

  // The array's nodes in order, each its stored text or an item put in its
  // place; and for each id the first node that carries it as a string,
  // which a later item with that id replaces again.
  struct Node {
    std::size_t begin;
    std::size_t end;
    std::size_t item;  // npos: the stored text
  };
  constexpr std::size_t kStored = std::string::npos;
  std::vector<Node> nodes;
  std::unordered_map<std::string, std::size_t> first;
  bool fallback = false;
  c.Elements(array.begin, [&](std::size_t p, std::size_t end) {
    if (c.At(p) != '{') return fallback = true;
    const Range member = FindMember(c, p, key);
    if (!member.present()) return fallback = true;
    if (c.At(member.begin) == '"') first.emplace(c.Text(member.begin), nodes.size());
    nodes.push_back(Node{p, end, kStored});
    return false;
  });
  if (fallback) return SpliceResult::kFallback;

  bool changed = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const value& item = items.at(i);
    if (!PassesWriteCheck(item, kAroundTopNode)) continue;
    const auto placed = first.emplace(item.at(key).as_string(), nodes.size());
    if (placed.second) {
      nodes.push_back(Node{0, 0, i});
    } else {
      nodes[placed.first->second].item = i;
    }
    (*put)[i] = true;
    changed = true;
  }
  if (!changed) return SpliceResult::kUnchanged;

  std::string out;
  out.reserve(text->size() + text->size() / 8);
  out.append(*text, 0, array.begin + 1);
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    if (n != 0) out.push_back(',');
    const Node& node = nodes[n];
    if (node.item == kStored) {
      out.append(*text, node.begin, node.end - node.begin);
    } else {
      out += items.at(node.item).serialize();
    }
  }
  out.append(*text, array.end - 1, std::string::npos);
  text->swap(out);
  return SpliceResult::kEdited;
}

// The text of a member at items before an edit inside it that changed the
// text's size by grown (modulo the size type: a shrink wraps around and back).
void ItemsAfterEdit(const std::string& text, const Range& items, std::size_t grown,
                    std::string* out) {
  const std::size_t length = items.end - items.begin + grown;
  fw::ReserveLarge(out, length);
  out->assign(text, items.begin, length);
}

SpliceResult SpliceAddComment(std::string* text, const std::wstring& annotationId,
                              const std::wstring& replyId, const value& comment, bool* found,
                              std::string* itemsText) {
  *found = false;
  ContainerIndex index;
  if (!TopObject(*text) || !CompactWithIndex(*text, &index)) return SpliceResult::kFallback;
  const Compact c(*text, index);
  const Range items = FindMember(c, 0, ReviewItemsKey());
  // A missing element reads as null and walks nothing.
  if (!items.present()) return SpliceResult::kUnchanged;
  const AnnotationHit hit = FindAnnotation(c, items.begin, annotationId);
  if (hit.fallback) return SpliceResult::kFallback;
  if (!hit.found) return SpliceResult::kUnchanged;

  bool fallback = false;
  Range match;
  const std::optional<std::string> reply_target = Utf8Of(replyId);
  c.Elements(hit.comments.begin, [&](std::size_t reply, std::size_t end) {
    if (c.At(reply) == 'n') return false;
    if (c.At(reply) != '{') return fallback = true;
    const auto m = FindMembers<3>(c, reply, {&params::ID, &params::TEXT, &params::DIRTY});
    // The reply walker's throwing access.
    if (!m[0].present() || !m[1].present() || !m[2].present()) return fallback = true;
    if (!c.NonEmptyString(m[0].begin) || !c.NonEmptyString(m[1].begin)) return false;
    if (!reply_target.has_value() || !Compact::RawIs(c.Raw(m[0].begin), *reply_target)) {
      return false;
    }
    match = Range{reply, end};
    return true;
  });
  if (fallback || !PassesWriteCheck(comment, kAroundReply)) return SpliceResult::kFallback;
  *found = true;
  const std::string serialized = comment.serialize();
  const std::size_t before = text->size();
  if (match.present()) {
    text->replace(match.begin, match.end - match.begin, serialized);
  } else {
    Append(text, hit.comments.begin, hit.comments.end - 1, serialized);
  }
  // A reply in compact form keeps the whole so (the write check bounds its
  // nesting where it stands), and the edit lies inside the items, which only
  // moved their end.
  if (itemsText != nullptr && IsCompactForm(serialized)) {
    ItemsAfterEdit(*text, items, text->size() - before, itemsText);
  }
  return SpliceResult::kEdited;
}

SpliceResult SpliceResolve(std::string* text, const std::wstring& annotationId, bool* found,
                           std::string* itemsText) {
  *found = false;
  ContainerIndex index;
  if (!TopObject(*text) || !CompactWithIndex(*text, &index)) return SpliceResult::kFallback;
  const Compact c(*text, index);
  const Range items = FindMember(c, 0, ReviewItemsKey());
  if (!items.present()) return SpliceResult::kUnchanged;
  const AnnotationHit hit = FindAnnotation(c, items.begin, annotationId);
  if (hit.fallback) return SpliceResult::kFallback;
  if (!hit.found) return SpliceResult::kUnchanged;
  *found = true;
  // "dirty" sorts before "resolved": replace the later one first so that the
  // earlier range stays valid.
  Range first = hit.dirty;
  Range second = hit.resolved;
  if (second.begin < first.begin) std::swap(first, second);
  const std::size_t before = text->size();
  text->replace(second.begin, second.end - second.begin, "true");
  text->replace(first.begin, first.end - first.begin, "true");
  // Both values lie inside the items and "true" keeps the text compact: the
  // items only moved their end, and no check of the whole text is needed.
  if (itemsText != nullptr) ItemsAfterEdit(*text, items, text->size() - before, itemsText);
  return SpliceResult::kEdited;
}

SpliceResult SpliceReplaceElement(std::string* text, const utility::string_t& key,
                                  const std::string& serialized) {
  ContainerIndex index;
  if (!TopObject(*text) || !CompactWithIndex(*text, &index)) return SpliceResult::kFallback;
  const Compact c(*text, index);
  const MemberPlace place = FindMemberPlace(c, 0, key);
  if (place.value.present()) {
    text->replace(place.value.begin, place.value.end - place.value.begin, serialized);
  } else {
    InsertMember(text, c, 0, place, key, serialized);
  }
  return SpliceResult::kEdited;
}

bool ElementText(const std::string& text, const utility::string_t& key, std::string* out) {
  return ElementTexts(text, {&key}, {out});
}

namespace {

// The ranges of the top-level members keys (not present when missing) in a
// text that is an object in compact form; false when it is not one.
bool TopMemberRanges(const std::string& text, const std::vector<const utility::string_t*>& keys,
                     std::vector<Range>* ranges) {
  ContainerIndex index;
  if (!TopObject(text) || !CompactWithIndex(text, &index)) return false;
  const Compact c(text, index);
  ranges->clear();
  ranges->reserve(keys.size());
  for (const utility::string_t* key : keys) ranges->push_back(FindMember(c, 0, *key));
  return true;
}

}  // namespace

bool ElementTexts(const std::string& text, const std::vector<const utility::string_t*>& keys,
                  const std::vector<std::string*>& out) {
  std::vector<Range> members;
  if (keys.size() != out.size() || !TopMemberRanges(text, keys, &members)) return false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (members[i].present()) {
      fw::ReserveLarge(out[i], members[i].end - members[i].begin);
      out[i]->assign(text, members[i].begin, members[i].end - members[i].begin);
    } else {
      *out[i] = "null";
    }
  }
  return true;
}

bool TakeElementTexts(std::string* text, const std::vector<const utility::string_t*>& keys,
                      const std::vector<std::string*>& out) {
  std::vector<Range> members;
  if (keys.size() != out.size() || !TopMemberRanges(*text, keys, &members)) return false;
  std::size_t longest = keys.size();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Range& m = members[i];
    if (m.present() && (longest == keys.size() ||
                        m.end - m.begin > members[longest].end - members[longest].begin)) {
      longest = i;
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i == longest) continue;
    if (members[i].present()) {
      out[i]->assign(*text, members[i].begin, members[i].end - members[i].begin);
    } else {
      *out[i] = "null";
    }
  }
  if (longest != keys.size()) {
    text->erase(members[longest].end);
    text->erase(0, members[longest].begin);
    *out[longest] = std::move(*text);
  }
  text->clear();
  return true;
}

bool FirstNodesHolding(const std::string& text, const utility::string_t& key,
                       std::string_view needle, std::string* out) {
  ContainerIndex index;
  if (!TopObject(text) || !CompactWithIndex(text, &index)) return false;
  const Compact c(text, index);
  const Range array = FindMember(c, 0, key);
  if (!array.present()) {
    *out = "null";
    return true;
  }
  if (c.At(array.begin) != '[') return false;
  std::string nodes = "[";
  std::unordered_map<std::string, bool> seen;
  const std::string_view all(text);
  c.Elements(array.begin, [&](std::size_t p, std::size_t end) {
    if (c.At(p) != '{') return false;
    const Range id = FindMember(c, p, IdKey());
    if (!id.present() || c.At(id.begin) != '"') return false;
    if (!seen.emplace(c.Text(id.begin), true).second) return false;
    if (all.substr(p, end - p).find(needle) == std::string_view::npos) return false;
    if (nodes.size() > 1) nodes.push_back(',');
    nodes.append(text, p, end - p);
    return false;
  });
  nodes.push_back(']');
  out->swap(nodes);
  return true;
}

}  // namespace internal
}  // namespace cache
}  // namespace rs
