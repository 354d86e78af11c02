// The HTML reader and the text content on any bytes, as the component reads
// a document it uploads or re-anchors. What must hold:
// - nothing throws, and a text that is neither UTF-16 nor UTF-32 parses;
// - every token's place lies inside the text, a start tag that stands in the
//   file begins there with "<" and its name, an instruction with "<?";
// - parsing for tags only (inputs of size divisible by 4) or text only (size
//   2 modulo 4) gives exactly those tokens of the full list, in order;
// - the text content parses, and every text position maps to a bookmark
//   that maps back to it, on both sides of a boundary; where a position
//   maps to the file, the place lies inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/utility/html_reader.h"
#include "platform/utility/zuredid.h"

namespace {

// Text positions whose bookmarks are checked per input: enough for every
// run of a small document, few enough to keep a run short. One of them, the
// one the input's size picks, is also mapped to the file on both sides
// (each such mapping reads its text piece through every way the piece can
// be read, which costs more than all the rest).
constexpr std::size_t kPositionLimit = 64;

bool LowerEquals(const std::string& text, std::size_t at, const std::wstring& name) {
  if (at + name.size() > text.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name[i] > 0x7F || static_cast<wchar_t>(static_cast<unsigned char>(c)) != name[i]) {
      return false;
    }
  }
  return true;
}

void CheckTokens(const std::string& source) {
  CHtmlPack all(source);
  const bool utf16 = source.size() >= 2 && ((source[0] == '\xFF' && source[1] == '\xFE') ||
                                            (source[0] == '\xFE' && source[1] == '\xFF'));
  const bool utf32 =
      source.size() >= 4 && source.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0;
  const bool parsed = all.Parse(kHtmlParseAll);
  // A text the parser library would stop on is refused; only a CDATA
  // section's mark can make one.
  const bool cdata = source.find("<![CDATA[") != std::string::npos;
  VZ_REQUIRE(parsed == !(utf16 || utf32) || (!parsed && cdata));
  if (!parsed) return;
  std::vector<const CHtmlToken*> tags;
  std::vector<const CHtmlToken*> texts;
  for (const CHtmlToken& token : all) {
    VZ_REQUIRE(token.sourceOffset <= source.size());
    VZ_REQUIRE(token.sourceLength <= source.size() - token.sourceOffset);
    if (token.IsStartTag()) {
      VZ_REQUIRE(token.sourceLength >= 2 && source[token.sourceOffset] == '<');
      // Elements the reader knows keep the name as written, but for "image",
      // which the parser reads as "img".
      if (token.tagCode != kHtmlTagUnknown && token.tagCode != kHtmlTagImg &&
          (token.flags & kHtmlFlagForeign) == 0) {
        VZ_REQUIRE(LowerEquals(source, token.sourceOffset + 1, token.tagName));
      }
    }
    for (const CHtmlAttribute& attr : token.attributes) {
      VZ_REQUIRE(attr.valueOffset <= source.size());
      VZ_REQUIRE(attr.valueLength <= source.size() - attr.valueOffset);
    }
    if ((token.flags & kHtmlFlagInstruction) != 0) {
      VZ_REQUIRE(token.kind == kHtmlTokenComment && token.sourceLength >= 2 &&
                 source.compare(token.sourceOffset, 2, "<?") == 0);
    }
    if (token.kind == kHtmlTokenTag) tags.push_back(&token);
    if (token.kind == kHtmlTokenText) texts.push_back(&token);
  }
  const auto same = [](const std::vector<const CHtmlToken*>& expected, const CHtmlPack& pack) {
    VZ_REQUIRE(pack.GetCount() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const CHtmlToken& a = *expected[i];
      const CHtmlToken& b = pack.Tokens()[i];
      VZ_REQUIRE(a.kind == b.kind && a.flags == b.flags && a.tagName == b.tagName &&
                 a.text == b.text && a.sourceOffset == b.sourceOffset &&
                 a.sourceLength == b.sourceLength);
    }
  };
  if (source.size() % 2 != 0) return;
  const bool tags_only = source.size() % 4 == 0;
  CHtmlPack subset(source);
  VZ_REQUIRE(subset.Parse(tags_only ? kHtmlParseTags : kHtmlParseText));
  same(tags_only ? tags : texts, subset);
}

void CheckText(const std::string& source) {
  ZUREDID::CDocumentText document;
  if (!document.Load(source)) return;
  const std::size_t length = document.Text().size();
  const std::size_t step = length / kPositionLimit + 1;
  for (std::size_t p = 0; p <= length; p += step) {
    for (const ZUREDID::BoundarySide side :
         {ZUREDID::BoundarySide::kStart, ZUREDID::BoundarySide::kEnd}) {
      ZUREDID::Bookmark mark;
      VZ_REQUIRE(document.BookmarkAt(p, side, &mark));
      std::size_t back = 0;
      VZ_REQUIRE(document.PositionOf(mark, &back));
      VZ_REQUIRE(back == p);
    }
  }
  const std::size_t mapped = source.size() % (length + 1);
  for (const ZUREDID::BoundarySide side :
       {ZUREDID::BoundarySide::kStart, ZUREDID::BoundarySide::kEnd}) {
    std::size_t offset = 0;
    if (document.SourceOffsetOf(mapped, side, &offset)) VZ_REQUIRE(offset <= source.size());
  }
  ZUREDID::Bookmark beyond;
  VZ_REQUIRE(!document.BookmarkAt(length + 1, ZUREDID::BoundarySide::kStart, &beyond));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  CheckTokens(source);
  CheckText(source);
  return 0;
}
