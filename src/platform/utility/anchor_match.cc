#include "platform/utility/anchor_match.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/utility/zuredid.h"

namespace ZUREDID {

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

namespace {

constexpr std::size_t kNone = std::wstring::npos;

std::size_t Distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// Whether candidate `pos` is nearer to `hint` than `best` (the earlier one
// wins without a hint or at equal distance).
bool Nearer(std::size_t pos, std::size_t best, std::size_t hint) {
  if (best == kNone) return true;
  if (hint == kNone) return false;
  return Distance(pos, hint) < Distance(best, hint);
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

}  // namespace ZUREDID
