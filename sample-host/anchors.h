// Anchors: how the sample host's editor keeps each annotation in the HTML
// document itself. An annotation's range is marked by two processing
// instructions,
//
//     <?vz-annotation-start an-7?>annotated text<?vz-annotation-end an-7?>
//
// and the document lists every annotation the editor ever placed in it in
// one more instruction, the ledger (<?vz-annotations an-3 an-7?>), so that an
// anchor the author deleted is not placed again by the next refresh.
//
// Processing instructions do not count in bookmarks (docs/bookmarks.md), so
// positions in an anchored document equal those in its clean copy. Ids are
// percent-encoded in the marks: a mark never holds '>', '?' or white space
// of its own, and the HTML parser always ends it at its "?>".
//
// Everything here works on HTML source text (UTF-8) and its parse
// (ZUREDID::CDocumentText); reading and writing files is the editor's job.
#ifndef VZ_SAMPLE_HOST_ANCHORS_H_
#define VZ_SAMPLE_HOST_ANCHORS_H_

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "platform/utility/zuredid.h"

namespace vzhost {
namespace anchors {

inline constexpr char kStartKeyword[] = "vz-annotation-start";
inline constexpr char kEndKeyword[] = "vz-annotation-end";
inline constexpr char kLedgerKeyword[] = "vz-annotations";

// Percent-encodes every byte of the id's UTF-8 form except A-Z a-z 0-9 - . _ ~
std::string EncodeId(const std::wstring& id);
// The reverse; false for a malformed escape or an empty text.
bool DecodeId(const std::string& text, std::wstring* id);

std::string StartMark(const std::wstring& id);
std::string EndMark(const std::wstring& id);

// One annotation's anchor as it stands in a document. An anchor whose one
// mark was deleted keeps the other; its range is then empty, at that mark.
struct Anchor {
  std::wstring id;
  bool hasStart = false;
  bool hasEnd = false;
  std::size_t start = 0;  // text positions
  std::size_t end = 0;
  // Bytes of each mark in the source (when present).
  std::size_t startOffset = 0;
  std::size_t startLength = 0;
  std::size_t endOffset = 0;
  std::size_t endLength = 0;
};

// The document's anchors, in the order of their first mark. A repeated mark
// of the same id counts once (its first occurrence).
std::vector<Anchor> FindAnchors(const ZUREDID::CDocumentText& document);
// The anchor of that id, or false.
bool FindAnchor(const ZUREDID::CDocumentText& document, const std::wstring& id, Anchor* out);
// The ids the ledger lists (empty without a ledger).
std::set<std::wstring> PlacedIds(const ZUREDID::CDocumentText& document);

// Where to place one annotation: a range of the document's text content.
struct Placement {
  std::wstring id;
  std::size_t start = 0;
  std::size_t end = 0;
};

// Writes into *out the document's source with a start and an end mark for
// each placement and every placed id in the ledger. A placement that cannot
// be marked (a range beyond the text, or one that starts or ends where markup
// cannot be written, such as inside a textarea) is left out and named in
// *failed. The result is checked by parsing it again: its text content must
// be unchanged and every new anchor must stand at its range; false (and
// *out untouched) when that check fails.
bool InsertAnchors(const ZUREDID::CDocumentText& document, const std::vector<Placement>& placements,
                   std::string* out, std::vector<std::wstring>* failed);

// The source without the marks of that id (the ledger keeps it); false when
// the document holds no mark of it. The text content stays as it was: where
// removing a mark would join the text around it into markup, an empty
// comment takes its place (see HtmlRemoveInstructions).
bool RemoveAnchor(const ZUREDID::CDocumentText& document, const std::wstring& id, std::string* out);

// The source without any mark and without the ledger: what the document is
// without its anchors, with the same text content (as RemoveAnchor keeps it).
std::string CleanCopy(const ZUREDID::CDocumentText& document);

enum class ApplyResult {
  kApplied,         // the suggestion is in the text and the anchor is gone
  kNothingToApply,  // a comment (or an unknown kind): only the anchor is gone
  kSpansMarkup,     // the range holds markup: nothing changed
  kNoAnchor,        // no usable anchor of that id: nothing changed
};

// Accepts a suggestion: "insert" puts text at the anchor's start, "remove"
// deletes the anchored text, "replace" puts text in its place; the marks are
// removed. The inserted text is written with &, < and > escaped.
ApplyResult ApplySuggestion(const ZUREDID::CDocumentText& document, const std::wstring& id,
                            const std::string& type, const std::wstring& text, std::string* out);

// 1-based line and column (in characters) of a byte offset of the source.
void LineAndColumn(const std::string& source, std::size_t offset, std::size_t* line,
                   std::size_t* column);

}  // namespace anchors
}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_ANCHORS_H_
