#include "store/compact_parse.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/framework/json_parse.h"
#include "platform/framework/thread.h"
#include "store/store_io.h"

namespace rs {
namespace cache {
namespace internal {

namespace {

// Threads besides the caller. Parsing is bound by allocation and by first
// touches of fresh memory; in a process that just started, the 10 MB items
// of a 200-document store parse in about 230 ms on one thread, 90 ms with
// three helpers and 70 ms with five, and no faster with more.
constexpr std::size_t kMostHelpers = 5;

}  // namespace

bool CompactArrayElements(std::string_view text, std::vector<std::string_view>* out,
                          std::size_t* nesting) {
  const std::size_t n = text.size();
  if (n < 2 || text.front() != '[' || text.back() != ']') return false;
  std::vector<std::string_view> elements;
  std::size_t depth = 0;  // within the array's brackets
  std::size_t deepest = 0;
  std::size_t start = 1;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    switch (text[i]) {
      case '"':
        // Compact strings escape with a backslash and one character (or
        // "u" and four hexadecimal digits, which hold neither a quote nor
        // a backslash), so a quote is escaped exactly when an odd run of
        // backslashes stands before it; memchr finds each candidate.
        for (;;) {
          const void* quote = std::memchr(text.data() + i + 1, '"', n - 1 - (i + 1));
          if (quote == nullptr) return false;
          const std::size_t at =
              static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
          std::size_t backslashes = 0;
          while (text[at - 1 - backslashes] == '\\') ++backslashes;
          i = at;
          if (backslashes % 2 == 0) break;
        }
        break;
      case '[':
      case '{':
        deepest = std::max(deepest, ++depth);
        break;
      case ']':
      case '}':
        if (depth == 0) return false;
        --depth;
        break;
      case '/':
        // A comment, which the parser skips: a line comment runs past the
        // element's end in the whole text but not in the element alone.
        return false;
      case ',':
        if (depth == 0) {
          elements.push_back(text.substr(start, i - start));
          start = i + 1;
        }
        break;
      default:
        break;
    }
  }
  if (depth != 0) return false;
  // "[]" holds nothing; any other text ends with an element, empty in "[1,]".
  if (n > 2) elements.push_back(text.substr(start, n - 1 - start));
  for (const std::string_view element : elements) {
    if (element.empty()) return false;
  }
  out->swap(elements);
  if (nesting != nullptr) *nesting = deepest + 1;
  return true;
}

bool ParseCompact(const std::string& text, web::json::value* out, std::size_t parallelBytes,
                  const ElementParsed& parsed) {
  std::vector<std::string_view> parts;
  std::size_t nesting = 0;
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  // Nesting beyond the parser's limit is refused for the whole text, though
  // each element alone would pass. The parser takes a byte 0xFF (never in
  // UTF-8) for the end of its text, so an element alone would end there
  // where the whole text fails.
  if (text.size() < parallelBytes || cores < 2 || text.find('\xff') != std::string::npos ||
      !CompactArrayElements(text, &parts, &nesting) || parts.size() < 2 ||
      nesting > ParserNestingLimit()) {
    return fw::ParseJson(text, out);
  }
  std::vector<web::json::value> elements(parts.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto drain = [&] {
    for (;;) {
      const std::size_t at = next.fetch_add(1);
      if (at >= parts.size() || failed.load()) return;
      if (!fw::ParseJson(std::string(parts[at]), &elements[at])) {
        failed.store(true);
      } else if (parsed) {
        try {
          parsed(at, parts.size(), elements[at]);
        } catch (...) {
          // The parse goes on; the caller's observer had its chance.
        }
      }
    }
  };
  fw::DrainOnHelpers(std::min({kMostHelpers, cores - 1, parts.size() - 1}), drain);
  // An element that does not parse alone is left to the whole text's parse,
  // whose answer is the one to give.
  if (failed.load()) return fw::ParseJson(text, out);
  *out = web::json::value::array(std::move(elements));
  return true;
}

}  // namespace internal
}  // namespace cache
}  // namespace rs
