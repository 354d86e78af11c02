// The host library's HTML reader: CHtmlFileEx reads a document from disk and
// CHtmlPack parses it with an HTML5 parser (gumbo) into a list of tokens in
// document order, each with its kind, flags, tag code, tag name, attributes
// and place in the file. The parsed tree stays available for the document
// operations that edit a file in place (ZUREDID).
#ifndef VZ_PLATFORM_UTILITY_HTML_READER_H_
#define VZ_PLATFORM_UTILITY_HTML_READER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalOutput;
struct GumboInternalNode;
class HtmlParseMemory;

// Token kinds.
constexpr int kHtmlTokenText = 1;     // character data (text, whitespace, CDATA)
constexpr int kHtmlTokenTag = 2;      // a start or end tag
constexpr int kHtmlTokenComment = 3;  // a comment, or a processing instruction
constexpr int kHtmlTokenDoctype = 4;  // the document type declaration

// Token flags (a bit set).
constexpr int kHtmlFlagEndTag = 0x01;       // the end of an element
constexpr int kHtmlFlagImplied = 0x02;      // made by the parser, not written in the file
constexpr int kHtmlFlagSelfClosing = 0x04;  // a start tag written "<x ... />"
constexpr int kHtmlFlagInstruction = 0x08;  // a comment token written "<?...>"
// A tag token that is not a start tag standing in the file: every end tag and
// every tag the parser made up (implied elements such as tbody, elements
// re-opened or cloned by the error recovery). Whoever looks for what a file
// references or where to edit it skips these.
constexpr int kHtmlFlagSkip = 0x10;
constexpr int kHtmlFlagForeign = 0x20;  // an element of SVG or MathML

// Whether a node of the parser's tree is an element whose start tag stands
// in the file as its own: the tags that do not carry kHtmlFlagSkip.
bool HtmlElementHasOwnStartTag(const GumboInternalNode* node);

// How many bytes at the front of the parser's record of an element's start
// tag (its original_tag) belong to no tag: an empty end tag "</>" written
// right before the start tag, which the parser ignores but keeps at the front
// of the next tag's text, as often as it stands there. 0 for other nodes.
std::size_t HtmlStartTagLead(const GumboInternalNode* node);

// Flags of CHtmlPack::Parse: which tokens the list holds. The tree is always
// built; 0 keeps no tokens.
constexpr int kHtmlParseTags = 0x1;      // start and end tags
constexpr int kHtmlParseText = 0x2;      // character data
constexpr int kHtmlParseComments = 0x4;  // comments, processing instructions, doctype
constexpr int kHtmlParseAll = kHtmlParseTags | kHtmlParseText | kHtmlParseComments;

// Tag codes: the elements the reader knows are numbered in the alphabetical
// order of their names, from kHtmlTagFirst on, so that img is 131600. Any
// other element name has kHtmlTagUnknown; tokens that are not tags have 0.
inline constexpr std::string_view kHtmlTagNames[] = {
    "a",          "abbr",     "acronym",  "address",    "applet",   "area",     "article",
    "aside",      "audio",    "b",        "base",       "basefont", "bdi",      "bdo",
    "bgsound",    "big",      "blink",    "blockquote", "body",     "br",       "button",
    "canvas",     "caption",  "center",   "cite",       "code",     "col",      "colgroup",
    "data",       "datalist", "dd",       "del",        "details",  "dfn",      "dialog",
    "dir",        "div",      "dl",       "dt",         "em",       "embed",    "fieldset",
    "figcaption", "figure",   "font",     "footer",     "form",     "frame",    "frameset",
    "h1",         "h2",       "h3",       "h4",         "h5",       "h6",       "head",
    "header",     "hgroup",   "hr",       "html",       "i",        "iframe",   "image",
    "img",        "input",    "ins",      "isindex",    "kbd",      "keygen",   "label",
    "legend",     "li",       "link",     "listing",    "main",     "map",      "mark",
    "marquee",    "math",     "menu",     "menuitem",   "meta",     "meter",    "multicol",
    "nav",        "nextid",   "nobr",     "noembed",    "noframes", "noscript", "object",
    "ol",         "optgroup", "option",   "output",     "p",        "param",    "picture",
    "plaintext",  "pre",      "progress", "q",          "rb",       "rp",       "rt",
    "rtc",        "ruby",     "s",        "samp",       "script",   "search",   "section",
    "select",     "slot",     "small",    "source",     "spacer",   "span",     "strike",
    "strong",     "style",    "sub",      "summary",    "sup",      "svg",      "table",
    "tbody",      "td",       "template", "textarea",   "tfoot",    "th",       "thead",
    "time",       "title",    "tr",       "track",      "tt",       "u",        "ul",
    "var",        "video",    "wbr",      "xmp"};
// The place of a lower-case name in kHtmlTagNames, or -1.
constexpr int HtmlTagIndex(std::string_view lower_name) {
  for (std::size_t i = 0; i < sizeof(kHtmlTagNames) / sizeof(kHtmlTagNames[0]); ++i) {
    if (kHtmlTagNames[i] == lower_name) return static_cast<int>(i);
  }
  return -1;
}
constexpr int kHtmlTagFirst = 131600 - HtmlTagIndex("img");
constexpr int kHtmlTagUnknown = kHtmlTagFirst - 1;

// The tag code of a lower-case element name.
constexpr int HtmlTagCode(std::string_view lower_name) {
  const int index = HtmlTagIndex(lower_name);
  return index < 0 ? kHtmlTagUnknown : kHtmlTagFirst + index;
}

constexpr int kHtmlTagImg = HtmlTagCode("img");
constexpr int kHtmlTagLink = HtmlTagCode("link");
constexpr int kHtmlTagA = HtmlTagCode("a");
constexpr int kHtmlTagScript = HtmlTagCode("script");
constexpr int kHtmlTagStyle = HtmlTagCode("style");
constexpr int kHtmlTagBody = HtmlTagCode("body");
constexpr int kHtmlTagHead = HtmlTagCode("head");
constexpr int kHtmlTagHtml = HtmlTagCode("html");
static_assert(kHtmlTagImg == 131600, "img keeps the tag code the component relies on");

// One attribute of a start tag.
struct CHtmlAttribute {
  std::wstring name;   // lower case, as the parser normalises it
  std::wstring value;  // character references decoded
  // Byte offsets in the file: where the name starts, where the value's text
  // starts (after an opening quote) and how many bytes it takes (0 when the
  // attribute has no value).
  std::size_t nameOffset = 0;
  std::size_t valueOffset = 0;
  std::size_t valueLength = 0;
};

// One token of a parsed document.
struct CHtmlToken {
  int kind = 0;                            // kHtmlToken*
  int flags = 0;                           // kHtmlFlag*
  int tagCode = 0;                         // tags only; 0 for the other kinds
  std::wstring tagName;                    // tags: lower case
  std::vector<CHtmlAttribute> attributes;  // start tags, in file order
  // Text tokens: the decoded text; comments: the text between the
  // delimiters; doctype: the name.
  std::wstring text;
  // Where the token's text stands in the file, in bytes. A token the parser
  // made up has length 0 at the place where it was made.
  std::size_t sourceOffset = 0;
  std::size_t sourceLength = 0;
  unsigned line = 0;    // 1-based
  unsigned column = 0;  // 1-based
  int depth = 0;        // nesting: children of the document element have depth 1

  bool IsTag() const { return kind == kHtmlTokenTag; }
  // A start tag that stands in the file (not skipped).
  bool IsStartTag() const { return kind == kHtmlTokenTag && (flags & kHtmlFlagSkip) == 0; }
  // The attribute with that name (ASCII letter case ignored), or null.
  const CHtmlAttribute* FindAttribute(std::wstring_view name) const;
  // Its value, or an empty text when the token has no such attribute.
  std::wstring GetAttribute(std::wstring_view name) const;
  bool HasAttribute(std::wstring_view name) const { return FindAttribute(name) != nullptr; }
};

// A document read whole from disk. Paths meet the system through
// ZUZodev::ToOsPath (paths.h), as every file function here does.
class CHtmlFileEx {
 public:
  // Larger files are refused: the reader holds the file and its tree in memory.
  static constexpr std::size_t kMaxFileSize = 64u * 1024u * 1024u;

  CHtmlFileEx() = default;
  // Opens at once; see IsOpen.
  explicit CHtmlFileEx(const std::wstring& path);

  // Reads the file; false (and closed) when it is missing, not a regular
  // file, unreadable or larger than kMaxFileSize.
  bool Open(const std::wstring& path);
  void Close();
  bool IsOpen() const { return open_; }
  const std::wstring& GetFilePath() const { return path_; }
  const std::string& Content() const { return content_; }

  // Reads a whole regular file of at most kMaxFileSize bytes.
  static bool ReadFile(const std::wstring& path, std::string* content);
  // Replaces the file's content atomically: a temporary file in the same
  // folder is written, flushed to disk and renamed over the file, keeping its
  // permission bits. A symbolic link is followed, so the link stays a link.
  // On failure the file is unchanged and no temporary file remains.
  static bool WriteFileAtomically(const std::wstring& path, const std::string& content);

 private:
  std::wstring path_;
  std::string content_;
  bool open_ = false;
};

// A parsed document: the token list and the parser's tree. Source offsets are
// byte offsets in the text given (a UTF-8 byte-order mark is kept in the text
// and skipped by the parser).
class CHtmlPack {
 public:
  CHtmlPack();
  explicit CHtmlPack(std::string source);
  // The content of an open file; a closed one leaves nothing to parse.
  explicit CHtmlPack(const CHtmlFileEx& file);
  ~CHtmlPack();
  CHtmlPack(const CHtmlPack&) = delete;
  CHtmlPack& operator=(const CHtmlPack&) = delete;
  CHtmlPack(CHtmlPack&&) noexcept;
  CHtmlPack& operator=(CHtmlPack&&) noexcept;

  // Replaces the text (and drops an earlier parse).
  void SetSource(std::string source);

  // Parses the text; `flags` (kHtmlParse*) choose which tokens the list
  // keeps. False when there is no text to parse (a closed file), when the
  // text is UTF-16 or UTF-32 (a byte-order mark says so: offsets into it
  // would be meaningless for a UTF-8 parser), when it is larger than
  // CHtmlFileEx::kMaxFileSize, when the parser gives no tree, or when the
  // parser library would stop the process on the text (a CDATA section where
  // its assertions do not expect one).
  bool Parse(int flags = kHtmlParseAll);
  bool IsParsed() const { return output_ != nullptr; }

  // Tokens in the document order of the parsed tree: a start tag, the
  // element's content, its end tag. Content the parser moved (text out of a
  // table, for one) stands where the parser put it.
  const std::vector<CHtmlToken>& Tokens() const { return tokens_; }
  std::size_t GetCount() const { return tokens_.size(); }
  std::vector<CHtmlToken>::const_iterator begin() const { return tokens_.begin(); }
  std::vector<CHtmlToken>::const_iterator end() const { return tokens_.end(); }

  const std::string& Source() const;
  // Bytes before the parser's input: 3 for a UTF-8 byte-order mark, else 0.
  std::size_t InputOffset() const;
  // The parser's tree (null before a successful Parse); its text pieces
  // point into Source().
  const GumboInternalOutput* Tree() const { return output_; }

 private:
  void Release();

  std::unique_ptr<std::string> source_;  // null: nothing to parse
  // Every block the parser allocated for output_; it frees what the parser's
  // own release leaves behind.
  std::unique_ptr<HtmlParseMemory> memory_;
  GumboInternalOutput* output_ = nullptr;
  std::vector<CHtmlToken> tokens_;
};

// Processing instructions, as the parser reads them: a "<?" in character
// data up to the first ">" after it (so "<? a > b ?>" is the instruction
// "<? a >" followed by the text " b ?>"). One left open at the end of the
// text (no ">") is not counted.
//
// Writes into *out the source without its processing instructions, each
// removed with exactly that extent, and nothing else changed. Where removing
// one would join the characters around it into something the parser reads
// differently (a "<" followed by a tag name, "&am" and "p;" into "&amp;", CR
// and LF into one line end) an empty comment "<!---->" stands in its place
// instead; like the instruction, a comment adds no text. The result is
// parsed again and must hold the same elements, attributes and text in the
// same order as the source; where it does not (a comment can decide where
// the parser puts white space around a table), every instruction is replaced
// by an empty comment. `which`, when given, chooses the instructions to
// remove from their whole text ("<?...>"); the others stay. *removed (when
// given) counts the instructions removed. False, *out untouched, when the
// source cannot be parsed (CHtmlPack::Parse) or the result cannot be made
// to read the same.
bool HtmlRemoveInstructions(const std::string& source, std::string* out,
                            std::size_t* removed = nullptr,
                            const std::function<bool(std::string_view)>& which = nullptr);

// Which attributes (name, value) of the elements HtmlTreeSignature leaves out.
using HtmlAttributeFilter = std::function<bool(std::string_view name, std::string_view value)>;

// What a parsed document reads as, without its comments: the doctype and
// quirks mode, then every element (namespace, name, attributes) and the text,
// in document order. Two documents of equal signatures have the same text
// content and the same bookmarks. `skip`, when given, leaves out the
// attributes it accepts.
std::string HtmlTreeSignature(const GumboInternalOutput* tree,
                              const HtmlAttributeFilter& skip = nullptr);

// Whether character data that ends with `before` and goes on with `next`
// reads otherwise than the two apart: a "<" that would open a tag, comment
// or instruction, a character reference ("&", "&#", "&am"...) that would take
// in more characters, CR LF that would become one line end, or bytes that
// would become one UTF-8 character or, at the start, a byte-order mark
// ("\xFF" and "\xFE" read as UTF-16). Whoever cuts
// markup out of text puts an empty comment "<!---->" between such neighbours.
bool HtmlWouldJoin(std::string_view before, char next);

#endif  // VZ_PLATFORM_UTILITY_HTML_READER_H_
