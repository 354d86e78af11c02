/*
 * Checks how places in an HTML document are named, found again and carried over to an edited copy.
 * CDocumentText turns markup into plain text and maps a text position to a bookmark (a path of
 * child indexes plus an offset), back again, and to a byte offset in the source. On top of that,
 * the Reanchor tests make annotations on one document, write an edited copy to a scratch folder,
 * and let UpdateReviewLocation move the bookmarks in place; what they cover in the copy is then
 * compared with the expected words. LocateAnchor is also tested alone on a plain string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/html_test_util.h"
#include "platform/utility/zuredid.h"

namespace {

using html_test::Fixture;
using html_test::ScratchDir;
using html_test::Wide;
using html_test::WriteBytes;
using ZUREDID::AnchorTexts;
using ZUREDID::Bookmark;
using ZUREDID::BoundarySide;
using ZUREDID::CDocumentText;

using Path = std::vector<std::int32_t>;

// Changes the first occurrence only. If the pattern is absent the test is marked failed and the
// text comes back unchanged, so a fixture that no longer holds the expected words shows up here
// and not as a puzzling result later.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Bookmarks, TheDocumentedExample) {
  CDocumentText doc;
  // The text runs are "Hello " at 0 to 6, "big" at 6 to 9 and " world" at 9 to 15. The title adds
  // nothing to the text.
  ASSERT_TRUE(doc.Load(
      "<html><head><title>T</title></head><body><p>Hello <b>big</b> world</p></body></html>"));
  EXPECT_EQ(doc.Text(), L"Hello big world");
  struct Case {
    std::size_t position;
    BoundarySide side;
    Path data;
    std::int32_t offset;
  };
  // Where two runs meet, the side decides. Position 6 as a start is offset 0 of "big", by way of
  // body 1, p 0, b 1 and its text 0; as an end it is offset 6 of "Hello ". At 0 and 15 there is no
  // neighbouring run, so both sides agree.
  const Case cases[] = {
      {0, BoundarySide::kStart, {1, 0, 0}, 0},    {0, BoundarySide::kEnd, {1, 0, 0}, 0},
      {6, BoundarySide::kStart, {1, 0, 1, 0}, 0}, {6, BoundarySide::kEnd, {1, 0, 0}, 6},
      {9, BoundarySide::kStart, {1, 0, 2}, 0},    {9, BoundarySide::kEnd, {1, 0, 1, 0}, 3},
      {15, BoundarySide::kStart, {1, 0, 2}, 6},   {15, BoundarySide::kEnd, {1, 0, 2}, 6},
  };
  for (const Case& c : cases) {
    Bookmark mark;
    ASSERT_TRUE(doc.BookmarkAt(c.position, c.side, &mark));
    EXPECT_EQ(mark.data, c.data) << c.position;
    EXPECT_EQ(mark.offset, c.offset) << c.position;
  }
  // The text has 15 characters, so 15 is the last valid position, just after the final one, and 16
  // is refused.
  Bookmark beyond;
  EXPECT_FALSE(doc.BookmarkAt(16, BoundarySide::kStart, &beyond));

  struct Resolve {
    Path data;
    std::int32_t offset;
    bool ok;
    std::size_t position;
  };
  // A path may stop at an element, and the offset then counts through all the text below it: {1,
  // 0, 1} is the b element, whose text starts at 6, so offset 3 gives 9.
  const Resolve resolves[] = {
      {{1, 0, 1}, 3, true, 9},      // an element: offset in its text
      {{1}, 15, true, 15},          // the body
      {{}, 4, true, 4},             // the document element
      {{0}, 0, true, 0},            // head holds no text content
      {{0}, 1, false, 0},           //
      {{1, 0, 0}, 7, false, 0},     // past the run's end
      {{1, 0, 0, 0}, 0, false, 0},  // below a run
      {{3}, 0, false, 0},           // no such child
      {{-1}, 0, false, 0},          //
      {{1, 0, 0}, -1, false, 0},    //
  };
  for (const Resolve& r : resolves) {
    // No row expects 99, so a call that returns true without setting the position is caught below.
    std::size_t position = 99;
    EXPECT_EQ(doc.PositionOf(r.data, r.offset, &position), r.ok) << r.data.size();
    if (r.ok) {
      EXPECT_EQ(position, r.position);
    }
  }

  CDocumentText empty;
  // With no text run to point into, position 0 falls back to the document element: an empty path
  // and offset 0.
  ASSERT_TRUE(empty.Load("<p></p>"));
  Bookmark only;
  ASSERT_TRUE(empty.BookmarkAt(0, BoundarySide::kStart, &only));
  EXPECT_TRUE(only.data.empty());
  EXPECT_EQ(only.offset, 0);
}

// Every position of real documents maps to a bookmark and back, and a start
// bookmark names the run that holds the character after it.
TEST(Bookmarks, RoundTripOverWholeDocuments) {
  for (const char* name : {"article.html", "ids.html", "references.html", "pi.html"}) {
    CDocumentText doc;
    ASSERT_TRUE(doc.Load(Fixture(name))) << name;
    ASSERT_FALSE(doc.Text().empty());
    // The loop includes the position after the last character, since an annotation may end there.
    for (std::size_t p = 0; p <= doc.Text().size(); ++p) {
      for (BoundarySide side : {BoundarySide::kStart, BoundarySide::kEnd}) {
        Bookmark mark;
        ASSERT_TRUE(doc.BookmarkAt(p, side, &mark)) << name << " " << p;
        std::size_t back = 0;
        ASSERT_TRUE(doc.PositionOf(mark, &back)) << name << " " << p;
        // Both sides have to lead back to the same position: at a run boundary they give different
        // bookmarks for one place in the text.
        ASSERT_EQ(back, p) << name;
      }
    }
  }
  CDocumentText doc;
  ASSERT_TRUE(doc.Load(Fixture("article.html")));
  EXPECT_EQ(doc.Text().find(L"margin"), std::wstring::npos) << "style text is not shown";
  EXPECT_EQ(doc.Text().find(L"Release notes"), doc.Text().rfind(L"Release notes"))
      << "the title is not in the text, the heading is";
  EXPECT_NE(doc.Text().find(L"service & its"), std::wstring::npos);
}

// The editor's anchors (processing instructions) and comments leave the text
// and every bookmark as they are, so the copy without them agrees.
TEST(Bookmarks, InstructionsAndCommentsDoNotMoveBookmarks) {
  const std::string plain = Fixture("article.html");
  std::string anchored = Replace(plain, "brown fox", "<?vz-start a1?>brown fox<?vz-end a1?>");
  // The comment splits "new" into two text nodes, "n" and "ew". The bookmarks still have to match
  // those of the plain copy, so the two pieces must count as one run with one child index.
  anchored = Replace(anchored, "<b>new</b>", "<b>n<!-- c -->ew</b>");
  CDocumentText a;
  CDocumentText b;
  ASSERT_TRUE(a.Load(plain));
  ASSERT_TRUE(b.Load(anchored));
  ASSERT_EQ(a.Text(), b.Text());
  for (std::size_t p = 0; p <= a.Text().size(); ++p) {
    Bookmark x;
    Bookmark y;
    ASSERT_TRUE(a.BookmarkAt(p, BoundarySide::kStart, &x));
    ASSERT_TRUE(b.BookmarkAt(p, BoundarySide::kStart, &y));
    ASSERT_EQ(x.data, y.data) << p;
    ASSERT_EQ(x.offset, y.offset) << p;
  }
  ASSERT_EQ(b.Instructions().size(), 2u);
  const std::size_t brown = a.Text().find(L"brown fox");
  EXPECT_EQ(b.Instructions()[0].content, L"vz-start a1");
  EXPECT_EQ(b.Instructions()[0].position, brown);
  // An instruction takes up no text. The start anchor stands at the quote and the end anchor 9
  // characters on, the length of "brown fox", as if neither were there.
  EXPECT_EQ(b.Instructions()[1].position, brown + 9);
  EXPECT_EQ(anchored.substr(b.Instructions()[1].sourceOffset, b.Instructions()[1].sourceLength),
            "<?vz-end a1?>");
}

TEST(Bookmarks, SourceOffsetsFollowReferencesAndLineEnds) {
  struct Case {
    std::string html;
    std::size_t position;
    BoundarySide side;
    std::size_t offset;  // in the html
  };
  // Offsets count bytes of the markup, positions count characters of the text. In the first row
  // "<p>a " fills bytes 0 to 4, so position 2 is byte 5; "&amp;" is five bytes but one character,
  // so position 3 is byte 10. In the "Caf" row the accented letter takes two bytes, which puts
  // position 4 at byte 8.
  const Case cases[] = {
      {"<p>a &amp; b</p>", 2, BoundarySide::kStart, 5},   // before "&amp;"
      {"<p>a &amp; b</p>", 3, BoundarySide::kStart, 10},  // after it
      {"<p>a &amp; b</p>", 3, BoundarySide::kEnd, 10},    //
      {"<p>a\r\nb</p>", 2, BoundarySide::kStart, 6},      // "\r\n" is one character
      {"<p>&#x41;&#66;C</p>", 2, BoundarySide::kStart, 14},
      {"<p>&copy 2024</p>", 1, BoundarySide::kStart, 8},  // legacy name without ';'
      {"<p>&notit; x</p>", 1, BoundarySide::kStart, 7},   // "&not" then "it;"
      {"<p>&bogus; x</p>", 1, BoundarySide::kStart, 4},   // not a reference
      {"<p>Caf\xC3\xA9 x</p>", 4, BoundarySide::kStart, 8},
      {"<p>ab<b>cd</b></p>", 2, BoundarySide::kStart, 8},  // into the next run
      {"<p>ab<b>cd</b></p>", 2, BoundarySide::kEnd, 5},    // end of the previous one
      {"<p>ab<?x?>cd</p>", 2, BoundarySide::kStart, 10},   // after an anchor
      {"<p>ab<?x?>cd</p>", 2, BoundarySide::kEnd, 5},      // before it
      {"<p>ab</p>", 2, BoundarySide::kStart, 5},           // end of the text
  };
  for (const Case& c : cases) {
    CDocumentText doc;
    ASSERT_TRUE(doc.Load(c.html));
    std::size_t offset = 0;
    ASSERT_TRUE(doc.SourceOffsetOf(c.position, c.side, &offset)) << c.html;
    EXPECT_EQ(offset, c.offset) << c.html << " @" << c.position;
    // Markup put there stands at that text position.
    std::string edited = c.html;
    // The marker goes in at the computed byte. An offset inside a reference such as "&amp;" would
    // break it up and change the text, which the comparison below would show.
    edited.insert(offset, "<?m?>");
    CDocumentText again;
    ASSERT_TRUE(again.Load(edited));
    EXPECT_EQ(again.Text(), doc.Text()) << edited;
    ASSERT_FALSE(again.Instructions().empty()) << edited;
    // In the rows that already hold "<?x?>", the last instruction may be that one and not the
    // marker. Both stand at position 2, so the check holds either way.
    EXPECT_EQ(again.Instructions().back().position, c.position) << edited;
  }
  CDocumentText none;
  ASSERT_TRUE(none.Load("<p></p>"));
  std::size_t offset = 0;
  // Without a text run there is no byte offset to give, although BookmarkAt accepts position 0 of
  // the same kind of document.
  EXPECT_FALSE(none.SourceOffsetOf(0, BoundarySide::kStart, &offset));
}

TEST(AnchorTexts, RoundTripThroughTheEditorTexts) {
  const std::wstring text = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ\x1F tail";
  // "E" is character 40, after ten digits, 26 small letters and "ABCD", so [40, 44) is "EFGH".
  AnchorTexts at = ZUREDID::AnchorTextsAt(text, 40, 44);
  EXPECT_EQ(at.quote, L"EFGH");
  // The prefix is the 32 characters before the quote, 8 to 39. The suffix is shorter because the
  // text ends after 8 more.
  EXPECT_EQ(at.prefix, text.substr(8, 32));
  EXPECT_EQ(at.suffix, L"IJ\x1F tail");
  rs::Annotation record;
  ZUREDID::WriteEditorTexts(at, &record);
  EXPECT_EQ(record.editorText1, L"EFGH");
  const AnchorTexts back = ZUREDID::ReadEditorTexts(record);
  EXPECT_EQ(back.quote, at.quote);
  EXPECT_EQ(back.prefix, at.prefix);
  // The suffix itself contains the separator character and still comes back whole, so reading must
  // split at the first separator and leave later ones alone.
  EXPECT_EQ(back.suffix, at.suffix);

  // The literal is in two pieces because "c" and "d" are hex digits and would otherwise be read as
  // part of the \x1F escape. The quote [3, 4) is "c".
  const AnchorTexts cut = ZUREDID::AnchorTextsAt(
      L"ab\x1F"
      L"cd",
      3, 4);
  EXPECT_EQ(cut.prefix, L"ab\xFFFD") << "the separator cannot stand in the prefix";
  // A record whose second text holds no separator is read as a prefix alone, with an empty suffix.
  rs::Annotation old;
  old.editorText2 = L"only a prefix";
  EXPECT_EQ(ZUREDID::ReadEditorTexts(old).prefix, L"only a prefix");
  EXPECT_TRUE(ZUREDID::ReadEditorTexts(old).suffix.empty());
}

// ---- Re-anchoring ---------------------------------------------------------------

// An annotation on [start, end) of a document's text, as the editor reports it.
rs::Annotation Annotate(const CDocumentText& doc, const std::wstring& id, const std::wstring& quote,
                        bool with_texts = true) {
  // Takes the first occurrence of the quote. A test that needs a later copy has to build its
  // record by hand.
  const std::size_t start = doc.Text().find(quote);
  // EXPECT is used in these helpers because the fatal ASSERT forms compile only in functions
  // returning void.
  EXPECT_NE(start, std::wstring::npos) << std::string(quote.begin(), quote.end());
  Bookmark first;
  Bookmark last;
  // The start takes the run after it and the end the run before it, so the bookmarks lie in the
  // runs that hold the quote's first and last characters.
  EXPECT_TRUE(doc.BookmarkAt(start, BoundarySide::kStart, &first));
  EXPECT_TRUE(doc.BookmarkAt(start + quote.size(), BoundarySide::kEnd, &last));
  rs::Annotation a(id, L"comment", L"", L"A Reviewer", first.data, first.offset, last.data,
                   last.offset);
  // Without these texts the record has bookmarks only, and the quote must come from elsewhere when
  // the document changes.
  if (with_texts) {
    ZUREDID::WriteEditorTexts(ZUREDID::AnchorTextsAt(doc.Text(), start, start + quote.size()), &a);
  }
  return a;
}

// The text an annotation's bookmarks cover in a document.
std::wstring Covered(const CDocumentText& doc, const rs::Annotation& a) {
  std::size_t start = 0;
  std::size_t end = 0;
  // The order check keeps end - start from wrapping round, which would make substr return the
  // whole rest of the text. The marker string makes a failed comparison readable.
  if (!doc.PositionOf(a.startData, a.startOffset, &start) ||
      !doc.PositionOf(a.endData, a.endOffset, &end) || end < start) {
    return L"<unresolved>";
  }
  return doc.Text().substr(start, end - start);
}

// Each test gets a fresh fixture, with its own scratch folder and its own load of the article.
// original_ is the markup that edits start from and before_ is the same document as text, on which
// annotations are made.
class Reanchor : public testing::Test {
 protected:
  void SetUp() override {
    original_ = Fixture("article.html");
    ASSERT_TRUE(before_.Load(original_));
  }
  // Writes the uploaded version and loads it for checking.
  std::string Upload(const std::string& html, CDocumentText* loaded) {
    // The name is the same for each call, so a second upload in one test overwrites the first
    // file. Finish all checks that read the first one before uploading again.
    const std::string path = dir_.File("upload.html");
    WriteBytes(path, html);
    EXPECT_TRUE(loaded->Load(html));
    return path;
  }

  ScratchDir dir_;
  std::string original_;
  CDocumentText before_;
};

TEST_F(Reanchor, FollowsInsertedTextAndAChangedWordAndReportsWhatIsGone) {
  std::vector<rs::Annotation> annotations = {
      Annotate(before_, L"a1", L"quick brown fox jumps"),
      Annotate(before_, L"a2", L"restart the service"),  // crosses an element edge
      Annotate(before_, L"a3", L"archive server"),
      Annotate(before_, L"a4", L"the lazy dog"),
  };
  // A new paragraph before everything (every path and offset moves), a word
  // changed inside a1, text inserted right before a2, a3's sentence rewritten.
  std::string edited = Replace(original_, "<h1>", "<p>A new first paragraph.</p>\n<h1>");
  edited = Replace(edited, "quick brown fox", "quick red fox");
  edited = Replace(edited, "before you <i>", "before you carefully <i>");
  edited = Replace(edited, "Old releases remain available on the archive server for one year.",
                   "Old releases are deleted.");
  CDocumentText after;
  const std::string path = Upload(edited, &after);
  // Copied before the call, because UpdateReviewLocation rewrites the annotations in place.
  const rs::Annotation gone = annotations[2];

  const std::vector<std::size_t> missed =
      ZUREDID::UpdateReviewLocation(Wide(path), annotations, L"", false);

  // The result lists indexes into the vector, not ids: 2 is a3, whose sentence was rewritten.
  EXPECT_EQ(missed, (std::vector<std::size_t>{2}));
  EXPECT_EQ(Covered(after, annotations[0]), L"quick red fox jumps");
  EXPECT_EQ(Covered(after, annotations[1]), L"restart the service");
  EXPECT_EQ(Covered(after, annotations[3]), L"the lazy dog");
  EXPECT_EQ(annotations[2].startData, gone.startData) << "a lost annotation keeps its place";
  EXPECT_EQ(annotations[2].startOffset, gone.startOffset);
  EXPECT_EQ(annotations[2].endData, gone.endData);
  EXPECT_EQ(annotations[2].endOffset, gone.endOffset);
  // The stored quote still reads "brown" although the bookmarks now cover "red": the record keeps
  // the words the annotation was made on.
  EXPECT_EQ(annotations[0].editorText1, L"quick brown fox jumps") << "only positions change";
  EXPECT_EQ(annotations[0].text, L"comment");
}

// One quote across an element edge, each edit on its own.
TEST_F(Reanchor, SurvivesEachKindOfEditNearOrInsideIt) {
  const std::wstring quote = L"package before you restart the service";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits;
    std::wstring covered;  // empty: reported as gone
  };
  // The quote runs through plain text and the <i> element, so the edits fall before it, after it,
  // inside it or on its markup. In the moved case the new paragraph has no <b> or <i>, which shows
  // that matching works on text and not on elements.
  const Case cases[] = {
      {"insert right before", {{"</b> package", "</b> updated package"}}, quote},
      {"insert right after", {{"service &amp;", "service now &amp;"}}, quote},
      {"both contexts rewritten",
       {{"Install the <b>new</b>", "Please install the <b>latest</b>"},
        {"&amp; its workers", "and all of its workers"}},
       quote},
      {"word changed inside",
       {{"before you", "after you"}},
       L"package after you restart the service"},
      {"word removed inside", {{"before you ", "before "}}, L"package before restart the service"},
      {"markup changed inside", {{"<i>restart</i>", "<em><span>restart</span></em>"}}, quote},
      {"moved to another paragraph",
       {{"<p>Install the <b>new</b> package before you <i>restart</i> the service &amp; its "
         "workers.</p>",
         ""},
        {"</body>",
         "<p>Later: install the new package before you restart the service and so "
         "on.</p></body>"}},
       quote},
      {"paragraph deleted",
       {{"<p>Install the <b>new</b> package before you <i>restart</i> the service &amp; its "
         "workers.</p>",
         ""}},
       L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, since the previous one has moved its bookmarks to another document.
    std::vector<rs::Annotation> annotations = {Annotate(before_, L"a", quote)};
    std::string edited = original_;
    // Edits apply one after another, so a later pattern is searched in the result of the earlier
    // ones.
    for (const auto& [from, to] : c.edits) edited = Replace(edited, from, to);
    CDocumentText after;
    const std::string path = Upload(edited, &after);
    const std::vector<std::size_t> missed =
        ZUREDID::UpdateReviewLocation(Wide(path), annotations, L"", false);
    if (c.covered.empty()) {
      EXPECT_EQ(missed, (std::vector<std::size_t>{0}));
    } else {
      EXPECT_TRUE(missed.empty());
      EXPECT_EQ(Covered(after, annotations[0]), c.covered);
    }
  }
}

TEST_F(Reanchor, ARepeatedQuoteIsTakenWhereItsContextIs) {
  std::vector<rs::Annotation> annotations = {Annotate(before_, L"a1", L"the")};
  ASSERT_EQ(Covered(before_, annotations[0]), L"the");
  const std::size_t old = before_.Text().find(L"the");
  // Makes sure the annotated "the" is the one in "over the lazy dog", the context the last check
  // looks for.
  ASSERT_EQ(before_.Text().substr(old - 5, 5), L"over ");
  // The new paragraph puts three earlier matches in front: "the notes", the start of "then", and
  // "the list". Taking the first hit would land in the wrong sentence.
  const std::string edited =
      Replace(original_, "<p>The quick", "<p>Read the notes, then the list.</p><p>The quick");
  CDocumentText after;
  const std::string path = Upload(edited, &after);
  EXPECT_TRUE(ZUREDID::UpdateReviewLocation(Wide(path), annotations, L"", false).empty());
  std::size_t start = 0;
  ASSERT_TRUE(after.PositionOf(annotations[0].startData, annotations[0].startOffset, &start));
  // Five characters of context, the quote and four more: "over " and "the laz" make 12.
  EXPECT_EQ(after.Text().substr(start - 5, 12), L"over the laz");
}

TEST_F(Reanchor, UnchangedFileKeepsPositionsAndEditorSourceSuppliesMissingQuotes) {
  std::vector<rs::Annotation> annotations = {
      Annotate(before_, L"a1", L"new package", /*with_texts=*/false),
      Annotate(before_, L"a2", L"archive server"),
  };
  // Keeps the positions as first reported, both to compare with and to start the second upload
  // from the same state.
  const std::vector<rs::Annotation> reported = annotations;
  CDocumentText same;
  const std::string path = Upload(original_, &same);
  // a1 has neither a quote nor an editor source here, yet nothing is reported, because the file is
  // unchanged and its old bookmarks still fit.
  EXPECT_TRUE(ZUREDID::UpdateReviewLocation(Wide(path), annotations, L"", true).empty());
  for (std::size_t i = 0; i < annotations.size(); ++i) {
    EXPECT_EQ(annotations[i].startData, reported[i].startData);
    EXPECT_EQ(annotations[i].startOffset, reported[i].startOffset);
    EXPECT_EQ(annotations[i].endData, reported[i].endData);
    EXPECT_EQ(annotations[i].endOffset, reported[i].endOffset);
  }

  // a1 carries no quote; the editor's source (with its anchors) supplies it.
  const std::string editor_source =
      Replace(original_, "<b>new</b> package", "<?s a1?><b>new</b> package<?e a1?>");
  CDocumentText after;
  const std::string moved =
      Upload(Replace(original_, "<h1>", "<p>Inserted before.</p><h1>"), &after);
  std::vector<rs::Annotation> again = reported;
  EXPECT_TRUE(
      ZUREDID::UpdateReviewLocation(Wide(moved), again, Wide(editor_source), false).empty());
  EXPECT_EQ(Covered(after, again[0]), L"new package");
  EXPECT_EQ(Covered(after, again[1]), L"archive server");

  // Without quote or source, only a position valid in the file can stay.
  std::vector<rs::Annotation> bare = {reported[0]};
  // Replaces the start path by one that leads to no node, so the old position cannot be kept
  // either and index 0 is reported.
  bare[0].startData = {9, 9};
  EXPECT_EQ(ZUREDID::UpdateReviewLocation(Wide(moved), bare, L"", false),
            (std::vector<std::size_t>{0}));
}

TEST_F(Reanchor, LongQuotesAndCollapsedRangesSurviveEditsNearThem) {
  std::string long_text;
  // Sentences 0 to 9 are 27 characters each and 10 and 11 are 28, in total 326. Dropping the last
  // "; " leaves a quote of 324.
  for (int i = 0; i < 12; ++i) long_text += "sentence number " + std::to_string(i) + " of many; ";
  const std::string html = "<body><p>Lead in. " + long_text + "Tail out.</p><p>Point here.</p>";
  CDocumentText doc;
  ASSERT_TRUE(doc.Load(html));
  const std::wstring quote = Wide(long_text.substr(0, long_text.size() - 2));
  ASSERT_GT(quote.size(), 160u);
  std::vector<rs::Annotation> annotations = {Annotate(doc, L"long", quote)};
  // A collapsed annotation: an insertion point between "Point" and " here".
  rs::Annotation point = Annotate(doc, L"point", L"Point");
  // Start and end are equal, so the quote is empty and the prefix and suffix alone mark the place.
  // The bookmarks made by Annotate still span "Point"; after the update they are expected to meet.
  const AnchorTexts at =
      ZUREDID::AnchorTextsAt(doc.Text(), doc.Text().find(L" here"), doc.Text().find(L" here"));
  ZUREDID::WriteEditorTexts(at, &point);
  annotations.push_back(point);

  // One word changes in the middle of the long quote, so no exact match is left, while its first
  // and last sentences stay as they were and can be checked below.
  std::string edited = Replace(html, "number 6", "numero 6");
  edited = Replace(edited, "<p>Lead", "<p>Brand new opening text. </p><p>Lead");
  CDocumentText after;
  const std::string path = Upload(edited, &after);
  EXPECT_TRUE(ZUREDID::UpdateReviewLocation(Wide(path), annotations, L"", false).empty());
  const std::wstring covered = Covered(after, annotations[0]);
  EXPECT_EQ(covered.substr(0, 17), L"sentence number 0");
  const std::wstring last = L"sentence number 11 of many";
  ASSERT_GT(covered.size(), last.size());
  EXPECT_EQ(covered.substr(covered.size() - last.size()), last);
  std::size_t start = 0;
  std::size_t end = 0;
  ASSERT_TRUE(after.PositionOf(annotations[1].startData, annotations[1].startOffset, &start));
  ASSERT_TRUE(after.PositionOf(annotations[1].endData, annotations[1].endOffset, &end));
  EXPECT_EQ(start, end);
  // The point lies between the 5 characters of "Point" and the 5 of " here".
  EXPECT_EQ(after.Text().substr(start - 5, 10), L"Point here");
}

// Two copies of a sentence, alike far beyond the context: only the old
// start tells them apart, and it must do so even where the quote's edit
// left its old end out of range.
TEST_F(Reanchor, TheOldStartDecidesBetweenCopiesAlikeInTextAndContext) {
  // The text before the quote is 42 characters long, more than the 32 kept as prefix, so the
  // stored prefix lies wholly inside the sentence and is the same for both copies.
  const std::string sentence =
      "<p>When the work is done, always restart the <b>whole service</b> after you change its "
      "settings file.</p>\n";
  const std::string html = "<body>" + sentence + sentence + "</body>";
  CDocumentText doc;
  ASSERT_TRUE(doc.Load(html));
  const std::wstring quote = L"whole service";
  // Searching from one past the first match finds the second copy. Annotate would take the first,
  // so the record is put together by hand.
  const std::size_t start = doc.Text().find(quote, doc.Text().find(quote) + 1);
  Bookmark first;
  Bookmark last;
  ASSERT_TRUE(doc.BookmarkAt(start, BoundarySide::kStart, &first));
  ASSERT_TRUE(doc.BookmarkAt(start + quote.size(), BoundarySide::kEnd, &last));
  rs::Annotation a(L"a1", L"comment", L"", L"A Reviewer", first.data, first.offset, last.data,
                   last.offset);
  ZUREDID::WriteEditorTexts(ZUREDID::AnchorTextsAt(doc.Text(), start, start + quote.size()), &a);
  std::vector<rs::Annotation> annotations = {a};

  // The second copy's quote rewritten shorter: its old end offset (13)
  // lies beyond the new run.
  const std::string edited =
      "<body>" + sentence + Replace(sentence, "<b>whole service</b>", "<b>daemon</b>") + "</body>";
  CDocumentText after;
  const std::string path = Upload(edited, &after);
  EXPECT_TRUE(ZUREDID::UpdateReviewLocation(Wide(path), annotations, L"", false).empty());
  std::size_t now = 0;
  ASSERT_TRUE(after.PositionOf(annotations[0].startData, annotations[0].startOffset, &now));
  EXPECT_EQ(Covered(after, annotations[0]), L"daemon");
  // The old quote survives in the first copy alone, so its position marks that copy, and the
  // annotation must lie after it.
  EXPECT_GT(now, after.Text().find(quote)) << "the second copy, not the unedited first";
}

TEST_F(Reanchor, AnUnreadableUploadChangesNothingAndReportsAll) {
  std::vector<rs::Annotation> annotations = {Annotate(before_, L"a1", L"lazy dog"),
                                             Annotate(before_, L"a2", L"river bank")};
  const std::vector<rs::Annotation> kept = annotations;
  // The file was never written. Every index comes back, and the old bookmarks stay as they were.
  EXPECT_EQ(ZUREDID::UpdateReviewLocation(Wide(dir_.File("missing.html")), annotations, L"", true),
            (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(annotations[0].startData, kept[0].startData);
  EXPECT_EQ(annotations[1].endOffset, kept[1].endOffset);
  std::vector<rs::Annotation> none;
  // With no annotations there is nothing to report, even when the file cannot be read.
  EXPECT_TRUE(
      ZUREDID::UpdateReviewLocation(Wide(dir_.File("missing.html")), none, L"", true).empty());
}

TEST(LocateAnchor, ToleratesSmallEditsButNotAMissingQuote) {
  const std::wstring text = L"Alpha beta gamma delta epsilon zeta eta theta iota kappa.";
  struct Case {
    AnchorTexts anchor;
    bool found;
    std::wstring covered;
  };
  // Each anchor is a quote, prefix and suffix. In the "lambda mu" rows the quote is nowhere in the
  // text: with " epsilon" as suffix, the words between the contexts are taken instead; with "
  // gamma", the suffix starts one character before the prefix ends, so nothing lies between them
  // and the quote counts as gone.
  const Case cases[] = {
      {{L"gamma delta", L"Alpha beta ", L" epsilon"}, true, L"gamma delta"},       // exact
      {{L"gamma DELTA", L"Alpha beta ", L" epsilon"}, true, L"gamma delta"},       // a word changed
      {{L"gamma delta", L"Alpha beat ", L" epsilon zeta"}, true, L"gamma delta"},  // context edited
      // The quote rewritten whole between both contexts: the new words.
      {{L"lambda mu", L"Alpha beta ", L" epsilon"}, true, L"gamma delta"},
      {{L"lambda mu", L"Alpha beta ", L" gamma"}, false, L""},  // gone: the contexts meet
      {{L"omega", L"", L""}, false, L""},
      {{L"", L"zeta ", L"eta"}, true, L""},  // a point
  };
  for (const Case& c : cases) {
    std::size_t start = 0;
    std::size_t end = 0;
    // Here npos stands in place of an old start, so the texts alone decide.
    const bool found = ZUREDID::LocateAnchor(text, c.anchor, std::wstring::npos, &start, &end);
    EXPECT_EQ(found, c.found) << std::string(c.anchor.quote.begin(), c.anchor.quote.end());
    if (found && c.found) {
      EXPECT_EQ(text.substr(start, end - start), c.covered);
    }
  }
  std::size_t start = 0;
  std::size_t end = 0;
  // An anchor with no quote and no context matches nothing, even with an old start of 0.
  EXPECT_FALSE(ZUREDID::LocateAnchor(text, AnchorTexts{}, 0, &start, &end));
}

}  // namespace
