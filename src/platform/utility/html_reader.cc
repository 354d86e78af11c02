#include "platform/utility/html_reader.h"

#include <fcntl.h>
#include <gumbo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/framework/child_run.h"
#include "platform/framework/file_system.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/paths.h"

namespace {

bool EqualsNoCaseAscii(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i];
    wchar_t y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  return true;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool IsVoidElement(const std::string& name) {
  static constexpr std::string_view kVoid[] = {
      "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr", "image",
      "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
  for (std::string_view v : kVoid) {
    if (v == name) return true;
  }
  return false;
}

// The parser's record of an element's start tag, without the "</>" it may
// hold at the front (see HtmlStartTagLead).
GumboStringPiece OwnStartTag(const GumboElement& element) {
  GumboStringPiece piece = element.original_tag;
  while (piece.length > 3 && piece.data[0] == '<' && piece.data[1] == '/' && piece.data[2] == '>') {
    piece.data += 3;
    piece.length -= 3;
  }
  return piece;
}

// The element's tag name as written (lower case), or the parser's name for
// it when it was made up.
std::string ElementName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  if (element.original_tag.length == 0) return std::string();
  GumboStringPiece piece = OwnStartTag(element);
  gumbo_tag_from_original_text(&piece);
  return LowerAscii(std::string(piece.data, piece.length));
}

}  // namespace

std::size_t HtmlStartTagLead(const GumboNode* node) {
  if (node == nullptr || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)) {
    return 0;
  }
  const GumboElement& element = node->v.element;
  return element.original_tag.length - OwnStartTag(element).length;
}

// Not made up by the parser, not a copy the error recovery made of another
// element, not an end tag the parser turned into an element ("</p>", "</br>").
bool HtmlElementHasOwnStartTag(const GumboNode* node) {
  if (node == nullptr || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)) {
    return false;
  }
  const GumboElement& element = node->v.element;
  constexpr unsigned kMadeUp =
      GUMBO_INSERTION_BY_PARSER | GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
      GUMBO_INSERTION_ADOPTION_AGENCY_CLONED | GUMBO_INSERTION_CONVERTED_FROM_END_TAG |
      GUMBO_INSERTION_FROM_ISINDEX;
  if ((node->parse_flags & kMadeUp) != 0) return false;
  const GumboStringPiece tag = OwnStartTag(element);
  if (tag.length < 2) return false;
  const char first = tag.data[0];
  const char second = tag.data[1];
  return first == '<' && ((second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z'));
}

namespace {

class TokenBuilder {
 public:
  TokenBuilder(const std::string& source, std::size_t input_offset, int flags,
               std::vector<CHtmlToken>* tokens)
      : source_(source), input_offset_(input_offset), flags_(flags), tokens_(tokens) {}

  void Build(const GumboOutput* output) {
    const GumboDocument& document = output->document->v.document;
    if (document.has_doctype && (flags_ & kHtmlParseComments) != 0) AddDoctype(document);
    // Depth-first walk with an explicit stack: documents may nest deeper than
    // the call stack would allow.
    struct Frame {
      const GumboNode* node;
      std::size_t next;
      int depth;
    };
    std::vector<Frame> stack;
    stack.push_back({output->document, 0, -1});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const GumboVector& children = frame.node->type == GUMBO_NODE_DOCUMENT
                                        ? frame.node->v.document.children
                                        : frame.node->v.element.children;
      if (frame.next >= children.length) {
        if (frame.node->type != GUMBO_NODE_DOCUMENT) AddEndTag(frame.node, frame.depth);
        stack.pop_back();
        continue;
      }
      const GumboNode* child = static_cast<const GumboNode*>(children.data[frame.next++]);
      const int depth = frame.depth + 1;
      switch (child->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
          AddStartTag(child, depth);
          stack.push_back({child, 0, depth});
          break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          if ((flags_ & kHtmlParseText) != 0) AddText(child, kHtmlTokenText, depth);
          break;
        case GUMBO_NODE_COMMENT:
          if ((flags_ & kHtmlParseComments) != 0) AddText(child, kHtmlTokenComment, depth);
          break;
        case GUMBO_NODE_DOCUMENT:
          break;
      }
    }
  }

 private:
  std::size_t OffsetOf(const char* data) const {
    return static_cast<std::size_t>(data - source_.data());
  }

  // Whether a piece of the parser's output lies inside the source. Not every
  // one does: the parser makes up the attributes of an element it creates
  // (the input of "<isindex>"), and it gives an unquoted attribute value
  // with a character reference before CR LF a length that runs backwards.
  bool Inside(const GumboStringPiece& piece) const {
    const char* begin = source_.data();
    const char* end = begin + source_.size();
    const std::less<const char*> before;
    if (piece.data == nullptr || before(piece.data, begin) || before(end, piece.data)) {
      return false;
    }
    return piece.length <= static_cast<std::size_t>(end - piece.data);
  }

  void SetPosition(const GumboSourcePosition& pos, CHtmlToken* token) const {
    token->line = pos.line;
    token->column = pos.column;
  }

  void AddDoctype(const GumboDocument& document) {
    CHtmlToken token;
    token.kind = kHtmlTokenDoctype;
    token.text = fw::FromUtf8(document.name != nullptr ? document.name : "");
    // The parser keeps no place for the doctype; it is the first "<!doctype"
    // of the file.
    const std::string lower =
        LowerAscii(source_.substr(0, std::min<std::size_t>(source_.size(), 4096)));
    const std::size_t at = lower.find("<!doctype");
    if (at != std::string::npos) {
      token.sourceOffset = at;
      const std::size_t close = source_.find('>', at);
      token.sourceLength = (close == std::string::npos ? source_.size() : close + 1) - at;
    }
    tokens_->push_back(std::move(token));
  }

  void AddStartTag(const GumboNode* node, int depth) {
    if ((flags_ & kHtmlParseTags) == 0) return;
    const GumboElement& element = node->v.element;
    CHtmlToken token;
    token.kind = kHtmlTokenTag;
    token.depth = depth;
    const std::string name = ElementName(element);
    token.tagName = fw::FromUtf8(name);
    token.tagCode = HtmlTagCode(name);
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML) token.flags |= kHtmlFlagForeign;
    if (!HtmlElementHasOwnStartTag(node)) token.flags |= kHtmlFlagImplied | kHtmlFlagSkip;
    if (element.original_tag.length > 0 && Inside(element.original_tag)) {
      const std::size_t lead = HtmlStartTagLead(node);
      token.sourceOffset = OffsetOf(element.original_tag.data) + lead;
      token.sourceLength =
          (token.flags & kHtmlFlagImplied) ? 0 : element.original_tag.length - lead;
      const std::size_t n = element.original_tag.length;
      if (n >= 2 && element.original_tag.data[n - 2] == '/' &&
          element.original_tag.data[n - 1] == '>') {
        token.flags |= kHtmlFlagSelfClosing;
      }
    } else {
      token.sourceOffset = input_offset_ + element.start_pos.offset;
    }
    SetPosition(element.start_pos, &token);
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const GumboAttribute* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
      CHtmlAttribute out;
      out.name = fw::FromUtf8(attr->name);
      out.value = fw::FromUtf8(attr->value);
      if (attr->original_name.length > 0 && Inside(attr->original_name)) {
        out.nameOffset = OffsetOf(attr->original_name.data);
      }
      if (attr->original_value.length > 0 && Inside(attr->original_value)) {
        const char* data = attr->original_value.data;
        std::size_t length = attr->original_value.length;
        if (length >= 2 && (data[0] == '"' || data[0] == '\'') && data[length - 1] == data[0]) {
          ++data;
          length -= 2;
        }
        out.valueOffset = OffsetOf(data);
        out.valueLength = length;
      }
      token.attributes.push_back(std::move(out));
    }
    tokens_->push_back(std::move(token));
  }

  void AddEndTag(const GumboNode* node, int depth) {
    if ((flags_ & kHtmlParseTags) == 0) return;
    const GumboElement& element = node->v.element;
    const std::string name = ElementName(element);
    GumboStringPiece written = element.original_end_tag;
    if (!Inside(written)) written = GumboStringPiece{nullptr, 0};
    bool own = false;
    if (written.length > 0) {
      GumboStringPiece piece = written;
      gumbo_tag_from_original_text(&piece);
      own = LowerAscii(std::string(piece.data, piece.length)) == name;
    }
    // Void elements have no end tag at all; the list shows none for them.
    if (!own && IsVoidElement(name)) return;
    CHtmlToken token;
    token.kind = kHtmlTokenTag;
    token.depth = depth;
    token.tagName = fw::FromUtf8(name);
    token.tagCode = HtmlTagCode(name);
    token.flags = kHtmlFlagEndTag | kHtmlFlagSkip;
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML) token.flags |= kHtmlFlagForeign;
    if (!own) token.flags |= kHtmlFlagImplied;
    if (written.length > 0) {
      token.sourceOffset = OffsetOf(written.data);
      token.sourceLength = own ? written.length : 0;
    } else {
      token.sourceOffset = input_offset_ + element.end_pos.offset;
    }
    SetPosition(element.end_pos, &token);
    tokens_->push_back(std::move(token));
  }

  void AddText(const GumboNode* node, int kind, int depth) {
    const GumboText& text = node->v.text;
    CHtmlToken token;
    token.kind = kind;
    token.depth = depth;
    token.text = fw::FromUtf8(text.text != nullptr ? text.text : "");
    if (text.original_text.length > 0 && Inside(text.original_text)) {
      token.sourceOffset = OffsetOf(text.original_text.data);
      token.sourceLength = text.original_text.length;
    } else {
      token.sourceOffset = input_offset_ + text.start_pos.offset;
    }
    if (kind == kHtmlTokenComment && text.original_text.length >= 2 &&
        text.original_text.data[0] == '<' && text.original_text.data[1] == '?') {
      token.flags |= kHtmlFlagInstruction;
    }
    SetPosition(text.start_pos, &token);
    tokens_->push_back(std::move(token));
  }

  const std::string& source_;
  std::size_t input_offset_;
  int flags_;
  std::vector<CHtmlToken>* tokens_;
};

}  // namespace

// ---- CHtmlToken -------------------------------------------------------------

const CHtmlAttribute* CHtmlToken::FindAttribute(std::wstring_view name) const {
  for (const CHtmlAttribute& attr : attributes) {
    if (EqualsNoCaseAscii(attr.name, name)) return &attr;
  }
  return nullptr;
}

std::wstring CHtmlToken::GetAttribute(std::wstring_view name) const {
  const CHtmlAttribute* attr = FindAttribute(name);
  return attr != nullptr ? attr->value : std::wstring();
}

// ---- CHtmlFileEx ------------------------------------------------------------

CHtmlFileEx::CHtmlFileEx(const std::wstring& path) { Open(path); }

bool CHtmlFileEx::Open(const std::wstring& path) {
  Close();
  std::string content;
  if (!ReadFile(path, &content)) return false;
  path_ = path;
  content_ = std::move(content);
  open_ = true;
  return true;
}

void CHtmlFileEx::Close() {
  path_.clear();
  content_.clear();
  open_ = false;
}

bool CHtmlFileEx::ReadFile(const std::wstring& path, std::string* content) {
  const std::string os = ZUZodev::ToOsPath(path);
  if (os.empty()) return false;
  return fw::CurrentFileSystem()->ReadFile(os, kMaxFileSize, content) == 0;
}

bool CHtmlFileEx::WriteFileAtomically(const std::wstring& path, const std::string& content) {
  std::string target = ZUZodev::ToOsPath(path);
  if (target.empty() || target.find('\0') != std::string::npos) return false;
  const std::shared_ptr<fw::FileSystem> fs = fw::CurrentFileSystem();
  fw::FileSystem::Info st;
  unsigned mode = 0644;
  if (fs->Stat(target, false, &st) == 0) {
    if (st.isLink) {
      std::string real;
      if (fs->RealPath(target, &real) != 0) return false;
      target = real;
      if (fs->Stat(target, true, &st) != 0) return false;
    }
    if (!st.isRegular) return false;
    mode = st.mode;
  }
  return fs->ReplaceFile(target, content, mode) == 0;
}

// ---- HtmlParseMemory --------------------------------------------------------

// The memory of one parse. The parser library loses a few of its blocks on
// some malformed texts (a DOCTYPE inside <noscript> in the head keeps its
// name and identifiers), so every block it allocates is kept on a list and
// whatever its own release did not free goes when the parse is dropped.
class HtmlParseMemory {
 public:
  HtmlParseMemory() {
    options_ = kGumboDefaultOptions;
    options_.allocator = &HtmlParseMemory::Allocate;
    options_.deallocator = &HtmlParseMemory::Deallocate;
    options_.userdata = this;
    blocks_.previous = &blocks_;
    blocks_.next = &blocks_;
  }
  HtmlParseMemory(const HtmlParseMemory&) = delete;
  HtmlParseMemory& operator=(const HtmlParseMemory&) = delete;
  ~HtmlParseMemory() {
    for (Block* block = blocks_.next; block != &blocks_;) {
      Block* const next = block->next;
      std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
      block = next;
    }
  }

  // The parser's options, allocating from this memory.
  GumboOptions* Options() { return &options_; }

 private:
  // Precedes every block, aligned so that what follows is aligned for any
  // type, as malloc's blocks are.
  struct alignas(std::max_align_t) Block {
    Block* previous;
    Block* next;
  };

  static void* Allocate(void* userdata, std::size_t size) {
    auto* const memory = static_cast<HtmlParseMemory*>(userdata);
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
    auto* const block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (block == nullptr) return nullptr;
    block->previous = &memory->blocks_;
    block->next = memory->blocks_.next;
    memory->blocks_.next->previous = block;
    memory->blocks_.next = block;
    return block + 1;
  }

  static void Deallocate(void* /*userdata*/, void* pointer) {
    if (pointer == nullptr) return;
    Block* const block = static_cast<Block*>(pointer) - 1;
    block->previous->next = block->next;
    block->next->previous = block->previous;
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
  }

  GumboOptions options_{};
  Block blocks_{};  // the list's head: not a block of its own
};

// ---- CHtmlPack --------------------------------------------------------------

CHtmlPack::CHtmlPack() = default;

CHtmlPack::CHtmlPack(std::string source) { SetSource(std::move(source)); }

CHtmlPack::CHtmlPack(const CHtmlFileEx& file) {
  if (file.IsOpen()) SetSource(file.Content());
}

CHtmlPack::~CHtmlPack() { Release(); }

CHtmlPack::CHtmlPack(CHtmlPack&& other) noexcept
    : source_(std::move(other.source_)),
      memory_(std::move(other.memory_)),
      output_(other.output_),
      tokens_(std::move(other.tokens_)) {
  other.output_ = nullptr;
}

CHtmlPack& CHtmlPack::operator=(CHtmlPack&& other) noexcept {
  if (this != &other) {
    Release();
    source_ = std::move(other.source_);
    memory_ = std::move(other.memory_);
    output_ = other.output_;
    tokens_ = std::move(other.tokens_);
    other.output_ = nullptr;
  }
  return *this;
}

void CHtmlPack::Release() {
  if (output_ != nullptr) {
    gumbo_destroy_output(memory_->Options(), output_);
    output_ = nullptr;
  }
  memory_.reset();
  tokens_.clear();
}

void CHtmlPack::SetSource(std::string source) {
  Release();
  // The tree points into the text, so the text lives on the heap where a move
  // of the pack does not relocate it.
  source_ = std::make_unique<std::string>(std::move(source));
}

const std::string& CHtmlPack::Source() const {
  static const std::string kEmpty;
  return source_ != nullptr ? *source_ : kEmpty;
}

std::size_t CHtmlPack::InputOffset() const {
  const std::string& source = Source();
  return source.size() >= 3 && source.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

namespace {

bool ContainsAsciiNoCase(const std::string& text, std::size_t from, const std::string_view word) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const auto same = [&lower](char a, char b) { return lower(a) == lower(b); };
  return std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), word.begin(),
                     word.end(), same) != text.end();
}

bool ContainsAnyAsciiNoCase(const std::string& text, std::size_t from,
                            std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return ContainsAsciiNoCase(text, from, word); });
}

// Whether the parser library may stop on the text. It does when a CDATA
// section (only this exact mark opens one) stands in an SVG or MathML
// element where HTML content may go (title, desc, foreignObject, mi, mo, mn,
// ms, mtext, annotation-xml) while the parser is in a table's insertion
// modes (a table or a template). None of these elements can be made but by
// a start tag with its name, so a text that lacks one of the names is safe;
// the names are matched as prefixes, which only takes more texts.
bool MayStopTheParserLibrary(const std::string& text, std::size_t from) {
  return text.find("<![CDATA[", from) != std::string::npos &&
         ContainsAnyAsciiNoCase(text, from, {"<table", "<template"}) &&
         ContainsAnyAsciiNoCase(text, from, {"<svg", "<math"}) &&
         ContainsAnyAsciiNoCase(text, from,
                                {"<title", "<desc", "<foreignobject", "<mi", "<mo", "<mn", "<ms",
                                 "<mtext", "<annotation-xml"});
}

}  // namespace

bool CHtmlPack::Parse(int flags) {
  Release();
  if (source_ == nullptr || source_->size() > CHtmlFileEx::kMaxFileSize) return false;
  const std::string& source = *source_;
  const auto starts = [&source](const char* mark, std::size_t n) {
    return source.size() >= n && source.compare(0, n, mark, n) == 0;
  };
  if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2) ||
      starts("\0\0\xFE\xFF", 4)) {  // NOLINT(bugprone-string-literal-with-embedded-nul)
    return false;
  }
  const std::size_t offset = InputOffset();
  memory_ = std::make_unique<HtmlParseMemory>();
  GumboOptions& options = *memory_->Options();
  // The parser keeps a copy of its open-element stack with every error it
  // records; a badly nested document would fill memory with them.
  options.max_errors = 0;
  const char* const text = source.data() + offset;
  const std::size_t length = source.size() - offset;
  // The parser library is built with its assertions on, and one of them stops
  // the process when a CDATA section stands where an HTML insertion mode
  // reads it inside a table (<table><svg><title><![CDATA[z]]>D). Such a text
  // is first parsed in a child copy of the process, and refused when that
  // child does not come to the end.
  if (MayStopTheParserLibrary(source, offset) && fw::RunInChild([&options, text, length] {
                                                   gumbo_parse_with_options(&options, text, length);
                                                 }) != fw::ChildRunOutcome::kCompleted) {
    Release();
    return false;
  }
  output_ = gumbo_parse_with_options(&options, text, length);
  if (output_ == nullptr || output_->document == nullptr) {
    Release();
    return false;
  }
  try {
    TokenBuilder(source, offset, flags, &tokens_).Build(output_);
  } catch (const std::exception&) {
    Release();
    return false;
  }
  return true;
}

// ---- Processing instructions ------------------------------------------------

namespace {

struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

const GumboVector* ChildrenOf(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

// Calls visit(node, entering) for every node below the document in document
// order: once entering each node, and once more leaving an element. Without
// recursion, since documents may nest deeper than the call stack allows.
template <typename Visit>
void WalkTree(const GumboOutput* output, Visit visit) {
  std::vector<std::pair<const GumboNode*, unsigned>> stack;
  stack.emplace_back(output->document, 0);
  while (!stack.empty()) {
    const GumboNode* node = stack.back().first;
    const GumboVector* children = ChildrenOf(node);
    const unsigned next = stack.back().second;
    if (children == nullptr || next >= children->length) {
      if (node->type != GUMBO_NODE_DOCUMENT) visit(node, false);
      stack.pop_back();
      continue;
    }
    ++stack.back().second;
    const GumboNode* child = static_cast<const GumboNode*>(children->data[next]);
    visit(child, true);
    if (ChildrenOf(child) != nullptr) stack.emplace_back(child, 0);
  }
}

// The closed "<?...>" comments of the parsed source that `which` accepts
// (all without it), in file order.
std::vector<ByteRange> InstructionRanges(const CHtmlPack& pack,
                                         const std::function<bool(std::string_view)>& which) {
  const std::string& source = pack.Source();
  std::vector<ByteRange> ranges;
  WalkTree(pack.Tree(), [&](const GumboNode* node, bool entering) {
    if (!entering || node->type != GUMBO_NODE_COMMENT) return;
    const GumboStringPiece& piece = node->v.text.original_text;
    if (piece.length < 3 || piece.data[0] != '<' || piece.data[1] != '?' ||
        piece.data[piece.length - 1] != '>') {
      return;
    }
    if (which && !which(std::string_view(piece.data, piece.length))) return;
    const std::size_t begin = static_cast<std::size_t>(piece.data - source.data());
    ranges.push_back({begin, begin + piece.length});
  });
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
  return ranges;
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9'); }

// Whether text ending in `before` and going on with `next` is read otherwise
// than the two apart: a "<" that would open a tag, comment or instruction, a
// character reference ("&", "&#", "&am"...) that would take in more
// characters, CR LF that would become one line end, bytes that would become
// one UTF-8 character or a byte-order mark.
bool WouldJoin(std::string_view before, char next) {
  // What a cut leaves at the very start may read as a byte-order mark.
  if (before.empty()) return next == '\xEF' || next == '\xFE' || next == '\xFF' || next == '\0';
  const char last = before.back();
  // Bytes that are not UTF-8 on their own may become a character, or at the
  // start of the text a byte-order mark of UTF-8, UTF-16 or UTF-32.
  const auto byte = [](char c) { return static_cast<unsigned char>(c); };
  if (byte(last) >= 0x80 && (byte(next) & 0xC0) == 0x80) return true;
  if (before.size() < 4 && (next == '\xFE' || next == '\xFF' || next == '\0')) return true;
  if (last == '<') return IsAsciiAlpha(next) || next == '/' || next == '!' || next == '?';
  if (last == '\r') return next == '\n';
  if (!IsAsciiAlnum(next) && next != '#' && next != ';') return false;
  // The longest character reference name is well below this.
  constexpr std::size_t kReferenceReach = 64;
  for (std::size_t i = before.size(), steps = 0; i > 0 && steps < kReferenceReach; --i, ++steps) {
    const char c = before[i - 1];
    if (c == '&') return true;
    if (!IsAsciiAlnum(c) && c != '#') return false;
  }
  return false;
}

// The source with the ranges cut out; an empty comment stands in for a run
// of adjacent ranges where the cut would join its neighbours, or for every
// run when `separate_all`.
std::string CutRanges(const std::string& source, const std::vector<ByteRange>& ranges,
                      bool separate_all) {
  std::string out;
  out.reserve(source.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < ranges.size()) {
    const std::size_t begin = ranges[i].begin;
    std::size_t end = ranges[i].end;
    for (++i; i < ranges.size() && ranges[i].begin == end; ++i) end = ranges[i].end;
    if (begin < copied) continue;  // overlaps a run cut already (the parser makes none)
    out.append(source, copied, begin - copied);
    if (separate_all || (end < source.size() && WouldJoin(out, source[end]))) out += "<!---->";
    copied = end;
  }
  out.append(source, copied, std::string::npos);
  return out;
}

// Appends text to a tree signature so that it cannot pass for a marker.
void AppendSignatureText(const char* text, std::string* signature) {
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c >= '\x01' && *c <= '\x06') signature->push_back('\x06');
    signature->push_back(*c);
  }
}

}  // namespace

// Adjacent text nodes read as one text, as a comment between them splits what
// is one text without it.
std::string HtmlTreeSignature(const GumboOutput* output, const HtmlAttributeFilter& skip) {
  std::string signature;
  const GumboDocument& document = output->document->v.document;
  if (document.has_doctype) {
    signature += "\x01doctype\x02";
    AppendSignatureText(document.name, &signature);
    signature += '\x02';
    AppendSignatureText(document.public_identifier, &signature);
    signature += '\x02';
    AppendSignatureText(document.system_identifier, &signature);
  }
  signature += '\x03';
  signature += static_cast<char>('0' + document.doc_type_quirks_mode);
  WalkTree(output, [&](const GumboNode* node, bool entering) {
    switch (node->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        if (!entering) {
          signature += '\x05';
          return;
        }
        const GumboElement& element = node->v.element;
        signature += '\x01';
        signature += static_cast<char>('0' + element.tag_namespace);
        AppendSignatureText(ElementName(element).c_str(), &signature);
        for (unsigned i = 0; i < element.attributes.length; ++i) {
          const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
          if (skip && skip(attr->name, attr->value)) continue;
          signature += '\x02';
          signature += static_cast<char>('0' + attr->attr_namespace);
          AppendSignatureText(attr->name, &signature);
          signature += '\x03';
          AppendSignatureText(attr->value, &signature);
        }
        signature += '\x04';
        return;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        if (entering && node->v.text.text != nullptr) {
          AppendSignatureText(node->v.text.text, &signature);
        }
        return;
      default:
        return;
    }
  });
  return signature;
}

namespace {

bool ParsedSignature(const std::string& source, std::string* signature) {
  CHtmlPack pack(source);
  if (!pack.Parse(0)) return false;
  *signature = HtmlTreeSignature(pack.Tree());
  return true;
}

}  // namespace

bool HtmlRemoveInstructions(const std::string& source, std::string* out, std::size_t* removed,
                            const std::function<bool(std::string_view)>& which) {
  try {
    CHtmlPack pack(source);
    if (!pack.Parse(0)) return false;
    const std::vector<ByteRange> ranges = InstructionRanges(pack, which);
    if (removed != nullptr) *removed = ranges.size();
    if (ranges.empty()) {
      *out = source;
      return true;
    }
    const std::string expected = HtmlTreeSignature(pack.Tree());
    for (const bool separate_all : {false, true}) {
      std::string cut = CutRanges(pack.Source(), ranges, separate_all);
      std::string signature;
      if (ParsedSignature(cut, &signature) && signature == expected) {
        *out = std::move(cut);
        return true;
      }
    }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

bool HtmlWouldJoin(std::string_view before, char next) { return WouldJoin(before, next); }
