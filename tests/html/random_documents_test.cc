// Invariants of the document operations on many small documents put
// together from awkward pieces of HTML (misnesting, tables, references, raw
// text, foreign content, instructions in every context).
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "html/html_test_util.h"
#include "platform/utility/zuredid.h"

namespace {

using html_test::ReadBytes;
using html_test::ScratchDir;
using html_test::Wide;
using html_test::WriteBytes;
using ZUREDID::BoundarySide;
using ZUREDID::CDocumentText;

const std::string_view kPieces[] = {
    "<p>",
    "</p>",
    "<b>",
    "</b>",
    "<i>",
    "</i>",
    "<table>",
    "<tr>",
    "<td>",
    "</table>",
    "text ",
    "more words ",
    "&amp;",
    "&copy",
    "&#x41;",
    "&lt;b&gt;",
    "\r\n",
    "\n  ",
    "<?vz-a x?>",
    "<!-- c <p> -->",
    "<br/>",
    "<img src=x.png>",
    "<div id=d class='a>b'>",
    "</div>",
    "<script>if (a<b) x = '<?s?></p>';</script>",
    "<textarea>t<?x?>&amp;</textarea>",
    "Caf\xC3\xA9 ",
    "<svg><![CDATA[c<?x?>]]><text>s</text></svg>",
    "<ul><li>a<li>b</ul>",
    "</br>",
    "<title>in body</title>",
    "<select><option>o</select>",
    "<pre>\nx</pre>",
    "<DIV CLASS=up>",
    "<a href=\"?x\">link</a>",
    "<xmp><b>raw</xmp>",
    "\xFF",
    "&notit;",
    "<body onload=x>",
    "<html lang=en>",
    "&NotEqualTilde;",
    "&#0;",
    "&#x80;",
    "&#128512;",
    "<template><p>t</p></template>",
    "<math><mi>x</mi></math>",
    "<a><a>",
    "<form><form>",
    "<p><table><tr><td>c</table>",
    "<noscript>n</noscript>",
    "<frameset>",
    std::string_view("a\0b ", 4),
};

// Advances the caller's generator, so successive calls give different documents. Pieces are drawn
// independently and may repeat or stay unclosed.
std::string RandomDocument(std::mt19937* rng) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(1, 24);
  std::string html = (*rng)() % 2 ? "<!DOCTYPE html><html><head><title>t</title></head><body>" : "";
  for (int n = length(*rng); n > 0; --n) html += kPieces[pick(*rng)];
  return html;
}

TEST(RandomDocuments, OperationsKeepTheirPromises) {
  // The fixed seed makes a failing round come back on the next run with the same standard library;
  // the distributions may draw differently in another one.
  std::mt19937 rng(20240611);
  ScratchDir dir;
  const std::string path = dir.File("doc.html");
  // No piece contains this pattern, so replacing it with nothing takes out just what
  // AddIDsToHTMLElements inserted.
  const std::regex added(" id=\"vz-[0-9a-f]{12}\"");
  for (int round = 0; round < 250; ++round) {
    const std::string html = RandomDocument(&rng);
    SCOPED_TRACE(html);
    CDocumentText doc;
    ASSERT_TRUE(doc.Load(html));

    // Ids: only insertions, once.
    WriteBytes(path, html);
    ASSERT_TRUE(ZUREDID::AddIDsToHTMLElements(Wide(path)));
    const std::string with_ids = ReadBytes(path);
    ASSERT_EQ(std::regex_replace(with_ids, added, ""), html);
    // Every element that may get an id has one by now, so the second run must leave the bytes as
    // they are.
    ASSERT_TRUE(ZUREDID::AddIDsToHTMLElements(Wide(path)));
    ASSERT_EQ(ReadBytes(path), with_ids);
    CDocumentText same;
    ASSERT_TRUE(same.Load(with_ids));
    ASSERT_EQ(same.Text(), doc.Text()) << "ids change no text";

    // Instructions: all gone, the text as before.
    WriteBytes(path, html);
    ASSERT_TRUE(ZUREDID::DeleteAllPIComments(Wide(path)));
    CDocumentText clean;
    ASSERT_TRUE(clean.Load(ReadBytes(path)));
    // Can be demanded because each "<?" in the pieces has its ">" in the same piece; an
    // instruction left open would stay in the file.
    ASSERT_TRUE(clean.Instructions().empty());
    ASSERT_EQ(clean.Text(), doc.Text());

    // Bookmarks round trip; markup put at a source offset stands there.
    for (std::size_t p = 0; p <= doc.Text().size(); ++p) {
      for (BoundarySide side : {BoundarySide::kStart, BoundarySide::kEnd}) {
        ZUREDID::Bookmark mark;
        ASSERT_TRUE(doc.BookmarkAt(p, side, &mark));
        std::size_t back = 0;
        ASSERT_TRUE(doc.PositionOf(mark, &back));
        ASSERT_EQ(back, p);
        std::size_t offset = 0;
        // A position may have no source offset; then the bookmark round trip is its whole test.
        if (!doc.SourceOffsetOf(p, side, &offset)) continue;
        std::string marked = html;
        marked.insert(offset, "<?m?>");
        CDocumentText again;
        ASSERT_TRUE(again.Load(marked));
        ASSERT_EQ(again.Text(), doc.Text()) << "at " << p << ": " << marked;
        // Without this flag the position check below would pass unrun when the marker is not
        // reported as an instruction.
        bool seen = false;
        for (const ZUREDID::CInstruction& pi : again.Instructions()) {
          // No piece holds an instruction with content "m", so a match is the marker just
          // inserted.
          if (pi.content == L"m" && pi.sourceOffset == offset) {
            seen = true;
            ASSERT_EQ(pi.position, p) << marked;
          }
        }
        ASSERT_TRUE(seen) << marked;
      }
    }
  }
}

}  // namespace
