// Document operations of the host library on HTML files: element ids for
// review, removal of processing instructions, and annotation positions
// ("bookmarks", defined in docs/bookmarks.md) with the text content they
// point into. The editor, the review service and the component share these,
// so that a position means the same everywhere.
#ifndef VZ_PLATFORM_UTILITY_ZUREDID_H_
#define VZ_PLATFORM_UTILITY_ZUREDID_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/utility/editor_annotation.h"
#include "platform/utility/html_reader.h"

namespace ZUREDID {

// ---- File operations ----------------------------------------------------------

// Gives every element inside the document's body that has no id attribute a
// new id ("vz-" and twelve hex digits, unique within the file), written as
// ` id="..."` right after the tag name of its start tag; no other byte of the
// file changes. Elements the parser made up (an implied tbody, copies made by
// error recovery) have no start tag in the file and get none. An element
// that carries an id attribute, even an empty one, keeps it. The ids never
// change how the document reads (its elements, attributes and text): where
// more than three equal formatting elements (b, i, a, font, ...: same tag,
// same attributes) stand open at once, the parser re-opens only the last
// three, and ids would make them all unequal; then no formatting element of
// a kind that stands four times or more without an id gets one. The file is
// replaced atomically and only when something was added, so a second run
// leaves it untouched. False when the file cannot be read, parsed (see
// CHtmlPack::Parse) or written, or the ids cannot be added without changing
// how it reads; the file is then unchanged.
bool AddIDsToHTMLElements(const std::wstring& path);

// Removes every processing instruction from the file and nothing else. A
// processing instruction is a "<?" that the HTML parser reads as markup (so
// not one inside a comment, a script, a style, a title, a textarea, an
// attribute value or CDATA), up to the first ">" after it, where the parser
// ends it; what follows that ">" is text and stays. A "<?" left open at the
// end of the file is not removed. The text content of the file stays as it
// was (see HtmlRemoveInstructions: where a removal would join its neighbours
// into markup, an empty comment takes the instruction's place). The file is
// replaced atomically, and only when something was removed. False when the
// file cannot be read, parsed or written.
bool DeleteAllPIComments(const std::wstring& path);

// Re-expresses each annotation's start and end (data and offset) as
// bookmarks in the text content of `uploadedFile`, finding its text from the
// quote and context in its editor texts (see EditorTexts below) with
// approximate matching (LocateAnchor): an annotation survives text inserted
// or removed near it, words changed inside it, its paragraph split, merged
// or moved, and markup added around it. Only the four position fields
// change.
//
// `text`, when not empty, is the HTML source of the document that the
// positions were reported against (the editor's copy, anchors and all); an
// annotation whose editor texts are both empty takes its quote and context
// from there. `flag` true says the reported positions already describe the
// uploaded file; an annotation whose reported range there still holds its
// quote stays where it is. Either way the reported position breaks ties
// between equally good places.
//
// Returns the indexes (into `annotations`, ascending) of the annotations
// that were not re-anchored: their text is gone, or they carry neither a
// quote nor a position that is valid in the uploaded file. Those keep their
// old position unchanged. When the uploaded file cannot be read or parsed,
// every index is returned and nothing changes.
std::vector<std::size_t> UpdateReviewLocation(const std::wstring& uploadedFile,
                                              std::vector<rs::Annotation>& annotations,
                                              const std::wstring& text, bool flag);

// ---- Text content and bookmarks ----------------------------------------------

// A position in a document: the path of child indexes from the document
// element to a text run (or an element), and a character offset in it.
struct Bookmark {
  std::vector<std::int32_t> data;
  std::int32_t offset = 0;
};

// Which of two equal places a position at a boundary maps to: a start maps
// to the run whose first character follows it, an end to the run whose last
// character precedes it.
enum class BoundarySide { kStart, kEnd };

// One text node of the file inside a run.
struct CTextPiece {
  std::size_t position = 0;      // of its first character in the text content
  std::size_t length = 0;        // characters in the text content
  std::size_t sourceOffset = 0;  // bytes in the file
  std::size_t sourceLength = 0;
  // Markup written into this text would not be read as markup, or not where
  // the text stands: CDATA, the content of textarea, xmp, iframe, noembed,
  // noframes or plaintext, and text the parser moved out of a table.
  bool raw = false;
};

// A maximal stretch of text between two elements (comments and processing
// instructions do not break it): one child in a bookmark's path.
struct CTextRun {
  std::vector<std::int32_t> path;
  std::wstring text;         // the run's decoded text
  std::size_t position = 0;  // in the text content
  bool rendered = true;      // false inside head, script, style or template
  std::vector<CTextPiece> pieces;
  // Characters the run adds to the text content (0 when not rendered).
  std::size_t length() const { return rendered ? text.size() : 0; }
};

// A processing instruction of the file and where it stands in the text.
struct CInstruction {
  std::wstring content;          // between "<?" and its closing "?>" (or ">")
  std::size_t position = 0;      // text position it stands at
  std::size_t sourceOffset = 0;  // the whole construct in the file, bytes
  std::size_t sourceLength = 0;
};

// The text content of one HTML document (all rendered runs in document
// order) with its map to bookmarks and to the file.
class CDocumentText {
 public:
  // Parses the HTML text; false when it cannot be parsed (CHtmlPack::Parse)
  // or nests elements deeper than 4096 levels (every run keeps its path).
  bool Load(std::string html);
  // Reads and parses a file (either path separator).
  bool LoadFile(const std::wstring& path);

  const std::wstring& Text() const { return text_; }
  const std::vector<CTextRun>& Runs() const { return runs_; }
  const std::vector<CInstruction>& Instructions() const { return instructions_; }
  const std::string& Source() const { return pack_.Source(); }

  // The bookmark of a text position (0 to Text().size()); false beyond the
  // end. A document without text has the single position 0, bookmark ([], 0).
  bool BookmarkAt(std::size_t position, BoundarySide side, Bookmark* out) const;
  // The text position of a bookmark; false when the path leads nowhere or the
  // offset lies outside the node's text.
  bool PositionOf(const std::vector<std::int32_t>& data, std::int32_t offset,
                  std::size_t* position) const;
  bool PositionOf(const Bookmark& bookmark, std::size_t* position) const {
    return PositionOf(bookmark.data, bookmark.offset, position);
  }
  // The byte offset in the file where a text position stands, for inserting
  // markup there: before the character that follows it (kStart) or after the
  // one that precedes it (kEnd). Markup inserted there stands at that text
  // position. False where that cannot be promised: in raw text (see
  // CTextPiece::raw), where a character reference cannot be followed, and in
  // a document without text.
  bool SourceOffsetOf(std::size_t position, BoundarySide side, std::size_t* offset) const;

 private:
  struct Node {
    int run = -1;  // index into runs_, or -1 for an element
    std::vector<int> children;
    std::size_t position = 0;
    std::size_t length = 0;
  };
  void Clear();
  bool Build(std::string html);
  int RunAt(std::size_t position, BoundarySide side) const;

  CHtmlPack pack_;
  std::wstring text_;
  std::vector<CTextRun> runs_;
  std::vector<int> rendered_runs_;  // indexes of runs with characters, in order
  std::vector<CInstruction> instructions_;
  std::vector<Node> nodes_;  // nodes_[0] is the document element
};

// ---- Quote and context ---------------------------------------------------------

// How an annotation's text is recorded in the editor texts:
// editorText1 is the quote, the text content between start and end;
// editorText2 is the prefix (up to kContextLength characters before the
// start), kContextSeparator, then the suffix (up to kContextLength characters
// after the end). editorText2 without a separator is all prefix.
constexpr std::size_t kContextLength = 32;
constexpr wchar_t kContextSeparator = L'\x1F';

struct AnchorTexts {
  std::wstring quote;
  std::wstring prefix;
  std::wstring suffix;
  bool empty() const { return quote.empty() && prefix.empty() && suffix.empty(); }
};

// Quote and context of the range [start, end) of a text (clamped to it). A
// separator character inside the prefix becomes U+FFFD.
AnchorTexts AnchorTextsAt(const std::wstring& text, std::size_t start, std::size_t end);
AnchorTexts ReadEditorTexts(const rs::Annotation& annotation);
void WriteEditorTexts(const AnchorTexts& texts, rs::Annotation* annotation);

// Finds where an anchor's text stands in `text` (the rules are in
// docs/bookmarks.md): exactly with its context first, then by approximate
// alignment of prefix, quote and suffix, taking a place only where the
// quote's text mostly survives with some of its context, or both contexts
// survive around a rewritten quote; never starting or ending inside a word
// the quote did not cut. `hint` (the old start, or npos for none) settles
// which of several places when the anchor's text is still there, and
// otherwise only breaks ties. On success [*start, *end) is the quote's new
// range. For many anchors in one text, CAnchorFinder (anchor_match.h) keeps
// its index between calls.
bool LocateAnchor(const std::wstring& text, const AnchorTexts& anchor, std::size_t hint,
                  std::size_t* start, std::size_t* end);

}  // namespace ZUREDID

#endif  // VZ_PLATFORM_UTILITY_ZUREDID_H_
