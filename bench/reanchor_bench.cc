// Re-anchoring measured: generated HTML documents (headings, paragraphs,
// lists, tables, links, emphasis, character references; Latin with accents,
// Greek, Cyrillic, CJK and emoji text; some sentences repeated), quotes of
// 1 to 8 words that do not overlap, and seven kinds of edit made to each
// quote's neighbourhood. Every annotation is re-anchored by
// ZUREDID::UpdateReviewLocation and, beside it, by a plain exact-quote
// search; the share of correct, orphaned and wrong results is reported per
// kind of edit, with the time per call against the time of parsing the
// document once.
//
// Where the quote's text stands after an edit is known exactly: the
// generator carries a start and an end mark with the quote's words through
// every edit and writes them into a second copy of the edited file as
// processing instructions, which do not change the text content.
//
// Usage: reanchor_bench [--out=FILE] [--meta=LINE]... [--failures=N]
//   --failures=N prints up to N failures of each kind to stderr.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/framework/text_convert.h"
#include "platform/utility/zuredid.h"

namespace {

using ZUREDID::BoundarySide;
using ZUREDID::CDocumentText;

// ---- Deterministic random numbers (the same corpus on every machine) ----------

class Random {
 public:
  // The seed fixes the whole sequence, so two Random objects made from the same seed draw the same
  // numbers in the same order.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // This is the SplitMix64 step: the state moves on by a fixed odd constant and the copy in z is
  // scrambled by shifts and multiplications. The arithmetic is unsigned and meant to wrap. No
  // standard library distribution is used, because their results may differ between
  // implementations and the corpus would differ with them.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
  // lo to hi, both included.
  std::size_t Between(std::size_t lo, std::size_t hi) { return lo + Below(hi - lo + 1); }
  // Below(100) gives 0 to 99, so Chance(12) holds for the twelve values 0 to 11; Chance(0) never
  // holds and Chance(100) does always. Each call uses up one number, so adding or removing a call
  // shifts every later draw from the same generator.
  bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }
  template <typename T>
  const T& Pick(const std::vector<T>& from) {
    // The vector must not be empty: Below(0) answers 0, and from[0] would then read past the end.
    // The result is a reference into the vector and lives no longer than the element it refers to.
    return from[Below(from.size())];
  }

 private:
  std::uint64_t state_;
};

// Folds two numbers into one seed. The two arguments are treated differently, so Mix(1, 2) and
// Mix(2, 1) go through different arithmetic, and calls can be nested to take in a third number, as
// main does with document, kind of edit and quote.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  return a * 0x100000001B3ULL ^ (b + 0x9E3779B97F4A7C15ULL + (a << 6) + (a >> 2));
}

// ---- Words -------------------------------------------------------------------------

const std::vector<std::wstring>& CommonWords() {
  // Words are picked by index, so the order and the length of this list are part of the corpus:
  // adding or moving a word changes the generated documents and makes results incomparable with
  // earlier reports.
  static const std::vector<std::wstring> words = {
      L"the",  L"of",   L"and", L"to",  L"in",   L"is",   L"a",    L"for", L"on",
      L"that", L"with", L"as",  L"by",  L"it",   L"from", L"this", L"be",  L"or",
      L"at",   L"are",  L"not", L"can", L"when", L"each", L"all",  L"one", L"new"};
  return words;
}

const std::vector<std::wstring>& ContentWords() {
  // Some entries hold characters that HTML reserves, such as "R&D" and "x<y", so token text must
  // reach the output through EscapedChar. Others are several code points long, and an edit by
  // character may cut through them.
  static const std::vector<std::wstring> words = {
      // English
      L"server", L"release", L"package", L"service", L"archive", L"version", L"review", L"document",
      L"handbook", L"install", L"restart", L"configure", L"workers", L"request", L"response",
      L"timeout", L"folder", L"network", L"settings", L"account", L"reviewer", L"author",
      L"comment", L"annotation", L"paragraph", L"heading", L"table", L"column", L"measure",
      L"thickness", L"layer", L"sample", L"surface", L"coating", L"autumn", L"quickly",
      L"carefully", L"rarely", L"important", L"optional", L"default", L"stable", L"legacy",
      L"secure", L"daily", L"weekly", L"backup", L"restore", L"upload", L"download",
      // Latin with accents
      L"café", L"naïve", L"résumé", L"über", L"façade", L"señor", L"déjà", L"crème", L"Zürich",
      L"élève", L"Ångström", L"São", L"Łódź", L"smörgåsbord", L"piñata", L"coöperate",
      // Greek
      L"λόγος", L"σύστημα", L"αρχείο", L"έκδοση", L"κείμενο", L"διακομιστής", L"ρύθμιση", L"Αθήνα",
      L"μέτρο", L"ψυχή",
      // Cyrillic
      L"система", L"файл", L"версия", L"документ", L"проверка", L"текст", L"сервер", L"настройка",
      L"Москва", L"объём",
      // CJK (as space-separated words) and emoji
      L"文档", L"版本", L"系统", L"文件", L"检查", L"服务器", L"東京", L"日本語", L"설정", L"🎉",
      L"👍", L"🚀", L"👩‍💻", L"✅",
      // Technical and units
      L"µm", L"km/h", L"v2.3", L"R&D", L"AT&T", L"x<y", L"10%", L"2026", L"42", L"3.14", L"e-mail",
      L"it's", L"C++", L"UTF-8"};
  return words;
}

std::wstring RandomWord(Random& rng) {
  // About one word in three comes from the short common list, so single words and short quotes
  // often occur more than once in a document, which makes finding the right occurrence harder.
  return rng.Chance(35) ? rng.Pick(CommonWords()) : rng.Pick(ContentWords());
}

// A spelling change: one or two characters replaced, added or dropped.
std::wstring Misspell(const std::wstring& word, Random& rng) {
  static const std::wstring letters = L"aeioustnrlmé";
  std::wstring out = word;
  const std::size_t changes = rng.Between(1, 2);
  for (std::size_t c = 0; c < changes; ++c) {
    // The position may equal the length, which means the place after the last character. An
    // insertion there appends; a replacement or a removal has no character to work on there and is
    // handled apart below.
    const std::size_t at = rng.Below(out.size() + 1);
    const wchar_t letter = letters[rng.Below(letters.size())];
    switch (rng.Below(3)) {
      case 0:
        // With the position at the end there is nothing to replace, so control falls into the next
        // case and the letter is appended instead.
        if (at < out.size()) {
          out[at] = letter;
          break;
        }
        [[fallthrough]];
      case 1:
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), letter);
        break;
      default:
        // The last remaining character is never removed. A token with empty text would leave a
        // quote's marks around nothing.
        if (out.size() > 1 && at < out.size()) out.erase(at, 1);
        break;
    }
  }
  // The changes can amount to nothing, for example when a letter is replaced by itself or a
  // removal falls on the end position. The added "s" guarantees that the result differs from the
  // word passed in.
  if (out == word) out += L"s";
  return out;
}

// ---- The document model ---------------------------------------------------------------

enum Style { kPlain = 0, kLink, kBold, kCode, kItalic };

// One word with its punctuation, and all that is needed to write it out. Quote marks are kept on
// the tokens and not as positions, so they travel along when tokens are copied, moved or merged,
// and only code that drops or splits a token has to hand them on. A quote of one word has its
// number in both starts and ends of the same token.
struct Token {
  std::wstring text;
  int style = kPlain;  // markup of the author around this word
  int group = 0;       // adjacent words with the same group share the element
  int emph = 0;        // 0, or an <em> (1) / <b> (2) added by an edit
  int emph_group = 0;
  int form = 0;             // how characters are written: 0 UTF-8, 1 numeric, 2 named
  bool nbsp = false;        // followed by U+00A0 rather than a space
  bool joined = false;      // followed directly by the next token (no space)
  std::vector<int> starts;  // quotes whose text begins with this token
  std::vector<int> ends;    // quotes whose text ends with this token
};

enum BlockKind { kParagraph = 0, kHeading, kList, kTable };

// A list has one part per item. A table has one part per cell, stored row after row, so the number
// of parts must be a multiple of columns for the rows to close properly.
struct Block {
  int kind = kParagraph;
  int columns = 1;                        // tables: cells per row
  std::vector<std::vector<Token>> parts;  // paragraph or heading: one part
};

struct Document {
  std::vector<Block> blocks;
  // Starts at 1 because group 0 means "no element". The counter is copied with the document, so an
  // edited copy goes on numbering above the groups it inherited.
  int next_group = 1;
};

// Makes sentences, tokens and blocks from its own random numbers. Of the document it touches only
// next_group; the caller puts the blocks in place. Editors share one Generator, so the blocks they
// insert depend on the draws made before them, and the order of the trials is part of what makes a
// run repeatable.
struct Generator {
  Random rng;
  Document* doc;
  std::vector<std::vector<std::wstring>> repeated;  // sentences used more than once

  std::vector<std::wstring> Sentence() {
    // The empty check keeps Pick within its precondition and lets main fill the list through this
    // same method: the first sentence is always new, while a later one may already be a copy of an
    // earlier one.
    if (!repeated.empty() && rng.Chance(12)) return rng.Pick(repeated);
    std::vector<std::wstring> words;
    const std::size_t n = rng.Between(6, 16);
    for (std::size_t i = 0; i < n; ++i) words.push_back(RandomWord(rng));
    // std::towupper follows the current locale, so accented, Greek and Cyrillic letters are raised
    // only because main sets a UTF-8 locale first. Characters without an upper case, such as CJK,
    // come back unchanged.
    words[0][0] = static_cast<wchar_t>(std::towupper(words[0][0]));
    // With n above 8 the range 3 to n - 3 is never empty; for n = 9 it is 3 to 6. The comma
    // becomes part of the word's token, so a quote ending at that word includes it.
    if (n > 8 && rng.Chance(40)) words[rng.Between(3, n - 3)] += L",";
    words.back() += rng.Chance(85) ? L"." : L"?";
    return words;
  }

  std::vector<Token> Tokens(const std::vector<std::wstring>& words) {
    std::vector<Token> out;
    for (const std::wstring& w : words) {
      Token t;
      t.text = w;
      // Four words in five are written as plain UTF-8. The rest get form 1 or 2, which EscapedChar
      // applies to the characters outside ASCII; the text after parsing is the same either way.
      t.form = rng.Chance(80) ? 0 : static_cast<int>(rng.Between(1, 2));
      t.nbsp = rng.Chance(3);
      out.push_back(std::move(t));
    }
    // Some runs of words inside a link, bold, code or italics.
    const std::size_t spans = out.size() / 6;
    // One attempt per six words: a cell of one to four words gets none, a paragraph of 30 words
    // gets five, of which about three pass the 60 percent draw below.
    for (std::size_t s = 0; s < spans; ++s) {
      if (!rng.Chance(60)) continue;
      const std::size_t at = rng.Below(out.size());
      const std::size_t len = std::min(out.size() - at, rng.Between(1, 4));
      const int style = static_cast<int>(rng.Between(kLink, kItalic));
      const int group = doc->next_group++;
      for (std::size_t k = at; k < at + len; ++k) {
        // The run stops at the first word that already belongs to an element, so the author's
        // elements never overlap or nest. When the very first word is taken, the group number
        // simply goes unused.
        if (out[k].group != 0) break;
        out[k].style = style;
        out[k].group = group;
      }
    }
    return out;
  }

  std::vector<Token> Paragraph() {
    std::vector<std::wstring> words;
    const std::size_t sentences = rng.Between(1, 4);
    for (std::size_t s = 0; s < sentences; ++s) {
      const std::vector<std::wstring> one = Sentence();
      words.insert(words.end(), one.begin(), one.end());
    }
    // The sentences are joined before they are turned into tokens, so an element can run from the
    // end of one sentence into the start of the next.
    return Tokens(words);
  }

  Block NewBlock(bool paragraph_only) {
    Block b;
    // The thresholds below give 65 percent paragraphs, 12 percent headings, 13 percent lists and
    // 10 percent tables. With paragraph_only the roll is fixed at 0 and no random number is used
    // up for it.
    const std::size_t roll = paragraph_only ? 0 : rng.Below(100);
    if (roll < 65) {
      b.kind = kParagraph;
      b.parts.push_back(Paragraph());
    } else if (roll < 77) {
      b.kind = kHeading;
      std::vector<std::wstring> words;
      const std::size_t n = rng.Between(2, 6);
      for (std::size_t i = 0; i < n; ++i) words.push_back(RandomWord(rng));
      b.parts.push_back(Tokens(words));
    } else if (roll < 90) {
      b.kind = kList;
      const std::size_t items = rng.Between(2, 5);
      for (std::size_t i = 0; i < items; ++i) b.parts.push_back(Tokens(Sentence()));
    } else {
      b.kind = kTable;
      b.columns = static_cast<int>(rng.Between(2, 3));
      const std::size_t rows = rng.Between(2, 4);
      // Only whole rows are made. DocumentHtml opens and closes rows by counting cells, so 2 rows
      // of 3 columns need exactly 6 parts; with 5 the last row would never be closed.
      for (std::size_t r = 0; r < rows * static_cast<std::size_t>(b.columns); ++r) {
        std::vector<std::wstring> words;
        const std::size_t n = rng.Between(1, 4);
        for (std::size_t i = 0; i < n; ++i) words.push_back(RandomWord(rng));
        b.parts.push_back(Tokens(words));
      }
    }
    return b;
  }
};

// ---- Writing HTML ---------------------------------------------------------------------

std::string EscapedChar(wchar_t c, int form) {
  // These three are escaped whatever the form, since a raw "<" or "&" in a word could be read as
  // markup and the parsed text would no longer match the tokens.
  switch (c) {
    case L'&':
      return "&amp;";
    case L'<':
      return "&lt;";
    case L'>':
      return "&gt;";
    default:
      break;
  }
  // Other ASCII characters are always written as they are; the form matters only from U+0080
  // upwards.
  if (c < 0x80 || form == 0) return fw::ToUtf8(std::wstring(1, c));
  if (form == 2) {
    static const std::map<wchar_t, const char*> named = {
        {L'é', "&eacute;"}, {L'ü', "&uuml;"},   {L'ï', "&iuml;"},   {L'ç', "&ccedil;"},
        {L'ñ', "&ntilde;"}, {L'è', "&egrave;"}, {L'ö', "&ouml;"},   {L'å', "&aring;"},
        {L'µ', "&micro;"},  {L'α', "&alpha;"},  {L'λ', "&lambda;"}, {L'Å', "&Aring;"}};
    const auto found = named.find(c);
    // A character without an entry in the table falls through to a numeric reference, so form 2
    // works for every script.
    if (found != named.end()) return found->second;
  }
  char buffer[16];
  // Odd code points are written in hexadecimal and even ones in decimal, so both notations occur:
  // é (U+00E9, 233) becomes "&#xE9;" and ш (U+0448, 1096) becomes "&#1096;". The longest possible
  // reference has ten characters and fits the buffer.
  std::snprintf(buffer, sizeof buffer, (c & 1) ? "&#x%X;" : "&#%u;", static_cast<unsigned>(c));
  return buffer;
}

// The default branch also answers for kPlain, so callers ask only for tokens whose group is not 0.
// CloseTag must keep the same cases, or the tags would not pair.
const char* OpenTag(int style) {
  switch (style) {
    case kLink:
      return "<a href=\"guide.html#section\">";
    case kBold:
      return "<b>";
    case kCode:
      return "<code>";
    default:
      return "<i>";
  }
}

const char* CloseTag(int style) {
  switch (style) {
    case kLink:
      return "</a>";
    case kBold:
      return "</b>";
    case kCode:
      return "</code>";
    default:
      return "</i>";
  }
}

// Words of one part with their markup; `marks` writes the quote marks.
std::string PartHtml(const std::vector<Token>& tokens, bool marks) {
  // The tokens are written in one pass that remembers which elements are open. Edit emphasis
  // always lies inside the author's element, so when the author's group changes in the middle of
  // an emphasis, both are closed and the emphasis is opened again in the new element: one group of
  // emphasis can give two elements, but the nesting stays valid.
  std::string out;
  // The open elements: the author's (by group), then an edit's emphasis.
  int open_group = 0;
  // The styles are kept because the closing tag must fit the element that was opened, not the
  // token now being looked at. They have a meaning only while the group beside them is not 0.
  int open_style = 0;
  int open_emph_group = 0;
  int open_emph = 0;
  const auto close_emph = [&] {
    if (open_emph_group != 0) out += open_emph == 1 ? "</em>" : "</b>";
    open_emph_group = 0;
  };
  const auto close_all = [&] {
    // The emphasis is the inner element, so it has to be closed first.
    close_emph();
    if (open_group != 0) out += CloseTag(open_style);
    open_group = 0;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // This runs before the emphasis check because close_all also resets the emphasis group; the
    // check below then sees a difference and opens the emphasis afresh inside the new element.
    if (t.group != open_group) {
      close_all();
      if (t.group != 0) out += OpenTag(t.style);
      open_group = t.group;
      open_style = t.style;
    }
    if (t.emph_group != open_emph_group) {
      close_emph();
      if (t.emph_group != 0) out += t.emph == 1 ? "<em>" : "<b>";
      open_emph_group = t.emph_group;
      open_emph = t.emph;
    }
    if (marks) {
      // The start mark is written after the opening tags and right before the word, and the end
      // mark right after the word and before the space. The positions read back are therefore
      // exactly the text from the first to the last word, without surrounding spaces.
      for (int id : t.starts) out += "<?vzq s " + std::to_string(id) + "?>";
    }
    for (wchar_t c : t.text) out += EscapedChar(c, t.form);
    if (marks) {
      for (int id : t.ends) out += "<?vzq e " + std::to_string(id) + "?>";
    }
    // Joined pieces get no space, and nothing is closed here: the next turn of the loop closes
    // what differs. A word split after "impor" with its first half emphasised thus comes out as
    // "<em>impor</em>tant".
    if (i + 1 == tokens.size() || t.joined) continue;
    const Token& next = tokens[i + 1];
    // Elements that end with this word are closed before the space, so the space stands outside
    // them. Between two words of the same element the space stays inside.
    if (next.emph_group != open_emph_group) close_emph();
    if (next.group != open_group) close_all();
    out += t.nbsp ? "&nbsp;" : " ";
  }
  close_all();
  return out;
}

// Both versions of a document come from this one function, and marks adds only the processing
// instructions. That is what allows positions taken from the marked version to be used for the
// unmarked one; the marked version must not differ in any other way.
std::string DocumentHtml(const Document& doc, int number, bool marks) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Guide " +
      std::to_string(number) +
      "</title><style>p { margin: 0 }</style></head>\n<body>\n<h1>Guide &amp; notes " +
      std::to_string(number) + "</h1>\n";
  for (const Block& b : doc.blocks) {
    switch (b.kind) {
      case kParagraph:
        out += "<p>" + PartHtml(b.parts[0], marks) + "</p>\n";
        break;
      case kHeading:
        out += "<h2>" + PartHtml(b.parts[0], marks) + "</h2>\n";
        break;
      case kList:
        out += "<ul>\n";
        for (const auto& item : b.parts) out += "  <li>" + PartHtml(item, marks) + "</li>\n";
        out += "</ul>\n";
        break;
      default:
        out += "<table>\n";
        for (std::size_t c = 0; c < b.parts.size(); ++c) {
          // Rows follow from the cell index. With 3 columns, cells 0 and 3 open a row and cells 2
          // and 5 close one.
          if (c % static_cast<std::size_t>(b.columns) == 0) out += "<tr>";
          out += "<td>" + PartHtml(b.parts[c], marks) + "</td>";
          if ((c + 1) % static_cast<std::size_t>(b.columns) == 0) out += "</tr>\n";
        }
        out += "</table>\n";
        break;
    }
  }
  out += "<!-- generated -->\n</body></html>\n";
  return out;
}

// ---- Quotes -----------------------------------------------------------------------------

struct QuoteRef {
  // Indexes into the document, good only until a block is inserted, removed or moved; after such
  // an edit the quote has to be looked up again.
  std::size_t block = 0;
  std::size_t part = 0;
};

// Where each quote's tokens stand (the first token carrying its start mark).
bool FindQuote(const Document& doc, int id, QuoteRef* ref, std::size_t* first, std::size_t* last) {
  // The start and the end mark must stand in the same part. After a paragraph has been split
  // through the quote they do not, so the function returns false, and the edits that need the
  // quote's words then leave the document as it is.
  for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
    const Block& block = doc.blocks[b];
    for (std::size_t p = 0; p < block.parts.size(); ++p) {
      const std::vector<Token>& tokens = block.parts[p];
      // The size of the part stands for "start not seen yet". The start is tested before the end
      // for each token, so a one-word quote is found with first equal to last.
      std::size_t from = tokens.size();
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (std::find(t.starts.begin(), t.starts.end(), id) != t.starts.end()) from = i;
        if (from < tokens.size() && std::find(t.ends.begin(), t.ends.end(), id) != t.ends.end()) {
          *ref = {b, p};
          *first = from;
          *last = i;
          return true;
        }
      }
    }
  }
  return false;
}

// Picks non-overlapping quotes of 1 to 8 words; returns how many.
int ChooseQuotes(Document& doc, Random& rng, int wanted) {
  // The number made so far is also the next quote's id, so ids run from 0 without gaps and main
  // can loop over them by count.
  int made = 0;
  // Random places are tried at most 20 times per wanted quote. In a crowded document the loop
  // gives up and returns fewer than asked for, so callers must use the returned count.
  for (int attempt = 0; attempt < wanted * 20 && made < wanted; ++attempt) {
    Block& block = doc.blocks[rng.Below(doc.blocks.size())];
    std::vector<Token>& tokens = block.parts[rng.Below(block.parts.size())];
    if (tokens.empty()) continue;
    // Tokens already inside a quote.
    std::vector<bool> taken(tokens.size());
    bool inside = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      // A token counts as taken from the one with a start mark up to and including the one with an
      // end mark, which is why the start is looked at before and the end after the entry is set.
      // One flag is enough because quotes do not overlap.
      if (!tokens[i].starts.empty()) inside = true;
      taken[i] = inside;
      if (!tokens[i].ends.empty()) inside = false;
    }
    const std::size_t len = std::min(tokens.size(), rng.Between(1, 8));
    const std::size_t at = rng.Below(tokens.size() - len + 1);
    // A free word is kept between quotes, so that an edit next to one
    // leaves the other's words alone.
    bool free = true;
    // The check covers the candidate and one word on either side, cut off at the ends of the part.
    // A quote of 2 words at index 5 needs tokens 4 to 7 to be free.
    for (std::size_t k = at > 0 ? at - 1 : 0; k < std::min(tokens.size(), at + len + 1); ++k) {
      if (taken[k]) free = false;
    }
    if (!free) continue;
    tokens[at].starts.push_back(made);
    tokens[at + len - 1].ends.push_back(made);
    ++made;
  }
  return made;
}

// ---- Edits ------------------------------------------------------------------------------

enum EditKind {
  // The values index the tallies and the table of names, so a new kind has to be added here, in
  // KindName and in Editor::Apply. kKinds must stay last: it is the number of kinds, and main also
  // uses it as the index of the row for all kinds together.
  kNearWords = 0,
  kInsideWords,
  kParagraphsBefore,
  kSplitMerge,
  kMoved,
  kWrapped,
  kCombined,
  kKinds
};

const char* KindName(int kind) {
  // The entries must stand in the order of EditKind. kKinds has no name here and must not be
  // passed in.
  static const char* names[] = {"words inserted or removed near the quote",
                                "1–3 words edited inside the quote",
                                "paragraphs inserted or removed before",
                                "paragraph split or merged",
                                "paragraph moved",
                                "part of the quote wrapped in `<em>`/`<b>`",
                                "several of these combined"};
  return names[kind];
}

bool HasMarks(const Token& t) { return !t.starts.empty() || !t.ends.empty(); }

// Applies edits to one copy of a document. Its own random numbers decide where and how to edit,
// while whole new blocks come from gen. The methods take a quote id and not a position, since each
// edit may shift the tokens and blocks that a later one has to find.
struct Editor {
  Random rng;
  Document* doc;
  Generator* gen;

  Token NewToken() {
    Token t;
    t.text = RandomWord(rng);
    return t;
  }

  // Words inserted or removed within three words outside either edge.
  void NearWords(int id) {
    QuoteRef q;
    std::size_t first = 0;
    std::size_t last = 0;
    if (!FindQuote(*doc, id, &q, &first, &last)) return;
    std::vector<Token>& tokens = doc->blocks[q.block].parts[q.part];
    const bool before = rng.Chance(50);
    // The number of words left between the quote and the edit. With the quote starting at index 5
    // and a gap of 2, a removal takes index 2 and an insertion goes before index 3; in both cases
    // words 3 and 4 stay next to the quote.
    const std::size_t gap = rng.Between(0, 3);
    const bool remove = rng.Chance(40);
    if (remove) {
      // A word outside the quote, not carrying another quote's mark.
      const std::size_t count = rng.Between(1, 2);
      for (std::size_t c = 0; c < count; ++c) {
        // The quote is looked up again for every removal, because taking a word out before it has
        // shifted its indexes by one.
        if (!FindQuote(*doc, id, &q, &first, &last)) return;
        std::size_t at = 0;
        if (before) {
          // The indexes are unsigned, so without this test first - 1 - gap would wrap round to a
          // huge number when there are too few words before the quote.
          if (first < gap + 1) continue;
          at = first - 1 - gap;
        } else {
          at = last + 1 + gap;
          if (at >= tokens.size()) continue;
        }
        // Erasing a marked word would lose the start or end of another quote, so that removal is
        // given up and not tried elsewhere; fewer words than count may go.
        if (HasMarks(tokens[at])) continue;
        // The word before the erased one becomes the last of its part. Were it still joined, a
        // later merge would glue it to the first word of the next paragraph.
        if (at > 0 && at == tokens.size() - 1) tokens[at - 1].joined = false;
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at));
      }
      return;
    }
    const std::size_t count = rng.Between(1, 3);
    std::size_t at =
        before ? (first >= gap ? first - gap : 0) : std::min(tokens.size(), last + 1 + gap);
    // Never between two joined pieces of a word.
    while (at > 0 && at < tokens.size() && tokens[at - 1].joined) --at;
    for (std::size_t c = 0; c < count; ++c) {
      // Each new word goes in at the same index. Before the quote this pushes the marked tokens to
      // the right, after it they stay put; either way the new words lie outside the marks.
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), NewToken());
    }
  }

  // One to three words of the quote changed: replaced by another word,
  // respelled, or (in quotes of two words or more) one added or dropped.
  void InsideWords(int id) {
    QuoteRef q;
    std::size_t first = 0;
    std::size_t last = 0;
    if (!FindQuote(*doc, id, &q, &first, &last)) return;
    std::vector<Token>& tokens = doc->blocks[q.block].parts[q.part];
    const std::size_t words = last - first + 1;
    // Never more edits than the quote has words, so each edit can have a word of its own: a quote
    // of two words gets one or two, a quote of eight at most three.
    const std::size_t edits = rng.Between(1, std::min<std::size_t>(3, words));
    std::vector<std::size_t> order;
    for (std::size_t k = first; k <= last; ++k) order.push_back(k);
    // A Fisher-Yates shuffle; keeping the first entries afterwards picks distinct words, each
    // equally likely.
    for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[rng.Below(k)]);
    order.resize(edits);
    std::sort(order.rbegin(), order.rend());  // from the back, so indexes hold
    std::size_t size = words;
    for (std::size_t at : order) {
      // The thresholds below make 40 percent replacements, 35 percent respellings, 13 percent
      // additions and 12 percent removals, as long as the quote has at least two words left.
      const std::size_t roll = rng.Below(100);
      Token& t = tokens[at];
      if (roll < 40) {
        std::wstring word = RandomWord(rng);
        while (word == t.text) word = RandomWord(rng);
        t.text = word;
      } else if (roll < 75 || size < 2) {
        // Also taken, whatever the roll above 40, when only one word is left. Dropping that word
        // would leave no token inside the quote to carry its marks.
        t.text = Misspell(t.text, rng);
      } else if (roll < 88) {
        // A word added after this one, inside the quote when this is not its
        // last word, else before it.
        Token added = NewToken();
        if (t.ends.empty()) {
          // The insertion may move the tokens in memory, after which the reference t is no longer
          // valid; nothing below it in this branch may use t.
          tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(added));
        } else {
          tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
          // The new word now stands before the quote's last word. Handing over any start marks
          // keeps it inside the quote even if that word should carry the start too.
          std::swap(tokens[at].starts, tokens[at + 1].starts);
        }
        ++size;
      } else {
        // A word dropped: its marks go to the neighbour inside the quote.
        if (!t.starts.empty() && at + 1 < tokens.size()) {
          // The quote still has two words or more here, so the word after its first one belongs to
          // it as well and can take over the start mark.
          tokens[at + 1].starts.insert(tokens[at + 1].starts.end(), t.starts.begin(),
                                       t.starts.end());
        }
        if (!t.ends.empty() && at > 0) {
          tokens[at - 1].ends.insert(tokens[at - 1].ends.end(), t.ends.begin(), t.ends.end());
          // The neighbour becomes the quote's last word. If it stayed joined, it would run into
          // the word that follows the removed one.
          tokens[at - 1].joined = false;
        }
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at));
        --size;
      }
    }
  }

  // Answers 0 also when FindQuote fails, as after a split through the quote, so 0 does not prove
  // that the quote stands in the first block.
  std::size_t BlockOf(int id) {
    QuoteRef q;
    std::size_t first = 0;
    std::size_t last = 0;
    return FindQuote(*doc, id, &q, &first, &last) ? q.block : 0;
  }

  bool BlockHasMarks(const Block& b) {
    for (const auto& part : b.parts) {
      for (const Token& t : part) {
        if (HasMarks(t)) return true;
      }
    }
    return false;
  }

  // One or two paragraphs added before the quote's block, or one or two
  // blocks without quotes removed before it.
  void ParagraphsBefore(int id) {
    const std::size_t block = BlockOf(id);
    const std::size_t count = rng.Between(1, 2);
    // A quote in the first block has nothing before it that could be removed, so paragraphs are
    // added in that case whatever the draw.
    if (rng.Chance(50) || block == 0) {
      for (std::size_t c = 0; c < count; ++c) {
        // The block is looked up anew each time because the previous insertion moved it down. The
        // index never exceeds the quote's block, so the new block always lands before it: half the
        // time directly before, else anywhere above.
        const std::size_t at = rng.Chance(50) ? BlockOf(id) : rng.Below(BlockOf(id) + 1);
        doc->blocks.insert(doc->blocks.begin() + static_cast<std::ptrdiff_t>(at),
                           gen->NewBlock(rng.Chance(70)));
      }
      return;
    }
    for (std::size_t c = 0; c < count; ++c) {
      const std::size_t here = BlockOf(id);
      if (here == 0) return;
      const std::size_t at = rng.Chance(50) ? here - 1 : rng.Below(here);
      // Blocks with quotes stay, since their marks are still needed when several quotes are edited
      // in one document, as in the timing run. A skipped block still counts as one of the tries.
      if (BlockHasMarks(doc->blocks[at])) continue;
      doc->blocks.erase(doc->blocks.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }

  // The quote's paragraph split in two (anywhere, the quote's words
  // included) or merged with the paragraph next to it.
  void SplitMerge(int id) {
    std::size_t block = BlockOf(id);
    if (doc->blocks[block].kind != kParagraph) {
      // The nearest paragraph to it instead.
      for (std::size_t d = 1; d < doc->blocks.size(); ++d) {
        if (block + d < doc->blocks.size() && doc->blocks[block + d].kind == kParagraph) {
          block += d;
          break;
        }
        if (block >= d && doc->blocks[block - d].kind == kParagraph) {
          block -= d;
          break;
        }
      }
      if (doc->blocks[block].kind != kParagraph) return;
    }
    std::vector<Token>& tokens = doc->blocks[block].parts[0];
    const bool prev_p = block > 0 && doc->blocks[block - 1].kind == kParagraph;
    const bool next_p = block + 1 < doc->blocks.size() && doc->blocks[block + 1].kind == kParagraph;
    // A paragraph without a neighbouring paragraph can only be split, and one of a single word can
    // only be merged; where both are possible it is an even chance.
    if ((rng.Chance(50) || (!prev_p && !next_p)) && tokens.size() >= 2) {
      // From 1 to size - 1, so neither half is empty: five words can be cut after the first to the
      // fourth. The cut is then moved back so as not to fall between joined pieces of one word.
      std::size_t cut = rng.Between(1, tokens.size() - 1);
      while (cut > 1 && tokens[cut - 1].joined) --cut;
      if (tokens[cut - 1].joined) return;
      Block second;
      second.kind = kParagraph;
      second.parts.emplace_back(tokens.begin() + static_cast<std::ptrdiff_t>(cut), tokens.end());
      // The second half has to be copied out before this line drops those tokens. The insertion
      // into blocks below may move all blocks in memory, so tokens must not be used after it.
      tokens.resize(cut);
      tokens.back().nbsp = false;
      doc->blocks.insert(doc->blocks.begin() + static_cast<std::ptrdiff_t>(block) + 1,
                         std::move(second));
      return;
    }
    // The index of the first of the two paragraphs to merge: the one before the quote's when
    // merging backwards, else the quote's own. For a single word with no neighbour it is also the
    // quote's own, and the next line then finds nothing to merge.
    const std::size_t into = (prev_p && (!next_p || rng.Chance(50))) ? block - 1 : block;
    if (into + 1 >= doc->blocks.size() || doc->blocks[into + 1].kind != kParagraph) return;
    std::vector<Token>& head = doc->blocks[into].parts[0];
    const std::vector<Token> tail = doc->blocks[into + 1].parts[0];
    head.insert(head.end(), tail.begin(), tail.end());
    doc->blocks.erase(doc->blocks.begin() + static_cast<std::ptrdiff_t>(into) + 1);
  }

  // The quote's block moved elsewhere, or another block moved across it.
  void Moved(int id) {
    const std::size_t n = doc->blocks.size();
    // With two blocks the shift by two positions further down would come back to the starting
    // place, so a real move needs at least three.
    if (n < 3) return;
    const std::size_t block = BlockOf(id);
    std::size_t from = block;
    if (rng.Chance(40)) {
      from = rng.Below(n);
      // The draw may hit the quote's own block, which is the other case; the following block is
      // taken then, going round to the first at the end.
      if (from == block) from = (block + 1) % n;
    }
    Block moving = std::move(doc->blocks[from]);
    doc->blocks.erase(doc->blocks.begin() + static_cast<std::ptrdiff_t>(from));
    // Positions are counted in the list without the moved block, including the place after its
    // last one. In that count, from is the place the block came from.
    std::size_t to = rng.Below(doc->blocks.size() + 1);
    // Putting the block back where it was would be no edit. With 3 blocks and from = to = 2, the
    // new place is (2 + 2) % 3 = 1.
    if (to == from) to = (to + 2) % (doc->blocks.size() + 1);
    doc->blocks.insert(doc->blocks.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
  }

  // Part of the quote (whole words, or part of one word) put in <em> or <b>.
  void Wrapped(int id) {
    QuoteRef q;
    std::size_t first = 0;
    std::size_t last = 0;
    if (!FindQuote(*doc, id, &q, &first, &last)) return;
    std::vector<Token>& tokens = doc->blocks[q.block].parts[q.part];
    const int emph = static_cast<int>(rng.Between(1, 2));
    // One new number for the whole edit, so PartHtml writes neighbouring words of the range as one
    // element and not as one per word.
    const int group = doc->next_group++;
    if (rng.Chance(25) && tokens[first].text.size() >= 4 && !tokens[first].joined) {
      // Part of one word: "<em>impor</em>tant".
      const std::size_t at = rng.Between(first, last);
      Token& t = tokens[at];
      // The word drawn need not be the first one, which was tested above. If it is too short or
      // already a piece of a word, the quote is left without emphasis.
      if (t.text.size() < 4 || t.joined) return;
      const std::size_t cut = rng.Between(1, t.text.size() - 1);
      // The second piece is a copy and so keeps the author's element, the form and the following
      // space. Of the marks, the first piece keeps the start and the second the end, so a one-word
      // quote still spans both pieces.
      Token second = t;
      second.text = t.text.substr(cut);
      second.starts.clear();
      t.text.resize(cut);
      t.ends.clear();
      t.joined = true;
      t.nbsp = false;
      // The reference points at one of two objects that the insertion below moves from or may
      // relocate, so the emphasis has to be set before it.
      Token& wrapped = rng.Chance(50) ? t : second;
      wrapped.emph = emph;
      wrapped.emph_group = group;
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(second));
      return;
    }
    const std::size_t from = rng.Between(first, last);
    const std::size_t to = rng.Between(from, last);
    for (std::size_t k = from; k <= to; ++k) {
      tokens[k].emph = emph;
      tokens[k].emph_group = group;
    }
  }

  void Apply(int kind, int id) {
    switch (kind) {
      case kNearWords:
        NearWords(id);
        break;
      case kInsideWords:
        InsideWords(id);
        break;
      case kParagraphsBefore:
        ParagraphsBefore(id);
        break;
      case kSplitMerge:
        SplitMerge(id);
        break;
      case kMoved:
        Moved(id);
        break;
      case kWrapped:
        Wrapped(id);
        break;
      default: {
        // Two or three different kinds of the above, always including an
        // edit next to or inside the quote.
        std::vector<int> kinds = {kNearWords,  kInsideWords, kParagraphsBefore,
                                  kSplitMerge, kMoved,       kWrapped};
        // The shuffle settles both which kinds are used and the order in which they are applied.
        for (std::size_t k = kinds.size(); k > 1; --k) std::swap(kinds[k - 1], kinds[rng.Below(k)]);
        kinds.resize(rng.Between(2, 3));
        if (std::find(kinds.begin(), kinds.end(), kNearWords) == kinds.end() &&
            std::find(kinds.begin(), kinds.end(), kInsideWords) == kinds.end()) {
          // Neither of the two is in the list at this point, so the replacement cannot bring in a
          // kind twice.
          kinds[0] = rng.Chance(50) ? kNearWords : kInsideWords;
        }
        // The list holds only single kinds, so the recursion goes one level deep. The quote is
        // looked up by id in each call, since the edit before may have moved it.
        for (int k : kinds) Apply(k, id);
        break;
      }
    }
  }
};

// ---- Files and annotations -------------------------------------------------------------

std::string g_dir;

std::wstring WriteDocument(const std::string& name, const std::string& html) {
  // A second call with the same name replaces the file, so the trials share one file and each must
  // be finished before the next document is written.
  const std::string path = g_dir + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << html;
  out.close();
  return fw::FromUtf8(path);
}

// The text range of each quote in a document written with its marks.
std::map<int, std::pair<std::size_t, std::size_t>> MarkedRanges(const CDocumentText& doc) {
  std::map<int, std::pair<std::size_t, std::size_t>> out;
  for (const ZUREDID::CInstruction& i : doc.Instructions()) {
    // The content has the form "vzq s 12": the letter at index 4 tells start from end, and the
    // number begins at index 6, which makes 7 the least possible length. Other instructions are
    // passed over.
    if (i.content.rfind(L"vzq ", 0) != 0 || i.content.size() < 7) continue;
    const int id = std::stoi(i.content.substr(6));
    if (i.content[4] == L's') {
      out[id].first = i.position;
    } else {
      out[id].second = i.position;
    }
  }
  return out;
}

// Records a quote as two bookmarks and the texts around it, all taken from the document before any
// edit. The offsets start and end count characters of doc.Text(), the same unit that MarkedRanges
// gives.
rs::Annotation AnnotationAt(const CDocumentText& doc, int id, std::size_t start, std::size_t end) {
  ZUREDID::Bookmark first;
  ZUREDID::Bookmark last;
  doc.BookmarkAt(start, BoundarySide::kStart, &first);
  doc.BookmarkAt(end, BoundarySide::kEnd, &last);
  rs::Annotation a(L"a" + std::to_wstring(id), L"comment", L"", L"Reviewer", first.data,
                   first.offset, last.data, last.offset);
  ZUREDID::WriteEditorTexts(ZUREDID::AnchorTextsAt(doc.Text(), start, end), &a);
  return a;
}

// ---- Judging a result ------------------------------------------------------------------

enum Outcome { kCorrect = 0, kOrphaned, kWrongPartial, kWrongElsewhere };

bool IsWordChar(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) != 0; }

// Correct: the range holds every character of the quote's text as it now
// stands (its surviving and edited words, the marks' range without white
// space at its edges), and beyond that at most white space and punctuation,
// no letter or digit of the words around it. Wrong: any other range; it is
// "partial" when it overlaps the quote's text, "elsewhere" when not.
Outcome Judge(const std::wstring& text, std::size_t ts, std::size_t te, bool found, std::size_t rs,
              std::size_t re) {
  if (!found) return kOrphaned;
  std::size_t core_s = ts;
  std::size_t core_e = te;
  while (core_s < core_e && std::iswspace(static_cast<wint_t>(text[core_s]))) ++core_s;
  while (core_e > core_s && std::iswspace(static_cast<wint_t>(text[core_e - 1]))) --core_e;
  // In "Restart the server now" with the marks at 8 and 18, the range 7 to 18 is correct, since it
  // adds only a space. The range 12 to 18 misses "the" and 8 to 22 takes in "now", so both are
  // partial.
  bool covers = rs <= core_s && re >= core_e;
  for (std::size_t k = rs; covers && k < re; ++k) {
    // Characters between the marks are exempt from this test, including white space and
    // punctuation; only a letter or digit outside them spoils the result.
    if ((k < ts || k >= te) && IsWordChar(text[k])) covers = false;
  }
  if (covers) return kCorrect;
  const bool overlaps = rs < te && ts < re;
  // An empty range overlaps nothing by the test above. It counts as partial when it lies within
  // the quote or at its edge.
  return overlaps || (rs == re && rs >= ts && rs <= te) ? kWrongPartial : kWrongElsewhere;
}

// Collects the outcomes of one row of the report. The counts are indexed by Outcome, so the array
// must have as many elements as that enumeration.
struct Tally {
  std::size_t total = 0;
  std::size_t counts[4] = {0, 0, 0, 0};
  std::size_t exact = 0;
  void Add(Outcome o, bool is_exact) {
    ++total;
    ++counts[o];
    // Only correct results are looked at, because Row gives exact as a percentage of the correct
    // ones: with 80 correct of 100 and 60 of them exact it prints 75.0.
    if (o == kCorrect && is_exact) ++exact;
  }
  double Share(std::size_t n) const { return total == 0 ? 0.0 : 100.0 * n / total; }
  std::string Row() const {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%.1f / %.1f / %.1f (%.1f + %.1f) | %.1f",
                  Share(counts[kCorrect]), Share(counts[kOrphaned]),
                  Share(counts[kWrongPartial] + counts[kWrongElsewhere]),
                  Share(counts[kWrongPartial]), Share(counts[kWrongElsewhere]),
                  counts[kCorrect] == 0 ? 0.0 : 100.0 * exact / counts[kCorrect]);
    return buffer;
  }
};

// The exact-quote baseline: the occurrence of the quote nearest the old
// position (the first one without a usable old position).
bool ExactQuote(const std::wstring& text, const std::wstring& quote, std::size_t hint,
                std::size_t* start, std::size_t* end) {
  // An empty string would be found at every position, so it counts as not found.
  if (quote.empty()) return false;
  std::size_t best = std::wstring::npos;
  // The search goes on one character after the last hit, so overlapping occurrences are seen too.
  for (std::size_t at = text.find(quote); at != std::wstring::npos; at = text.find(quote, at + 1)) {
    if (best == std::wstring::npos) {
      best = at;
    } else if (hint != std::wstring::npos) {
      // The smaller value is subtracted from the larger because the positions are unsigned. The
      // comparison after it is strict, so the earlier occurrence wins a tie: with a hint of 50 and
      // hits at 40 and 60, the result is 40.
      const auto dist = [hint](std::size_t p) { return p > hint ? p - hint : hint - p; };
      if (dist(at) < dist(best)) best = at;
    }
  }
  if (best == std::wstring::npos) return false;
  *start = best;
  *end = best + quote.size();
  return true;
}

// For the failure listing: one line each, line ends shown as "¶".
std::string Narrow(std::wstring w) {
  std::replace(w.begin(), w.end(), L'\n', L'¶');
  return fw::ToUtf8(w);
}

// ---- Timing ------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

struct Timing {
  double median = 0;
  double min = 0;
  double max = 0;
};

// The number of repetitions must be at least 1, as the results are read from the sorted list. With
// an odd number the middle entry is the true median: entry 10 of 21.
template <typename Call>
Timing Time(int repetitions, Call call) {
  std::vector<double> ms;
  for (int r = 0; r < repetitions; ++r) {
    const auto begin = Clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

std::string Ms(double v) {
  char buffer[32];
  // Two decimals below 10 and one from there on. The report also uses it for the ratio of two
  // times, which has no unit.
  std::snprintf(buffer, sizeof buffer, v < 10 ? "%.2f" : "%.1f", v);
  return buffer;
}

}  // namespace

// First come the trials, each with one edit aimed at one quote, then the timing on a single larger
// document, then the report. The trials and the timing share the scratch folder but use files of
// different names.
int main(int argc, char** argv) {
  // Letters and digits of every script count as word characters in Judge.
  std::setlocale(LC_ALL, "C.UTF-8");
  std::string out_path;
  std::vector<std::string> meta;
  std::size_t show_failures = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--out=", 0) == 0) {
      out_path = arg.substr(6);
    } else if (arg.rfind("--meta=", 0) == 0) {
      meta.push_back(arg.substr(7));
    } else if (arg.rfind("--failures=", 0) == 0) {
      show_failures = static_cast<std::size_t>(std::stoul(arg.substr(11)));
    } else {
      std::cerr << "usage: reanchor_bench [--out=FILE] [--meta=LINE]... [--failures=N]\n";
      return 2;
    }
  }
  const char* base = std::getenv("VZ_BENCH_DIR");
  if (base == nullptr) base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vz-reanchor-XXXXXX";
  // mkdtemp replaces the six X in the string itself, so pattern holds the real folder name from
  // here on. It has to be called on a writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "reanchor_bench: cannot make a scratch folder in " << pattern << "\n";
    return 1;
  }
  g_dir = pattern;

  constexpr int kDocuments = 16;
  // One entry per kind and a last one, at index kKinds, that receives every trial again for the
  // row over all kinds.
  Tally project[kKinds + 1];
  Tally baseline[kKinds + 1];
  std::size_t failures_shown[kKinds] = {};
  std::size_t trials_total = 0;

  for (int d = 0; d < kDocuments; ++d) {
    Document doc;
    // The seed depends on the document number alone, so a document is the same whether or not
    // others were generated before it.
    Generator gen{Random(Mix(2026, static_cast<std::uint64_t>(d))), &doc, {}};
    // Has to happen before the blocks are made, since Sentence repeats only what is already in
    // this list.
    for (int r = 0; r < 5; ++r) gen.repeated.push_back(gen.Sentence());
    const std::size_t blocks = gen.rng.Between(20, 50);
    for (std::size_t b = 0; b < blocks; ++b) doc.blocks.push_back(gen.NewBlock(false));
    const int quotes = ChooseQuotes(doc, gen.rng, static_cast<int>(blocks));

    CDocumentText before;
    if (!before.Load(DocumentHtml(doc, d, true))) {
      std::cerr << "reanchor_bench: generated document " << d << " does not parse\n";
      return 1;
    }
    const auto ranges = MarkedRanges(before);
    std::vector<rs::Annotation> annotations;
    for (int q = 0; q < quotes; ++q) {
      // at throws if a quote has no marks in the parsed document, where operator[] would quietly
      // make an empty range at 0.
      const auto& r = ranges.at(q);
      annotations.push_back(AnnotationAt(before, q, r.first, r.second));
    }

    for (int kind = 0; kind < kKinds; ++kind) {
      for (int q = 0; q < quotes; ++q) {
        // Each trial starts from the unedited document, so edits do not add up and every result
        // belongs to one kind of edit.
        Document edited = doc;
        // The seed is made from the document, the kind and the quote, so the choices the editor
        // makes itself do not depend on the trials before this one.
        Editor editor{
            Random(Mix(Mix(static_cast<std::uint64_t>(d), static_cast<std::uint64_t>(kind)),
                       static_cast<std::uint64_t>(q))),
            &edited, &gen};
        editor.Apply(kind, q);
        // The file handed to UpdateReviewLocation is written without marks, so nothing in it gives
        // the answer away. The marked version stays in memory and serves only for judging.
        const std::wstring path = WriteDocument("upload.html", DocumentHtml(edited, d, false));
        CDocumentText truth;
        if (!truth.Load(DocumentHtml(edited, d, true))) return 1;
        const auto now = MarkedRanges(truth);
        const auto it = now.find(q);
        if (it == now.end() || it->second.second < it->second.first) {
          std::cerr << "reanchor_bench: lost the marks of quote " << q << "\n";
          return 1;
        }
        const std::size_t ts = it->second.first;
        const std::size_t te = it->second.second;
        const std::wstring& text = truth.Text();

        // A copy, because the call below reports the new place by writing it into the annotation;
        // the recorded one is needed again for the baseline and for the other kinds of edit.
        std::vector<rs::Annotation> one = {annotations[q]};
        std::size_t hint = std::wstring::npos;
        {
          std::size_t old = 0;
          // Where the old start bookmark points in the edited document. It has to be read before
          // UpdateReviewLocation replaces the bookmark, and stays npos when it no longer resolves,
          // in which case the baseline takes the first occurrence.
          if (truth.PositionOf(one[0].startData, one[0].startOffset, &old)) hint = old;
        }
        const std::vector<std::size_t> missed =
            ZUREDID::UpdateReviewLocation(path, one, L"", false);
        std::size_t rs = 0;
        std::size_t re = 0;
        // A result counts as found only if it was not reported missed, both new bookmarks resolve
        // in the edited document, and they stand in order. Anything else is judged as orphaned.
        const bool found = missed.empty() &&
                           truth.PositionOf(one[0].startData, one[0].startOffset, &rs) &&
                           truth.PositionOf(one[0].endData, one[0].endOffset, &re) && rs <= re;
        const Outcome outcome = Judge(text, ts, te, found, rs, re);
        const bool exact = found && rs == ts && re == te;
        project[kind].Add(outcome, exact);
        project[kKinds].Add(outcome, exact);

        std::size_t bs = 0;
        std::size_t be = 0;
        const bool bfound = ExactQuote(text, annotations[q].editorText1, hint, &bs, &be);
        const Outcome boutcome = Judge(text, ts, te, bfound, bs, be);
        const bool bexact = bfound && bs == ts && be == te;
        baseline[kind].Add(boutcome, bexact);
        baseline[kKinds].Add(boutcome, bexact);
        ++trials_total;

        // A correct result that is not exact is listed too, as "inexact". The limit holds for each
        // kind of edit separately.
        if ((outcome != kCorrect || !exact) && failures_shown[kind] < show_failures) {
          ++failures_shown[kind];
          const ZUREDID::AnchorTexts a = ZUREDID::ReadEditorTexts(annotations[q]);
          std::cerr << "[" << KindName(kind) << "] doc " << d << " quote " << q << " "
                    << (outcome == kCorrect        ? "inexact"
                        : outcome == kOrphaned     ? "orphaned"
                        : outcome == kWrongPartial ? "partial"
                                                   : "elsewhere")
                    << "\n  old: [" << Narrow(a.prefix) << "|" << Narrow(a.quote) << "|"
                    << Narrow(a.suffix) << "]\n  new: ["
                    << Narrow(text.substr(ts >= 32 ? ts - 32 : 0, ts >= 32 ? 32 : ts)) << "|"
                    << Narrow(text.substr(ts, te - ts)) << "|" << Narrow(text.substr(te, 32))
                    << "]\n";
          if (found) std::cerr << "  got: [" << Narrow(text.substr(rs, re - rs)) << "]\n";
        }
      }
    }
  }

  // Time per call: a document of 50 paragraphs with 50 annotations, every
  // quote given a combined edit, against parsing that document once.
  Document doc;
  // The second number lies outside the range of the document numbers above, so this document has a
  // seed of its own.
  Generator gen{Random(Mix(2026, 9999)), &doc, {}};
  for (int r = 0; r < 5; ++r) gen.repeated.push_back(gen.Sentence());
  for (int b = 0; b < 50; ++b) doc.blocks.push_back(gen.NewBlock(true));
  const int quotes = ChooseQuotes(doc, gen.rng, 50);
  CDocumentText before;
  before.Load(DocumentHtml(doc, 0, true));
  const auto ranges = MarkedRanges(before);
  std::vector<rs::Annotation> annotations;
  for (int q = 0; q < quotes; ++q) {
    annotations.push_back(AnnotationAt(before, q, ranges.at(q).first, ranges.at(q).second));
  }
  Document edited = doc;
  for (int q = 0; q < quotes; ++q) {
    Editor editor{Random(Mix(77, static_cast<std::uint64_t>(q))), &edited, &gen};
    // Here all edits go into the same document, one quote after another, so a later edit works on
    // what the earlier ones left.
    editor.Apply(kCombined, q);
  }
  const std::wstring unchanged_path = WriteDocument("same.html", DocumentHtml(doc, 0, false));
  const std::wstring edited_path = WriteDocument("edited.html", DocumentHtml(edited, 0, false));
  constexpr int kRepetitions = 21;
  std::size_t sink = 0;
  const auto reanchor = [&](const std::wstring& path) {
    // The call changes the annotations it is given, so every repetition needs a fresh copy to do
    // the same work. Making that copy is part of the measured time.
    std::vector<rs::Annotation> copy = annotations;
    sink += ZUREDID::UpdateReviewLocation(path, copy, L"", false).size();
  };
  // Loads the file from disk and builds the text, so the floor includes reading the file as well
  // as parsing it.
  const auto parse = [&](const std::wstring& path) {
    CDocumentText text;
    text.LoadFile(path);
    sink += text.Text().size();
  };
  reanchor(edited_path);  // warm-up
  const Timing parse_same = Time(kRepetitions, [&] { parse(unchanged_path); });
  const Timing same = Time(kRepetitions, [&] { reanchor(unchanged_path); });
  const Timing parse_edited = Time(kRepetitions, [&] { parse(edited_path); });
  const Timing changed = Time(kRepetitions, [&] { reanchor(edited_path); });
  // A separate call outside the timing, made only to count how many annotations are reported lost
  // in the edited document.
  std::vector<rs::Annotation> check = annotations;
  const std::size_t lost = ZUREDID::UpdateReviewLocation(edited_path, check, L"", false).size();

  std::ostringstream report;
  report << "# Re-anchoring benchmark\n\n"
         << "Written by `scripts/bench.sh` from `bench/reanchor_bench` (Release build). "
         << "How `ZUREDID::UpdateReviewLocation` finds annotations again after the author "
            "edited the document, beside an exact-quote search, and what a call costs.\n\n";
  for (const std::string& line : meta) report << "- " << line << "\n";
  if (!meta.empty()) report << "\n";
  report << "## Corpus\n\n"
         << kDocuments << " generated documents (the same on every run: fixed seed) of 20 to 50 "
         << "blocks: headings, paragraphs of one to four sentences, lists, tables; links, bold, "
            "code and italics around some words; characters written as UTF-8, numeric or named "
            "references, `&amp;`, `&lt;`, `&nbsp;`; English, accented Latin, Greek, Cyrillic, "
            "CJK and emoji words, units and numbers; one sentence in eight or so taken from five "
            "that repeat through the document. In each, about one quote per block, 1 to 8 whole "
            "words, never overlapping, recorded as the editor does (bookmarks, quote, 32 "
            "characters of context on each side).\n\n"
         << "For every quote and every kind of edit, one edited version is made with that edit "
            "aimed at that quote, and the quote's annotation is re-anchored in it "
            "(`UpdateReviewLocation(file, {annotation}, L\"\", false)`: old bookmarks, no editor "
            "source). "
         << trials_total << " re-anchorings in all.\n\n"
         << "- **words near**: 1–3 words inserted, or 1–2 removed, within three words outside "
            "either edge of the quote.\n"
         << "- **inside**: 1–3 of the quote's words changed (another word, a respelling of one or "
            "two letters, or a word added or dropped inside the quote); a one-word quote may be "
            "replaced whole.\n"
         << "- **paragraphs before**: 1–2 blocks inserted or removed before the quote's block.\n"
         << "- **split or merged**: the quote's paragraph split anywhere (through the quote "
            "too) or merged with a neighbour.\n"
         << "- **moved**: the quote's block moved elsewhere, or another block moved across it.\n"
         << "- **wrapped**: some of the quote's words, or part of one word, put in `<em>` or "
            "`<b>`.\n"
         << "- **combined**: two or three of the above on the same quote, one of them always "
            "next to or inside it.\n\n"
         << "## What counts as correct\n\n"
         << "Where the quote's text stands after the edit is known exactly: the generator "
            "carries marks at the quote's first and last word through every edit (an edited "
            "word keeps its marks; a word added inside the quote is inside them, one added next "
            "to it outside). A result is **correct** when its range holds every character "
            "between the marks (white space at their edges aside) and, beyond them, no letter "
            "or digit: at most white space and punctuation. It is **exact** when it is the marks' "
            "range itself. Anything else the matcher returns is **wrong**: *partial* when it "
            "overlaps the quote's text (missing an edited word, or taking a word next to it), "
            "*elsewhere* when it does not (another copy of the quote, another place). "
            "**Orphaned**: reported as not found.\n\n"
         << "## Results\n\n"
         << "Each cell: correct / orphaned / wrong % (wrong split into partial + elsewhere) | "
            "exact ranges, % of the correct ones.\n\n"
         << "| edit kind | trials | `UpdateReviewLocation` | exact-quote search |\n"
         << "|---|---:|---|---|\n";
  // Goes one past the last kind on purpose: index kKinds is the row over all kinds.
  for (int kind = 0; kind <= kKinds; ++kind) {
    report << "| " << (kind == kKinds ? "all" : KindName(kind)) << " | " << project[kind].total
           << " | " << project[kind].Row() << " | " << baseline[kind].Row() << " |\n";
  }
  report << "\n## Time per call\n\n"
         << "A generated document of 50 paragraphs (" << before.Text().size()
         << " characters of text) with " << quotes
         << " annotations; `UpdateReviewLocation` on all of them in one call, on the unchanged "
            "document and on a version where every quote had a combined edit ("
         << lost << " of " << quotes
         << " reported lost there). The floor is parsing the same file once "
            "(`CDocumentText::LoadFile`), measured in the same run. Median of "
         << kRepetitions << " calls, with the fastest and slowest.\n\n"
         << "| document | parse once (floor), ms | `UpdateReviewLocation`, ms | ratio of "
            "medians |\n|---|---|---|---:|\n";
  // The ratio is that of the two medians, not the median of ratios; the floor and the call must
  // come from the same document for it to mean anything.
  const auto row = [&](const char* name, const Timing& floor, const Timing& t) {
    report << "| " << name << " | " << Ms(floor.median) << " (" << Ms(floor.min) << "–"
           << Ms(floor.max) << ") | " << Ms(t.median) << " (" << Ms(t.min) << "–" << Ms(t.max)
           << ") | " << Ms(t.median / floor.median) << " |\n";
  };
  row("unchanged", parse_same, same);
  row("combined edits", parse_edited, changed);
  if (sink == 1) report << "\n";  // keeps the calls from being optimised away

  std::cout << report.str();
  // The report always goes to the standard output; the file is written in addition when a path was
  // given.
  if (!out_path.empty()) {
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << report.str();
    if (!out) {
      std::cerr << "reanchor_bench: cannot write " << out_path << "\n";
      return 1;
    }
  }
  // These names must match the ones passed to WriteDocument above, because rmdir removes only an
  // empty folder.
  std::remove((g_dir + "/upload.html").c_str());
  std::remove((g_dir + "/same.html").c_str());
  std::remove((g_dir + "/edited.html").c_str());
  rmdir(g_dir.c_str());
  return 0;
}
