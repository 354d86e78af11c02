#include "platform/utility/anchor_match.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <vector>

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

bool IsWordCharacter(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  if (u == 0xAA || u == 0xB5 || u == 0xBA) return true;
  if (u < 0xC0) return false;
  if (u == 0xD7 || u == 0xF7) return false;
  // Latin, combining marks, Greek, Cyrillic, Armenian, Hebrew, Arabic, the
  // Indic scripts and the rest up to Greek Extended; General Punctuation
  // starts at U+2000.
  if (u < 0x2000) return u < 0x2B0 || u >= 0x300;
  return (u >= 0x2C00 && u <= 0x2DFF) || (u >= 0xA640 && u <= 0xA7FF) ||
         (u >= 0xFB00 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF) ||
         (u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF3A) ||
         (u >= 0xFF41 && u <= 0xFF5A);
}

// A stretch of the text to align the anchor in.
struct CAnchorFinder::Window {
  std::size_t begin = 0;
  std::size_t end = 0;
};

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
    // A matching character first, then a gap, a substitution last: so the
    // pattern's characters stay on equal text characters where they can.
    const std::size_t here = at(i, x);
    const bool match =
        x > 0 && pattern[i - 1] == text[window_begin + x - 1] && here == at(i - 1, x - 1);
    if (!match && here == at(i - 1, x) + 1) {
      --i;
    } else if (!match && x > 0 && here == at(i, x - 1) + 1) {
      --x;
    } else {
      --i;  // the matching character, or a substitution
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

bool LongQuoteLocate(const std::wstring& text, const AnchorTexts& a, std::size_t hint,
                     std::size_t* start, std::size_t* end) {
  const std::wstring& p = a.prefix;
  const std::wstring& q = a.quote;
  const std::wstring& s = a.suffix;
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

// ---- Bit-parallel edit distance ---------------------------------------------------

// The edit distance of a pattern against text read one character at a time
// (Myers' bit-vector algorithm, 64 pattern characters per word): after each
// character, Score() is the cost of the best alignment of the whole pattern
// that ends there. Free start: the alignment may begin anywhere in the text
// read; anchored: it begins where Start was called.
class BitAligner {
 public:
  explicit BitAligner(const std::wstring& pattern)
      : m_(pattern.size()), blocks_((pattern.size() + 63) / 64) {
    ascii_.assign(128 * blocks_, 0);
    for (std::size_t i = 0; i < m_; ++i) {
      const wchar_t c = pattern[i];
      std::uint64_t* eq = nullptr;
      if (static_cast<std::uint32_t>(c) < 128) {
        eq = &ascii_[static_cast<std::size_t>(c) * blocks_];
      } else {
        auto found = std::lower_bound(other_keys_.begin(), other_keys_.end(), c);
        const std::size_t at = static_cast<std::size_t>(found - other_keys_.begin());
        if (found == other_keys_.end() || *found != c) {
          other_keys_.insert(found, c);
          other_.insert(other_.begin() + static_cast<std::ptrdiff_t>(at * blocks_), blocks_, 0);
        }
        eq = &other_[at * blocks_];
      }
      eq[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    zero_.assign(blocks_, 0);
    pv_.resize(blocks_);
    mv_.resize(blocks_);
    last_bit_ = m_ == 0 ? 0 : std::uint64_t{1} << ((m_ - 1) % 64);
  }

  void Start(bool anchored) {
    anchored_ = anchored;
    std::fill(pv_.begin(), pv_.end(), ~std::uint64_t{0});
    std::fill(mv_.begin(), mv_.end(), 0);
    score_ = m_;
  }

  std::size_t Score() const { return score_; }

  void Step(wchar_t c) {
    if (m_ == 0) {
      if (anchored_) ++score_;
      return;
    }
    const std::uint64_t* eq = Match(c);
    int hin = anchored_ ? 1 : 0;
    constexpr std::uint64_t kHigh = std::uint64_t{1} << 63;
    for (std::size_t w = 0; w < blocks_; ++w) {
      std::uint64_t e = eq[w];
      const std::uint64_t pv = pv_[w];
      const std::uint64_t mv = mv_[w];
      const std::uint64_t xv = e | mv;
      if (hin < 0) e |= 1;
      const std::uint64_t xh = (((e & pv) + pv) ^ pv) | e;
      std::uint64_t ph = mv | ~(xh | pv);
      std::uint64_t mh = pv & xh;
      if (w + 1 == blocks_) {
        if ((ph & last_bit_) != 0) ++score_;
        if ((mh & last_bit_) != 0) --score_;
      }
      const int hout = (ph & kHigh) != 0 ? 1 : ((mh & kHigh) != 0 ? -1 : 0);
      ph <<= 1;
      mh <<= 1;
      if (hin < 0) mh |= 1;
      if (hin > 0) ph |= 1;
      pv_[w] = mh | ~(xv | ph);
      mv_[w] = ph & xv;
      hin = hout;
    }
  }

 private:
  const std::uint64_t* Match(wchar_t c) const {
    if (static_cast<std::uint32_t>(c) < 128) return &ascii_[static_cast<std::size_t>(c) * blocks_];
    const auto found = std::lower_bound(other_keys_.begin(), other_keys_.end(), c);
    if (found == other_keys_.end() || *found != c) return zero_.data();
    return &other_[static_cast<std::size_t>(found - other_keys_.begin()) * blocks_];
  }

  std::size_t m_;
  std::size_t blocks_;
  std::vector<std::uint64_t> ascii_;
  std::vector<wchar_t> other_keys_;
  std::vector<std::uint64_t> other_;
  std::vector<std::uint64_t> zero_;
  std::vector<std::uint64_t> pv_;
  std::vector<std::uint64_t> mv_;
  std::uint64_t last_bit_ = 0;
  std::size_t score_ = 0;
  bool anchored_ = false;
};

// ---- Candidates ----------------------------------------------------------------------

// A place for the quote, [begin, end), with the edit cost of the prefix
// before it, of the quote in it and of the suffix after it.
struct Candidate {
  std::size_t begin = kNone;
  std::size_t end = kNone;
  std::size_t prefix_cost = 0;
  std::size_t quote_cost = 0;
  std::size_t suffix_cost = 0;
  // Characters kept at the two edges, up to 8 on each side: of the quote's
  // ends inside them, and of the context next to them outside.
  std::size_t edges = 0;
  std::size_t context_edges = 0;
  int tier = 0;  // 1: the quote's own text survives; 2: only its context does
  std::size_t total() const { return prefix_cost + quote_cost + suffix_cost; }
  bool found() const { return begin != kNone; }
};

// Whether `a` is the better place: cheaper in all; then keeping more of the
// quote's first and last characters inside its edges (text added next to an
// intact quote stays outside), then more of its context right outside them
// (text that replaced the quote's edge is the quote's); then with more of
// its context intact; then nearer the old position.
bool Better(const Candidate& a, const Candidate& b, std::size_t hint) {
  if (!b.found()) return a.found();
  if (!a.found()) return false;
  if (a.total() != b.total()) return a.total() < b.total();
  if (a.edges != b.edges) return a.edges > b.edges;
  if (a.context_edges != b.context_edges) return a.context_edges > b.context_edges;
  if (a.quote_cost != b.quote_cost) return a.quote_cost > b.quote_cost;
  return Nearer(a.begin, b.begin, hint);
}

// Characters of a quote's end kept at a place, up to 8; a single character
// of a longer quote may be there by chance and does not count.
std::size_t KeptEdge(std::size_t common, std::size_t quote_length) {
  if (common < std::min<std::size_t>(2, quote_length)) return 0;
  return std::min<std::size_t>(8, common);
}

// Whether a position stands inside a word (between two word characters).
bool InsideWord(const std::wstring& text, std::size_t at) {
  return at > 0 && at < text.size() && IsWordCharacter(text[at - 1]) && IsWordCharacter(text[at]);
}

bool IsSpace(wchar_t c) {
  return c == L' ' || c == L'\n' || c == L'\t' || c == L'\r' || c == L'\f' || c == 0xA0;
}

// Whether at most 40% of `length` characters were edited.
bool MostlyKept(std::size_t cost, std::size_t length) { return 5 * cost <= 2 * length; }

std::wstring Reversed(const std::wstring& s) { return std::wstring(s.rbegin(), s.rend()); }

// The anchor being looked for, with its aligners and the rules for its edges.
struct Search {
  Search(const std::wstring& text_in, const AnchorTexts& anchor_in)
      : text(text_in),
        anchor(anchor_in),
        prefix(anchor_in.prefix),
        suffix_reversed(Reversed(anchor_in.suffix)),
        quote(anchor_in.quote),
        rest_reversed(Reversed(anchor_in.quote + anchor_in.suffix)) {
    const std::wstring& p = anchor.prefix;
    const std::wstring& q = anchor.quote;
    const std::wstring& s = anchor.suffix;
    const wchar_t first = q.empty() ? (s.empty() ? L' ' : s.front()) : q.front();
    const wchar_t last = q.empty() ? (p.empty() ? L' ' : p.back()) : q.back();
    // An edge that cut a word may fall inside a word again; one that stood
    // at white space (or the end of the text) does not touch a word outside.
    start_cut = !p.empty() && IsWordCharacter(p.back()) && IsWordCharacter(first);
    end_cut = !s.empty() && IsWordCharacter(last) && IsWordCharacter(s.front());
    start_at_space = p.empty() || IsSpace(p.back());
    end_at_space = s.empty() || IsSpace(s.front());
  }

  bool StartAllowed(std::size_t at) const {
    if (start_cut) return true;
    if (InsideWord(text, at)) return false;
    return !start_at_space || at == 0 || !IsWordCharacter(text[at - 1]);
  }
  bool EndAllowed(std::size_t at) const {
    if (end_cut) return true;
    if (InsideWord(text, at)) return false;
    return !end_at_space || at >= text.size() || !IsWordCharacter(text[at]);
  }

  // The best place inside [lo, hi) that holds enough of the anchor's text
  // (see QuoteKept and ContextKept); none when no place does.
  Candidate BestIn(std::size_t lo, std::size_t hi, std::size_t hint) {
    Candidate best;
    const std::size_t w = hi - lo;
    const std::wstring& q = anchor.quote;
    const std::size_t qn = q.size();
    // before[x]: cost of the prefix ending at lo + x; after[x]: of the
    // suffix starting there; from[x]: of quote and suffix starting there,
    // so that before[x] + from[x] is the least cost of a place starting at x.
    before.assign(w + 1, 0);
    after.assign(w + 1, 0);
    from.assign(w + 1, 0);
    if (!anchor.prefix.empty()) {
      prefix.Start(false);
      before[0] = prefix.Score();
      for (std::size_t x = 0; x < w; ++x) {
        prefix.Step(text[lo + x]);
        before[x + 1] = prefix.Score();
      }
    }
    if (!anchor.suffix.empty()) {
      suffix_reversed.Start(false);
      after[w] = suffix_reversed.Score();
      for (std::size_t x = w; x > 0; --x) {
        suffix_reversed.Step(text[lo + x - 1]);
        after[x - 1] = suffix_reversed.Score();
      }
    }
    if (qn > 0) {
      rest_reversed.Start(false);
      from[w] = rest_reversed.Score();
      for (std::size_t x = w; x > 0; --x) {
        rest_reversed.Step(text[lo + x - 1]);
        from[x - 1] = rest_reversed.Score();
      }
    } else {
      from = after;
    }
    // The starts worth aligning the quote from: the cheapest, and those
    // close to it.
    std::size_t least = kNone;
    for (std::size_t x = 0; x <= w; ++x) {
      if (StartAllowed(lo + x)) least = std::min(least, before[x] + from[x]);
    }
    if (least == kNone) return best;
    constexpr std::size_t kStarts = 12;
    starts.clear();
    for (std::size_t x = 0; x <= w; ++x) {
      if (StartAllowed(lo + x) && before[x] + from[x] <= least + 3) starts.push_back(x);
    }
    if (starts.size() > kStarts) {
      // Where text was added at the start, every position in it costs the
      // same; the one where the quote's own first characters follow wins.
      const auto head = [&](std::size_t x) {
        return std::min<std::size_t>(8, CommonPrefix(q, text, lo + x));
      };
      std::stable_sort(starts.begin(), starts.end(), [&](std::size_t a, std::size_t b) {
        if (before[a] + from[a] != before[b] + from[b]) {
          return before[a] + from[a] < before[b] + from[b];
        }
        return head(a) > head(b);
      });
      starts.resize(kStarts);
    }
    const auto offer = [&](Candidate c) {
      c.tier = QuoteKept(c) ? 1 : (ContextKept(c) ? 2 : (QuoteAlone(c) ? 3 : 0));
      if (c.tier != 0 && Better(c, best, hint)) best = c;
    };
    for (std::size_t x : starts) {
      Candidate c;
      c.begin = lo + x;
      c.prefix_cost = before[x];
      if (qn == 0) {
        if (!EndAllowed(lo + x)) continue;
        c.end = c.begin;
        c.suffix_cost = after[x];
        offer(c);
        continue;
      }
      // The quote from lo + x: its cost for every end within reach.
      const std::size_t reach = std::min(w, x + 2 * qn + 24);
      const std::size_t head = KeptEdge(CommonPrefix(q, text, c.begin), qn);
      const std::size_t before_edge =
          std::min<std::size_t>(8, CommonSuffix(anchor.prefix, text, c.begin));
      quote.Start(true);
      for (std::size_t y = x;; ++y) {
        if (y > x && EndAllowed(lo + y)) {
          c.end = lo + y;
          c.quote_cost = quote.Score();
          c.suffix_cost = after[y];
          c.edges = head + KeptEdge(CommonSuffix(q, text, c.end), qn);
          c.context_edges =
              before_edge + std::min<std::size_t>(8, CommonPrefix(anchor.suffix, text, c.end));
          offer(c);
        }
        if (y >= reach) break;
        quote.Step(text[lo + y]);
      }
    }
    return best;
  }

  // Whether the place is good enough to stand for the anchor even where a
  // better one is found elsewhere: both sides of its context kept, or at
  // most 40% of the whole edited.
  bool Strong(const Candidate& c) const {
    const std::size_t pn = anchor.prefix.size();
    const std::size_t qn = anchor.quote.size();
    const std::size_t sn = anchor.suffix.size();
    if (MostlyKept(c.total(), pn + qn + sn)) return true;
    return pn >= 8 && sn >= 8 && MostlyKept(c.prefix_cost, pn) && MostlyKept(c.suffix_cost, sn);
  }

  // The quote's text mostly kept, with most of one side of its context or
  // of the whole.
  bool QuoteKept(const Candidate& c) const {
    const std::size_t pn = anchor.prefix.size();
    const std::size_t qn = anchor.quote.size();
    const std::size_t sn = anchor.suffix.size();
    const bool whole = MostlyKept(c.total(), pn + qn + sn);
    if (qn == 0) return whole && pn + sn > 0;
    // One side kept: most of it, or its 12 characters next to the quote.
    const bool prefix_kept = pn >= 8 && (MostlyKept(c.prefix_cost, pn) ||
                                         CommonSuffix(anchor.prefix, text, c.begin) >= 12);
    const bool suffix_kept = sn >= 8 && (MostlyKept(c.suffix_cost, sn) ||
                                         CommonPrefix(anchor.suffix, text, c.end) >= 12);
    if (2 * c.quote_cost > qn || !(whole || prefix_kept || suffix_kept)) return false;
    // Text like the quote's where the contexts now meet is not the quote.
    return c.quote_cost == 0 || !ContextsMeet(c);
  }

  // A quote rewritten in place: both sides of its context kept around a
  // range of text of at most about twice the quote's length, one of them
  // exactly for its 8 characters next to the range and the other for 3. Where the quote was
  // deleted the two contexts meet: a range that begins with the suffix or
  // ends with the prefix is not taken.
  bool ContextKept(const Candidate& c) const {
    const std::wstring& p = anchor.prefix;
    const std::wstring& s = anchor.suffix;
    const std::size_t qn = anchor.quote.size();
    if (qn == 0 || p.size() < 8 || s.size() < 8) return false;
    if (c.end - c.begin > 2 * qn + 24) return false;
    const std::size_t before_exact = CommonSuffix(p, text, c.begin);
    const std::size_t after_exact = CommonPrefix(s, text, c.end);
    const bool prefix_kept = MostlyKept(c.prefix_cost, p.size()) || before_exact >= 12;
    const bool suffix_kept = MostlyKept(c.suffix_cost, s.size()) || after_exact >= 12;
    if (!prefix_kept || !suffix_kept || std::max(before_exact, after_exact) < 8 ||
        std::min(before_exact, after_exact) < 3) {
      return false;
    }
    if (ContextsMeet(c)) return false;
    for (std::size_t k = c.begin; k < c.end; ++k) {
      if (!IsSpace(text[k])) return true;
    }
    return false;
  }

  // Whether the range begins with the suffix's text or ends with the
  // prefix's (white space at the meeting point aside).
  bool ContextsMeet(const Candidate& c) const {
    const std::wstring& p = anchor.prefix;
    const std::wstring& s = anchor.suffix;
    std::size_t si = 0;
    while (si < s.size() && IsSpace(s[si])) ++si;
    std::size_t at = c.begin;
    while (at < c.end && IsSpace(text[at])) ++at;
    std::size_t same = 0;
    while (si + same < s.size() && at + same < text.size() && s[si + same] == text[at + same]) {
      ++same;
    }
    if (same >= std::min<std::size_t>(8, s.size() - si) && same > 0) return true;
    std::size_t pe = p.size();
    while (pe > 0 && IsSpace(p[pe - 1])) --pe;
    std::size_t to = c.end;
    while (to > c.begin && IsSpace(text[to - 1])) --to;
    same = 0;
    while (same < pe && same < to && p[pe - 1 - same] == text[to - 1 - same]) ++same;
    return same >= std::min<std::size_t>(8, pe) && same > 0;
  }

  // Whether both edges of a place are vouched for, each by the quote's own
  // characters inside it or by the context's right outside it. Where the
  // quote's edge word and the context next to it were both edited, the edge
  // is a guess between the words there: a place that may take a word too
  // many or too few is worse than none.
  bool EdgesVouched(const Candidate& c) const {
    const std::wstring& p = anchor.prefix;
    const std::wstring& q = anchor.quote;
    const std::wstring& s = anchor.suffix;
    const std::size_t qn = q.size();
    const bool start = p.empty() || c.begin == 0 ||
                       KeptEdge(CommonPrefix(q, text, c.begin), qn) > 0 ||
                       ContextVouches(Reversed(p), c.begin, false);
    const bool end = s.empty() || c.end == text.size() ||
                     KeptEdge(CommonSuffix(q, text, c.end), qn) > 0 ||
                     ContextVouches(s, c.end, true);
    // An insertion point has one edge: either side of its context will do.
    if (qn == 0) return start || end;
    return start && end;
  }

  // Whether a place that holds none of the quote's own words has no more
  // words than the quote had. Where all of them were rewritten and words
  // were also added next to the range, the rewritten words cannot be told
  // from the added ones: the range would be a guess.
  bool WordsAccountedFor(const Candidate& c) const {
    const std::vector<std::wstring> quoted = Words(anchor.quote);
    const std::vector<std::wstring> placed = Words(text.substr(c.begin, c.end - c.begin));
    if (placed.size() <= quoted.size()) return true;
    for (const std::wstring& word : placed) {
      if (std::find(quoted.begin(), quoted.end(), word) != quoted.end()) return true;
    }
    return false;
  }

  static std::vector<std::wstring> Words(const std::wstring& s) {
    std::vector<std::wstring> out;
    std::size_t k = 0;
    while (k < s.size()) {
      while (k < s.size() && IsSpace(s[k])) ++k;
      const std::size_t from = k;
      while (k < s.size() && !IsSpace(s[k])) ++k;
      if (k > from) out.push_back(s.substr(from, k - from));
    }
    return out;
  }

  // Whether `context` (read away from the edge) stands next to the edge at
  // `at`, going forward or backward: a line break on both sides right at
  // the edge (the quote stood at the end of a block and the range does), or
  // its first three characters, a run of white space counting as one
  // character alike whatever it is made of (a space may have become a
  // no-break space or a line break).
  bool ContextVouches(const std::wstring& context, std::size_t at, bool forward) const {
    const auto text_at = [&](std::size_t k, wchar_t* c) {
      if (forward) {
        if (at + k >= text.size()) return false;
        *c = text[at + k];
      } else {
        if (k >= at) return false;
        *c = text[at - 1 - k];
      }
      return true;
    };
    std::size_t i = 0;
    std::size_t k = 0;
    std::size_t units = 0;
    while (units < 3 && i < context.size()) {
      wchar_t t = 0;
      if (!text_at(k, &t)) break;
      if (IsSpace(context[i]) && IsSpace(t)) {
        bool context_break = false;
        bool text_break = false;
        while (i < context.size() && IsSpace(context[i])) context_break |= context[i++] == L'\n';
        while (text_at(k, &t) && IsSpace(t)) {
          text_break |= t == L'\n';
          ++k;
        }
        if (units == 0 && context_break && text_break) return true;
      } else if (context[i] == t) {
        ++i;
        ++k;
      } else {
        break;
      }
      ++units;
    }
    return units >= 3 || (units > 0 && i == context.size());
  }

  // A long quote kept nearly whole, whatever became of its context.
  bool QuoteAlone(const Candidate& c) const {
    const std::size_t qn = anchor.quote.size();
    return qn >= 16 && 4 * c.quote_cost <= qn;
  }

  const std::wstring& text;
  const AnchorTexts& anchor;
  BitAligner prefix;
  BitAligner suffix_reversed;
  BitAligner quote;
  BitAligner rest_reversed;
  bool start_cut = false;
  bool end_cut = false;
  bool start_at_space = false;
  bool end_at_space = false;
  std::vector<std::size_t> before;
  std::vector<std::size_t> after;
  std::vector<std::size_t> from;
  std::vector<std::size_t> starts;
};

constexpr std::size_t kBucketBits = 14;
constexpr std::size_t kBin = 8;  // diagonals voted for together
// Groups seen more often than this carry no vote: the more text, the more
// often a group of an ordinary word stands in it.
constexpr std::size_t kMostVotesPerGroup = 1 << 16;
std::size_t CommonGroup(std::size_t text_length) {
  return std::max<std::size_t>(64, text_length / 512);
}

std::size_t GroupBucket(const wchar_t* at) {
  std::uint32_t h = static_cast<std::uint32_t>(at[0]) * 0x9E3779B1U;
  h ^= static_cast<std::uint32_t>(at[1]) * 0x85EBCA77U;
  h ^= static_cast<std::uint32_t>(at[2]) * 0xC2B2AE3DU;
  h ^= h >> 15;
  return h & ((1U << kBucketBits) - 1);
}

}  // namespace

void CAnchorFinder::BuildIndex() {
  indexed_ = true;
  const std::size_t buckets = std::size_t{1} << kBucketBits;
  bucket_begin_.assign(buckets + 1, 0);
  if (text_.size() < 3 || text_.size() > 0xFFFFFFF0U) return;
  const std::size_t groups = text_.size() - 2;
  for (std::size_t i = 0; i < groups; ++i) ++bucket_begin_[GroupBucket(&text_[i]) + 1];
  for (std::size_t b = 0; b < buckets; ++b) bucket_begin_[b + 1] += bucket_begin_[b];
  positions_.resize(groups);
  std::vector<std::uint32_t> fill(bucket_begin_.begin(), bucket_begin_.end() - 1);
  for (std::size_t i = 0; i < groups; ++i) {
    positions_[fill[GroupBucket(&text_[i])]++] = static_cast<std::uint32_t>(i);
  }
}

// Stretches of the text where the pattern's three-character groups stand
// at about the pattern's own distances from each other: each group found
// votes for the place where the pattern would begin; the best few places,
// with `slack` characters on either side, are returned.
std::vector<CAnchorFinder::Window> CAnchorFinder::VotedWindows(const std::wstring& pattern,
                                                               std::size_t slack) {
  std::vector<Window> out;
  if (!indexed_) BuildIndex();
  const std::size_t m = pattern.size();
  if (m < 3 || positions_.empty()) return out;
  const std::size_t bins = (text_.size() + m) / kBin + 2;
  votes_.assign(bins, 0);
  // In text made of few words every group is common: then the rarest third
  // of the pattern's groups vote all the same.
  std::size_t common = CommonGroup(text_.size());
  {
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i + 2 < m; ++i) {
      const std::size_t bucket = GroupBucket(&pattern[i]);
      sizes.push_back(bucket_begin_[bucket + 1] - bucket_begin_[bucket]);
    }
    const auto third = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 3);
    std::nth_element(sizes.begin(), third, sizes.end());
    common = std::max(common, std::min<std::size_t>(*third, kMostVotesPerGroup));
  }
  for (std::size_t i = 0; i + 2 < m; ++i) {
    const std::size_t bucket = GroupBucket(&pattern[i]);
    const std::uint32_t first = bucket_begin_[bucket];
    const std::uint32_t last = bucket_begin_[bucket + 1];
    if (last - first > common) continue;
    for (std::uint32_t k = first; k < last; ++k) {
      const std::size_t t = positions_[k];
      if (text_[t] != pattern[i] || text_[t + 1] != pattern[i + 1] ||
          text_[t + 2] != pattern[i + 2]) {
        continue;
      }
      std::uint16_t& v = votes_[(t + m - i) / kBin];
      if (v < 0xFFFF) ++v;
    }
  }
  // The best bins by the votes of three neighbours (edits shift a group's
  // distance a little), local peaks only.
  constexpr std::size_t kWindows = 4;
  constexpr std::size_t kLeastVotes = 3;
  std::array<std::pair<std::size_t, std::size_t>, kWindows> top{};  // votes, bin
  const auto sum = [&](std::size_t b) {
    return std::size_t{votes_[b]} + (b > 0 ? votes_[b - 1] : 0) +
           (b + 1 < bins ? votes_[b + 1] : 0);
  };
  for (std::size_t b = 0; b < bins; ++b) {
    const std::size_t v = sum(b);
    if (v < kLeastVotes || (b > 0 && sum(b - 1) > v) || (b + 1 < bins && sum(b + 1) >= v)) continue;
    if (v <= top.back().first) continue;
    top.back() = {v, b};
    std::sort(top.begin(), top.end(),
              [](const auto& a, const auto& c) { return a.first > c.first; });
  }
  for (const auto& [v, b] : top) {
    if (v == 0 || 3 * v < top.front().first) continue;
    const std::size_t begin_plus_m = b * kBin;  // pattern start + m
    const std::size_t lo = begin_plus_m > m + slack ? begin_plus_m - m - slack : 0;
    const std::size_t hi = std::min(text_.size(), begin_plus_m + kBin + slack);
    if (lo < hi) out.push_back({lo, hi});
  }
  return out;
}

bool CAnchorFinder::Locate(const AnchorTexts& anchor, std::size_t hint, std::size_t* start,
                           std::size_t* end) {
  if (anchor.empty()) return false;
  const std::wstring& p = anchor.prefix;
  const std::wstring& q = anchor.quote;
  const std::wstring& s = anchor.suffix;
  const std::wstring& text = text_;
  if (hint != kNone && hint > text.size()) hint = kNone;
  try {
    // 1. The quote with its whole context: nothing changed around it.
    const std::wstring whole = p + q + s;
    std::size_t best = kNone;
    for (std::size_t at = text.find(whole); at != std::wstring::npos;
         at = text.find(whole, at + 1)) {
      if (Nearer(at + p.size(), best, hint)) best = at + p.size();
    }
    // The old position points into a place or just before it (text added
    // before the quote moves it on).
    const auto at_old_place = [hint](std::size_t begin, std::size_t end_at) {
      return hint != kNone && begin <= hint + kContextLength && hint <= end_at;
    };
    if (best != kNone && (hint == kNone || at_old_place(best, best + q.size()))) {
      *start = best;
      *end = best + q.size();
      return true;
    }
    if (q.size() > kWholeQuote) return LongQuoteLocate(text, anchor, hint, start, end);

    // 2. Where to align: around the exact copies of the quote with the most
    // context agreeing, around the old position, and where the groups of
    // characters of prefix, quote and suffix gather.
    Search search(text, anchor);
    const std::size_t m = whole.size();
    const std::size_t slack = std::max<std::size_t>(16, m / 2);
    std::vector<Window> windows;
    const auto around = [&](std::size_t quote_at) {
      const std::size_t lo = quote_at > p.size() + slack ? quote_at - p.size() - slack : 0;
      const std::size_t hi = std::min(text.size(), quote_at + q.size() + s.size() + slack);
      windows.push_back({lo, hi});
    };
    std::size_t copies = 0;
    std::size_t only_copy = kNone;
    if (!q.empty()) {
      constexpr std::size_t kCopies = 3;
      std::vector<std::pair<std::size_t, std::size_t>> ranked;  // agreeing context, position
      // A quote this common says little by itself: the copies after these
      // are left to the voted places.
      constexpr std::size_t kMostCopies = 4096;
      for (std::size_t at = text.find(q); at != std::wstring::npos && ranked.size() < kMostCopies;
           at = text.find(q, at + 1)) {
        if (!search.StartAllowed(at) || !search.EndAllowed(at + q.size())) continue;
        ++copies;
        only_copy = at;
        ranked.emplace_back(CommonSuffix(p, text, at) + CommonPrefix(s, text, at + q.size()), at);
      }
      std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return Nearer(a.second, b.second, hint) && !Nearer(b.second, a.second, hint);
      });
      for (std::size_t i = 0; i < ranked.size() && i < kCopies; ++i) around(ranked[i].second);
    }
    if (hint != kNone) around(hint);
    const std::vector<Window> voted = VotedWindows(whole, slack);
    windows.insert(windows.end(), voted.begin(), voted.end());

    // The best place overall, the best where the quote's own text survives,
    // and the best strong one at the old position.
    Candidate kept;
    Candidate rewritten;
    Candidate old_place;
    Candidate alone;  // a long quote nearly whole, its context gone
    std::size_t alone_places = 0;
    std::vector<Candidate> places;  // all found, to tell copies apart
    const auto consider = [&](const Candidate& c) {
      if (!c.found()) return;
      places.push_back(c);
      if (c.tier == 3) {
        // Counted once per place: windows overlap.
        if (!alone.found() || c.begin >= alone.end || c.end <= alone.begin) ++alone_places;
        if (Better(c, alone, hint)) alone = c;
        return;
      }
      Candidate& tier = c.tier == 1 ? kept : rewritten;
      if (Better(c, tier, hint)) tier = c;
      if (at_old_place(c.begin, c.end) && search.Strong(c) && Better(c, old_place, hint)) {
        old_place = c;
      }
    };
    if (best != kNone) {
      Candidate exact;
      exact.begin = best;
      exact.end = best + q.size();
      exact.tier = 1;
      consider(exact);
    }
    for (const Window& window : windows) consider(search.BestIn(window.begin, window.end, hint));
    // A quote of some length that stands exactly once is itself evidence
    // enough, whatever became of its context, when nothing else is found (a
    // quote rewritten between its kept contexts may leave an exact copy
    // elsewhere that was never it).
    if (!kept.found() && !rewritten.found() && copies == 1 && q.size() >= 8) {
      kept.begin = only_copy;
      kept.end = only_copy + q.size();
    }
    // The old position settles it when the anchor's text is still there;
    // elsewhere a place where the quote's own text survives beats one that
    // only its context points to.
    const Candidate& best_place = Better(rewritten, kept, hint) ? rewritten : kept;
    // Only its own text speaks for a quote whose context is gone: it must
    // stand in one place only.
    const Candidate& chosen = old_place.found()    ? old_place
                              : best_place.found() ? best_place
                              : alone_places == 1  ? alone
                                                   : best_place;
    if (!chosen.found()) return false;
    if (!search.EdgesVouched(chosen)) return false;
    // The best place elsewhere, apart from the chosen one.
    Candidate rival;
    for (const Candidate& c : places) {
      const bool apart =
          c.begin != chosen.begin && (c.begin >= chosen.end || c.end <= chosen.begin);
      if (c.tier != 3 && apart && Better(c, rival, hint)) {
        rival = c;
      }
    }
    Candidate placed = chosen;
    if (old_place.found()) {
      // The old position no longer tells copies apart when another place
      // keeps the anchor's whole text and the old one's context differs:
      // blocks added or moved before may have brought another copy there.
      // (Where only the quote changed at the old position, it is the one.)
      if (rival.found() && rival.total() == 0 && chosen.prefix_cost + chosen.suffix_cost > 0) {
        return false;
      }
    } else if (chosen.tier != 3 && rival.found() && rival.total() <= chosen.total() + 1) {
      // Two places alike within a character: copies of a repeated text the
      // context cannot tell apart. The old position decides when one of
      // them is plainly nearer to it; otherwise neither is taken.
      if (hint == kNone) return false;
      const std::size_t here = Distance(chosen.begin, hint);
      const std::size_t there = Distance(rival.begin, hint);
      if (4 * there < here && search.EdgesVouched(rival)) {
        placed = rival;
      } else if (4 * here >= there) {
        return false;
      }
    }
    if (!search.WordsAccountedFor(placed)) return false;
    *start = placed.begin;
    *end = placed.end;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool LocateAnchor(const std::wstring& text, const AnchorTexts& anchor, std::size_t hint,
                  std::size_t* start, std::size_t* end) {
  CAnchorFinder finder(text);
  return finder.Locate(anchor, hint, start, end);
}

}  // namespace ZUREDID
