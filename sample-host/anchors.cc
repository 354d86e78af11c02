#include "sample-host/anchors.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/text_convert.h"
#include "platform/utility/html_reader.h"

namespace vzhost {
namespace anchors {

namespace {

using ZUREDID::BoundarySide;
using ZUREDID::CDocumentText;
using ZUREDID::CInstruction;

enum class MarkKind { kStart, kEnd, kLedger, kNone };

struct Mark {
  MarkKind kind = MarkKind::kNone;
  std::vector<std::wstring> ids;  // one for start and end marks
};

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The instruction's content as a mark of ours, if it is one.
// The words of text, split at white space as a stream of the classic locale
// splits them. Called for every instruction of every document at start-up,
// where a string stream's locale and sentry work cost more than the marks.
std::vector<std::string> Words(const std::string& text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  std::vector<std::string> words;
  std::size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && space(text[p])) ++p;
    const std::size_t begin = p;
    while (p < text.size() && !space(text[p])) ++p;
    if (p > begin) words.emplace_back(text, begin, p - begin);
  }
  return words;
}

Mark ParseMark(const std::wstring& content) {
  Mark mark;
  std::string narrow;
  narrow.reserve(content.size());
  for (wchar_t c : content) {
    if (c > 0x7E) return mark;  // our marks are ASCII only
    narrow.push_back(static_cast<char>(c));
  }
  const std::vector<std::string> words = Words(narrow);
  if (words.empty()) return mark;
  const std::string& keyword = words.front();
  std::vector<std::wstring> ids;
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::wstring id;
    if (!DecodeId(words[i], &id)) return mark;
    ids.push_back(id);
  }
  if (keyword == kStartKeyword || keyword == kEndKeyword) {
    if (ids.size() != 1) return mark;
    mark.kind = keyword == kStartKeyword ? MarkKind::kStart : MarkKind::kEnd;
  } else if (keyword == kLedgerKeyword) {
    mark.kind = MarkKind::kLedger;
  } else {
    return mark;
  }
  mark.ids = std::move(ids);
  return mark;
}

// What stands between "<?" and the closing "?>" (or ">") of a processing
// instruction's whole text, as CInstruction::content holds it.
std::wstring InstructionContent(std::string_view instruction) {
  const std::size_t closing =
      instruction.size() >= 4 && instruction.substr(instruction.size() - 2) == "?>" ? 2 : 1;
  return fw::FromUtf8(std::string(instruction.substr(2, instruction.size() - 2 - closing)));
}

// One change of the source: the bytes [offset, offset + length) become
// replacement. Edits at the same offset keep the order of their rank.
struct Edit {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::string replacement;
  int rank = 0;
};

// Applies edits that do not overlap; false when two do. Where an edit would
// join the text on either side of it into markup or a character reference
// (removing the mark from "a<<?mark?>b>" would open a tag), an empty comment
// keeps the two apart.
bool ApplyEdits(const std::string& source, std::vector<Edit> edits, std::string* out) {
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.rank < b.rank;
  });
  std::string result;
  result.reserve(source.size() + 64 * edits.size());
  // Where in the source the end of result was copied from; npos when it
  // ends with a replacement. Only pieces that were not neighbours before
  // are checked.
  constexpr std::size_t kReplaced = std::string::npos;
  std::size_t tail = 0;
  const auto append = [&](std::string_view piece, std::size_t from) {
    if (piece.empty()) return;
    if ((from == kReplaced || from != tail) && HtmlWouldJoin(result, piece.front())) {
      result += "<!---->";
    }
    result += piece;
    tail = from == kReplaced ? kReplaced : from + piece.size();
  };
  std::size_t position = 0;
  for (const Edit& edit : edits) {
    if (edit.offset < position || edit.offset + edit.length > source.size()) return false;
    append(std::string_view(source).substr(position, edit.offset - position), position);
    append(edit.replacement, kReplaced);
    position = edit.offset + edit.length;
  }
  append(std::string_view(source).substr(position), position);
  *out = std::move(result);
  return true;
}

std::string LedgerMark(const std::set<std::wstring>& ids) {
  std::string mark = std::string("<?") + kLedgerKeyword;
  for (const std::wstring& id : ids) mark += " " + EncodeId(id);
  return mark + "?>";
}

// Where a new ledger goes: after a leading doctype (so the file still starts
// with it), else at the very start after a byte-order mark.
std::size_t NewLedgerOffset(const std::string& source) {
  std::size_t at = source.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const std::size_t start = at;
  while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at])) != 0) ++at;
  static const std::string kDoctype = "<!doctype";
  if (source.size() - at >= kDoctype.size()) {
    bool doctype = true;
    for (std::size_t i = 0; i < kDoctype.size() && doctype; ++i) {
      doctype = std::tolower(static_cast<unsigned char>(source[at + i])) == kDoctype[i];
    }
    if (doctype) {
      const std::size_t close = source.find('>', at);
      if (close != std::string::npos) return close + 1;
    }
  }
  return start;
}

// Edits that replace every ledger of the document with one listing ids.
std::vector<Edit> LedgerEdits(const CDocumentText& document, const std::set<std::wstring>& ids) {
  std::vector<Edit> edits;
  bool written = false;
  for (const CInstruction& instruction : document.Instructions()) {
    if (ParseMark(instruction.content).kind != MarkKind::kLedger) continue;
    edits.push_back(Edit{instruction.sourceOffset, instruction.sourceLength,
                         written ? std::string() : LedgerMark(ids), 0});
    written = true;
  }
  if (!written) edits.push_back(Edit{NewLedgerOffset(document.Source()), 0, LedgerMark(ids), -1});
  return edits;
}

// Edits that delete every mark of id.
std::vector<Edit> RemovalEdits(const CDocumentText& document, const std::wstring& id) {
  std::vector<Edit> edits;
  for (const CInstruction& instruction : document.Instructions()) {
    const Mark mark = ParseMark(instruction.content);
    if ((mark.kind == MarkKind::kStart || mark.kind == MarkKind::kEnd) && mark.ids[0] == id) {
      edits.push_back(Edit{instruction.sourceOffset, instruction.sourceLength, std::string(), 0});
    }
  }
  return edits;
}

std::string EscapeText(const std::wstring& text) {
  std::string escaped;
  for (char c : fw::ToUtf8(text)) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace

std::string EncodeId(const std::wstring& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char ch : fw::ToUtf8(id)) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      encoded.push_back(ch);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0xF]);
    }
  }
  return encoded;
}

bool DecodeId(const std::string& text, std::wstring* id) {
  if (text.empty()) return false;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return false;
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (IsUnreserved(c)) {
      bytes.push_back(static_cast<char>(c));
    } else {
      return false;
    }
  }
  *id = fw::FromUtf8(bytes);
  return true;
}

std::string StartMark(const std::wstring& id) {
  return std::string("<?") + kStartKeyword + " " + EncodeId(id) + "?>";
}

std::string EndMark(const std::wstring& id) {
  return std::string("<?") + kEndKeyword + " " + EncodeId(id) + "?>";
}

std::vector<Anchor> FindAnchors(const CDocumentText& document) {
  std::vector<Anchor> anchors;
  std::map<std::wstring, std::size_t> index;
  for (const CInstruction& instruction : document.Instructions()) {
    const Mark mark = ParseMark(instruction.content);
    if (mark.kind != MarkKind::kStart && mark.kind != MarkKind::kEnd) continue;
    const std::wstring& id = mark.ids[0];
    auto found = index.find(id);
    if (found == index.end()) {
      found = index.emplace(id, anchors.size()).first;
      anchors.push_back(Anchor{id});
    }
    Anchor& anchor = anchors[found->second];
    if (mark.kind == MarkKind::kStart && !anchor.hasStart) {
      anchor.hasStart = true;
      anchor.start = instruction.position;
      anchor.startOffset = instruction.sourceOffset;
      anchor.startLength = instruction.sourceLength;
    } else if (mark.kind == MarkKind::kEnd && !anchor.hasEnd) {
      anchor.hasEnd = true;
      anchor.end = instruction.position;
      anchor.endOffset = instruction.sourceOffset;
      anchor.endLength = instruction.sourceLength;
    }
  }
  for (Anchor& anchor : anchors) {
    if (!anchor.hasStart) anchor.start = anchor.end;
    if (!anchor.hasEnd) anchor.end = anchor.start;
    // An end mark moved before its start (by hand) leaves an empty range.
    if (anchor.end < anchor.start) anchor.end = anchor.start;
  }
  return anchors;
}

bool FindAnchor(const CDocumentText& document, const std::wstring& id, Anchor* out) {
  for (const Anchor& anchor : FindAnchors(document)) {
    if (anchor.id == id) {
      *out = anchor;
      return true;
    }
  }
  return false;
}

std::set<std::wstring> PlacedIds(const CDocumentText& document) {
  std::set<std::wstring> ids;
  for (const CInstruction& instruction : document.Instructions()) {
    const Mark mark = ParseMark(instruction.content);
    if (mark.kind == MarkKind::kLedger) ids.insert(mark.ids.begin(), mark.ids.end());
  }
  return ids;
}

bool InsertAnchors(const CDocumentText& document, const std::vector<Placement>& placements,
                   std::string* out, std::vector<std::wstring>* failed) {
  const std::size_t length = document.Text().size();
  std::vector<Edit> edits;
  std::vector<Placement> placed;
  std::set<std::wstring> ledger = PlacedIds(document);
  for (const Placement& placement : placements) {
    bool ok = placement.start <= placement.end && placement.end <= length;
    std::size_t startOffset = 0;
    std::size_t endOffset = 0;
    if (ok && placement.start == placement.end) {
      // An empty range (an insertion): both marks go together, before the
      // next character, or after the last one at the end of the text.
      ok = document.SourceOffsetOf(placement.start, BoundarySide::kStart, &startOffset) ||
           document.SourceOffsetOf(placement.start, BoundarySide::kEnd, &startOffset);
      endOffset = startOffset;
    } else if (ok) {
      ok = document.SourceOffsetOf(placement.start, BoundarySide::kStart, &startOffset) &&
           document.SourceOffsetOf(placement.end, BoundarySide::kEnd, &endOffset) &&
           startOffset <= endOffset;
    }
    if (!ok) {
      if (failed != nullptr) failed->push_back(placement.id);
      continue;
    }
    if (startOffset == endOffset && placement.start == placement.end) {
      edits.push_back(Edit{startOffset, 0, StartMark(placement.id) + EndMark(placement.id), 1});
    } else {
      // At one offset, marks that close a range go before marks that open one.
      edits.push_back(Edit{startOffset, 0, StartMark(placement.id), 2});
      edits.push_back(Edit{endOffset, 0, EndMark(placement.id), 0});
    }
    ledger.insert(placement.id);
    placed.push_back(placement);
  }
  std::vector<Edit> ledgerEdits = LedgerEdits(document, ledger);
  edits.insert(edits.end(), ledgerEdits.begin(), ledgerEdits.end());
  std::string result;
  if (!ApplyEdits(document.Source(), std::move(edits), &result)) return false;

  // The parser decides where markup ends up; make sure it agrees.
  CDocumentText check;
  if (!check.Load(result) || check.Text() != document.Text()) return false;
  for (const Placement& placement : placed) {
    Anchor anchor;
    if (!FindAnchor(check, placement.id, &anchor) || !anchor.hasStart || !anchor.hasEnd ||
        anchor.start != placement.start || anchor.end != placement.end) {
      return false;
    }
  }
  *out = std::move(result);
  return true;
}

bool RemoveAnchor(const CDocumentText& document, const std::wstring& id, std::string* out) {
  std::size_t removed = 0;
  std::string result;
  const bool done = HtmlRemoveInstructions(
      document.Source(), &result, &removed, [&id](std::string_view instruction) {
        const Mark mark = ParseMark(InstructionContent(instruction));
        return (mark.kind == MarkKind::kStart || mark.kind == MarkKind::kEnd) && mark.ids[0] == id;
      });
  if (!done || removed == 0) return false;
  *out = std::move(result);
  return true;
}

std::string CleanCopy(const CDocumentText& document) {
  std::string result;
  if (!HtmlRemoveInstructions(
          document.Source(), &result, nullptr, [](std::string_view instruction) {
            return ParseMark(InstructionContent(instruction)).kind != MarkKind::kNone;
          })) {
    return document.Source();
  }
  return result;
}

ApplyResult ApplySuggestion(const CDocumentText& document, const std::wstring& id,
                            const std::string& type, const std::wstring& text, std::string* out) {
  Anchor anchor;
  if (!FindAnchor(document, id, &anchor)) return ApplyResult::kNoAnchor;
  const std::string& source = document.Source();
  const bool insert = type == "insert";
  const bool remove = type == "remove";
  const bool replace = type == "replace";
  if (!insert && !remove && !replace) {
    return RemoveAnchor(document, id, out) ? ApplyResult::kNothingToApply : ApplyResult::kNoAnchor;
  }
  if (insert && !anchor.hasStart && !anchor.hasEnd) return ApplyResult::kNoAnchor;
  if (!insert && (!anchor.hasStart || !anchor.hasEnd)) return ApplyResult::kNoAnchor;

  std::vector<Edit> edits = RemovalEdits(document, id);
  if (insert) {
    const std::size_t at =
        anchor.hasStart ? anchor.startOffset + anchor.startLength : anchor.endOffset;
    // Before the removal of an end mark that follows at once (rank 0).
    edits.push_back(Edit{at, 0, EscapeText(text), -1});
  } else {
    const std::size_t begin = anchor.startOffset + anchor.startLength;
    if (anchor.endOffset < begin) return ApplyResult::kNoAnchor;
    const std::string between = source.substr(begin, anchor.endOffset - begin);
    // Markup inside (tags, other anchors) cannot be replaced as plain text.
    if (between.find('<') != std::string::npos) return ApplyResult::kSpansMarkup;
    edits.push_back(Edit{begin, between.size(), replace ? EscapeText(text) : std::string(), -1});
  }
  if (!ApplyEdits(source, std::move(edits), out)) return ApplyResult::kSpansMarkup;
  return ApplyResult::kApplied;
}

void LineAndColumn(const std::string& source, std::size_t offset, std::size_t* line,
                   std::size_t* column) {
  *line = 1;
  *column = 1;
  const std::size_t end = std::min(offset, source.size());
  for (std::size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    if (c == '\n') {
      ++*line;
      *column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++*column;  // one per character, not per UTF-8 byte
    }
  }
}

}  // namespace anchors
}  // namespace vzhost
