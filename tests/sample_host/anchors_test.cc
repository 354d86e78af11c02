// The editor's anchors in HTML source: placing them, finding them again
// after the author edited the file, removing them, the clean copy, and
// applying an accepted suggestion.
#include "sample-host/anchors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/text_convert.h"

namespace vzhost {
namespace anchors {
namespace {

using ZUREDID::CDocumentText;

// The tests mark stretches of a small page and read the result back. Parse turns source into a
// document, At finds offsets in its text, Place writes marks there and returns new source, which
// is parsed again to look anchors up. Offsets count characters of the document's text, not bytes
// of the source, so tags take no room: "big world" can be found although a closing tag stands
// between the two words. The searches take the first occurrence, so words added to this page must
// not repeat ones the tests look for.
constexpr char kPage[] =
    "<!DOCTYPE html>\n<html><head><title>T</title></head>\n"
    "<body><p>Hello <b>big</b> world.</p>\n<p>Second line here.</p></body></html>\n";

// Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
// returns a value; a failed load is reported with its source and the test goes on with the
// document as it is.
CDocumentText Parse(const std::string& source) {
  CDocumentText document;
  EXPECT_TRUE(document.Load(source)) << source;
  return document;
}

// Returns an offset in wide characters. When the text is absent, the failure is recorded but npos
// is still returned, so later errors in the same test may only follow from this one.
std::size_t At(const CDocumentText& document, const std::string& text) {
  const std::size_t found = document.Text().find(fw::FromUtf8(text));
  EXPECT_NE(found, std::wstring::npos) << text;
  return found;
}

// InsertAnchors has to return true even when single placements are left out; those show up only in
// the list of failed ids. A caller that passes no list does not learn of them here and must notice
// by looking for the anchors.
std::string Place(const std::string& source, const std::vector<Placement>& placements,
                  std::vector<std::wstring>* failed = nullptr) {
  std::string out;
  std::vector<std::wstring> ignored;
  EXPECT_TRUE(InsertAnchors(Parse(source), placements, &out, failed ? failed : &ignored));
  return out;
}

// The text an anchor covers.
std::string Covered(const CDocumentText& document, const Anchor& anchor) {
  // An empty anchor gives an empty string, since the end is not part of the range.
  return fw::ToUtf8(document.Text().substr(anchor.start, anchor.end - anchor.start));
}

// A mark ends at "?>" and its words are split at white space, so an encoded id may hold none of
// these characters. The id "50%" is in the list because the percent sign belongs to the encoding
// itself and must survive the round trip too.
TEST(AnchorIdTest, EncodingKeepsMarksParseable) {
  for (const std::wstring id : {L"an-7", L"a>b", L"x?>y", L"two words", L"50%", L"caf\x00E9"}) {
    const std::string encoded = EncodeId(id);
    EXPECT_EQ(encoded.find_first_of("<>? \t\n"), std::string::npos) << encoded;
    std::wstring decoded;
    ASSERT_TRUE(DecodeId(encoded, &decoded)) << encoded;
    EXPECT_EQ(decoded, id);
  }
  std::wstring ignored;
  // Decoding refuses what encoding does not produce: an empty id, a percent sign followed by a
  // lone digit, and a bare space.
  EXPECT_FALSE(DecodeId("", &ignored));
  EXPECT_FALSE(DecodeId("ab%4", &ignored));
  EXPECT_FALSE(DecodeId("a b", &ignored));
}

// Covers three shapes at once: a range inside one element, a range that starts at the same offset
// but runs past the closing tag (3 + 1 + 5 = 9 characters), and an empty range. The id "a>b" also
// shows that an id is encoded when written and decoded when found.
TEST(InsertAnchorsTest, MarksRangesWithoutChangingTheText) {
  const CDocumentText original = Parse(kPage);
  const std::size_t big = At(original, "big");
  const std::size_t across = At(original, "big world");
  const std::size_t second = At(original, "Second");
  const std::string anchored = Place(
      kPage, {{L"an-1", big, big + 3}, {L"a>b", across, across + 9}, {L"an-3", second, second}});
  const CDocumentText document = Parse(anchored);
  // Marks add nothing to the text, so offsets taken from the unmarked page stay valid in the
  // marked one. The comparisons with "second" further down depend on this.
  EXPECT_EQ(document.Text(), original.Text());
  const std::vector<Anchor> found = FindAnchors(document);
  ASSERT_EQ(found.size(), 3u);
  Anchor anchor;
  ASSERT_TRUE(FindAnchor(document, L"an-1", &anchor));
  EXPECT_EQ(Covered(document, anchor), "big");
  ASSERT_TRUE(FindAnchor(document, L"a>b", &anchor));
  EXPECT_EQ(Covered(document, anchor), "big world");
  ASSERT_TRUE(FindAnchor(document, L"an-3", &anchor));
  // An empty range still gets both marks; a missing mark would also give equal start and end, so
  // the flags are checked as well.
  EXPECT_TRUE(anchor.hasStart && anchor.hasEnd);
  EXPECT_EQ(anchor.start, second);
  EXPECT_EQ(anchor.end, second);
  EXPECT_EQ(PlacedIds(document), (std::set<std::wstring>{L"an-1", L"a>b", L"an-3"}));
  // The file still starts with its doctype; the ledger follows it.
  EXPECT_EQ(anchored.rfind("<!DOCTYPE html><?vz-annotations ", 0), 0u) << anchored;
}

// The second placement works on source that already has a ledger: the new id must join the
// existing one, and the first anchor must stay in place.
TEST(InsertAnchorsTest, PlacingAgainKeepsOneLedger) {
  const CDocumentText original = Parse(kPage);
  const std::size_t hello = At(original, "Hello");
  std::string anchored = Place(kPage, {{L"an-1", hello, hello + 5}});
  const std::size_t line = At(Parse(anchored), "line");
  anchored = Place(anchored, {{L"an-2", line, line + 4}});
  const CDocumentText document = Parse(anchored);
  EXPECT_EQ(FindAnchors(document).size(), 2u);
  EXPECT_EQ(PlacedIds(document), (std::set<std::wstring>{L"an-1", L"an-2"}));
  std::size_t ledgers = 0;
  // The search text ends in "annotations", so the start and end marks, which have a hyphen after
  // "annotation", are not counted. Going on from at + 1 finds further ledgers.
  for (std::size_t at = anchored.find("<?vz-annotations"); at != std::string::npos;
       at = anchored.find("<?vz-annotations", at + 1)) {
    ++ledgers;
  }
  EXPECT_EQ(ledgers, 1u);
}

// Inside a textarea HTML treats markup as plain text, so a mark there would become part of the
// content. The third range ends one character past the text. Both are reported in the order given,
// and neither stops the valid placement.
TEST(InsertAnchorsTest, LeavesOutWhatCannotBeMarked) {
  const std::string page =
      "<html><body><p>Plain text</p><textarea>raw text</textarea></body></html>";
  const CDocumentText original = Parse(page);
  const std::size_t plain = At(original, "Plain");
  const std::size_t raw = At(original, "raw");
  std::vector<std::wstring> failed;
  const std::string anchored = Place(page,
                                     {{L"ok", plain, plain + 5},
                                      {L"raw", raw, raw + 3},
                                      {L"beyond", 0, original.Text().size() + 1}},
                                     &failed);
  EXPECT_EQ(failed, (std::vector<std::wstring>{L"raw", L"beyond"}));
  const CDocumentText document = Parse(anchored);
  EXPECT_EQ(FindAnchors(document).size(), 1u);
  // The ledger lists only ids whose marks were really written; a failed id must not look as if it
  // had been placed.
  EXPECT_EQ(PlacedIds(document), (std::set<std::wstring>{L"ok"}));
}

// Anchors are found by their marks and not by stored offsets, so edits before an anchor move it
// along and edits between its marks become part of it.
TEST(FindAnchorsTest, FollowsTheTextThroughTheAuthorsEdits) {
  const CDocumentText original = Parse(kPage);
  const std::size_t world = At(original, "world");
  const std::size_t second = At(original, "Second");
  std::string source = Place(kPage, {{L"an-1", world, world + 5}, {L"an-2", second, second + 6}});
  // The author writes before the first anchor, inside the second, and
  // adds a paragraph in front of everything.
  source.insert(source.find("Hello"), "Oh, ");
  // Three characters in lies between the marks, so the covered text grows from six characters to
  // seven and reads "Sec-ond".
  source.insert(source.find("Second") + 3, "-");
  // Six is the length of "<body>", so the paragraph goes in directly behind the tag and shifts the
  // offsets of both anchors.
  source.insert(source.find("<body>") + 6, "<p>New first paragraph.</p>");
  const CDocumentText edited = Parse(source);
  Anchor anchor;
  ASSERT_TRUE(FindAnchor(edited, L"an-1", &anchor));
  EXPECT_EQ(Covered(edited, anchor), "world");
  ASSERT_TRUE(FindAnchor(edited, L"an-2", &anchor));
  EXPECT_EQ(Covered(edited, anchor), "Sec-ond");
}

TEST(FindAnchorsTest, MarksAreWordsSplitAtAnyWhiteSpace) {
  struct Case {
    const char* source;
    bool found;  // an anchor an-1 with both marks
    // The number of ids PlacedIds gives back, which is independent of whether the marks are found.
    std::size_t ledger;
  };
  // Any run of white space separates words, also before the first and after the last. A start mark
  // with two ids, with none, or with the id stuck to its name does not count as a mark. A ledger
  // holding a word that is not a validly encoded id, here a bare "é", yields no ids at all, not
  // even the valid an-1 beside it. In the last two rows the anchor is found although the ledger
  // gives nothing, so finding does not depend on it.
  const std::vector<Case> cases = {
      {"<?vz-annotations an-1 an-2?><p>a<?vz-annotation-start an-1?>b"
       "<?vz-annotation-end an-1?></p>",
       true, 2},
      {"<?vz-annotations\tan-1\n\r an-2 ?><p>a<?  vz-annotation-start\t\tan-1\f?>b"
       "<?vz-annotation-end\v an-1\n?></p>",
       true, 2},
      {"<?vz-annotations?><p>a<?vz-annotation-start an-1 an-2?>b<?vz-annotation-end an-1?></p>",
       false, 0},
      {"<?vz-annotations an-1?><p>a<?vz-annotation-start?>b<?vz-annotation-end an-1?></p>", false,
       1},
      {"<?vz-annotations an-1?><p>a<?vz-annotation-startan-1?>b<?vz-annotation-end an-1?></p>",
       false, 1},
      {"<?vz-annotations an-1 é?><p>a<?vz-annotation-start an-1 ?>b<?vz-annotation-end an-1?></p>",
       true, 0},
      {"<?  ?><p>a<?vz-annotation-start an-1?>b<?vz-annotation-end an-1?></p>", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const CDocumentText document = Parse(c.source);
    Anchor anchor;
    const bool found = FindAnchor(document, L"an-1", &anchor);
    // FindAnchor also succeeds with a single mark, as in the rows where just the end mark is
    // readable, so both flags are needed to tell a complete anchor.
    EXPECT_EQ(found && anchor.hasStart && anchor.hasEnd, c.found);
    if (c.found) {
      EXPECT_EQ(Covered(document, anchor), "b");
    }
    EXPECT_EQ(PlacedIds(document).size(), c.ledger);
  }
}

// Both anchors cover the same range, so each can lose the opposite mark. The one mark left
// supplies both offsets: big + 3 for an-1, which keeps its end, and big for an-2, which keeps its
// start.
TEST(FindAnchorsTest, AnAnchorWithOneMarkLeftIsEmptyAtThatMark) {
  const CDocumentText original = Parse(kPage);
  const std::size_t big = At(original, "big");
  std::string source = Place(kPage, {{L"an-1", big, big + 3}, {L"an-2", big, big + 3}});
  // Deleted by hand: the start of an-1 and the end of an-2.
  const std::string start = StartMark(L"an-1");
  // Relies on StartMark giving exactly the text that placing wrote; if it were not found, erase
  // would throw on the npos position.
  source.erase(source.find(start), start.size());
  const std::string end = EndMark(L"an-2");
  source.erase(source.find(end), end.size());
  const CDocumentText edited = Parse(source);
  Anchor anchor;
  ASSERT_TRUE(FindAnchor(edited, L"an-1", &anchor));
  EXPECT_FALSE(anchor.hasStart);
  EXPECT_EQ(anchor.start, big + 3);
  EXPECT_EQ(anchor.end, big + 3);
  ASSERT_TRUE(FindAnchor(edited, L"an-2", &anchor));
  EXPECT_FALSE(anchor.hasEnd);
  EXPECT_EQ(anchor.start, big);
  EXPECT_EQ(anchor.end, big);
}

// The id stays in the ledger after its marks are gone, so an anchor that was once placed can still
// be told from one that never was. Removing it again returns false because there are no marks
// left.
TEST(RemoveAnchorTest, RemovesBothMarksAndKeepsTheLedger) {
  const CDocumentText original = Parse(kPage);
  const std::size_t big = At(original, "big");
  const std::size_t line = At(original, "line");
  const std::string source = Place(kPage, {{L"an-1", big, big + 3}, {L"an-2", line, line + 4}});
  std::string removed;
  ASSERT_TRUE(RemoveAnchor(Parse(source), L"an-1", &removed));
  const CDocumentText document = Parse(removed);
  EXPECT_EQ(document.Text(), original.Text());
  Anchor anchor;
  EXPECT_FALSE(FindAnchor(document, L"an-1", &anchor));
  EXPECT_TRUE(FindAnchor(document, L"an-2", &anchor));
  EXPECT_EQ(PlacedIds(document), (std::set<std::wstring>{L"an-1", L"an-2"}));
  std::string again;
  EXPECT_FALSE(RemoveAnchor(document, L"an-1", &again));
}

TEST(CleanCopyTest, IsTheDocumentWithoutAnchorsOrLedger) {
  const std::string page =
      "<!DOCTYPE html><html><body><!-- the author's note --><p>Keep <?other pi?>this.</p>"
      "</body></html>";
  const CDocumentText original = Parse(page);
  const std::size_t keep = At(original, "Keep");
  const std::string anchored = Place(page, {{L"an-1", keep, keep + 4}, {L"an-2", keep, keep}});
  // Compared byte for byte: the author's comment and the foreign processing instruction must
  // survive, and no blank or line break may be left where marks or the ledger stood.
  EXPECT_EQ(CleanCopy(Parse(anchored)), page);
}

// A document edited by hand may hold marks where cutting them out would join
// the text around them into markup or a character reference; the clean copy
// and the removal of one anchor keep the text as it reads with the marks.
TEST(CleanCopyTest, KeepsTheTextWhereACutWouldJoinMarkup) {
  const struct {
    const char* anchored;
    const char* clean;
  } kCases[] = {
      {"<p>a<<?vz-annotation-start an-1?>b>c<?vz-annotation-end an-1?></p>", "<p>a<<!---->b>c</p>"},
      {"<p>&am<?vz-annotation-start an-1?>p;<?vz-annotation-end an-1?></p>", "<p>&am<!---->p;</p>"},
      {"<p>x<?vz-annotations an-1?><?vz-annotation-start an-1?>y<?other?></p>",
       "<p>xy<?other?></p>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.anchored);
    const CDocumentText document = Parse(c.anchored);
    const std::string clean = CleanCopy(document);
    EXPECT_EQ(clean, c.clean);
    // The real requirement behind the expected strings: the text reads the same before and after
    // the cut.
    EXPECT_EQ(Parse(clean).Text(), document.Text());
    std::string removed;
    // Only the text is compared for the removal, not the source, because unlike the clean copy it
    // keeps the ledger of the third row.
    ASSERT_TRUE(RemoveAnchor(document, L"an-1", &removed));
    const CDocumentText without = Parse(removed);
    EXPECT_EQ(without.Text(), document.Text());
    Anchor anchor;
    EXPECT_FALSE(FindAnchor(without, L"an-1", &anchor));
  }
  // Accepting a suggestion removes the marks the same way.
  const CDocumentText joined = Parse("<p>a<<?vz-annotation-start an-1?>b>c</p>");
  std::string applied;
  // The anchor has only its start mark and the inserted text is empty, so the result shows nothing
  // but the removal of the mark. It still counts as applied.
  ASSERT_EQ(ApplySuggestion(joined, L"an-1", "insert", L"", &applied), ApplyResult::kApplied);
  EXPECT_EQ(applied, "<p>a<<!---->b>c</p>");
  EXPECT_EQ(Parse(applied).Text(), joined.Text());
}

// A row gives either quote, for a range, or after, for an insertion point; a non-empty after takes
// precedence. For kSpansMarkup expected stays empty, because the test returns before comparing it.
struct ApplyCase {
  const char* name;
  const char* type;
  const char* quote;  // the anchored text ("" with after: an insertion point)
  const char* after;  // for an insertion: the text it follows
  const char* text;
  ApplyResult result;
  const char* expected;  // the paragraph's text content afterwards
};

class ApplySuggestionTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplySuggestionTest, AppliesAndRemovesTheAnchor) {
  const ApplyCase& c = GetParam();
  const std::string page =
      "<html><body><p>Check the <i>new</i> batteries every month.</p></body></html>";
  const CDocumentText original = Parse(page);
  std::size_t start = 0;
  std::size_t end = 0;
  if (*c.after != '\0') {
    // The point lies just behind the given text. The length is counted in bytes but used as a
    // character offset, so the texts in the table have to be ASCII.
    start = end = At(original, c.after) + std::string(c.after).size();
  } else {
    start = At(original, c.quote);
    end = start + std::string(c.quote).size();
  }
  const std::string anchored = Place(page, {{L"an-1", start, end}});
  std::string out;
  EXPECT_EQ(ApplySuggestion(Parse(anchored), L"an-1", c.type, fw::FromUtf8(c.text), &out),
            c.result);
  // These results leave no output to examine. kNothingToApply goes on to the checks, since a
  // comment changes no text but still loses its anchor.
  if (c.result == ApplyResult::kSpansMarkup || c.result == ApplyResult::kNoAnchor) return;
  const CDocumentText document = Parse(out);
  EXPECT_EQ(fw::ToUtf8(document.Text()), c.expected);
  Anchor anchor;
  EXPECT_FALSE(FindAnchor(document, L"an-1", &anchor));
}

// "Remove" takes the blank before "every" with it, so the full stop ends up directly behind
// "batteries". The inserted "<b>all</b>" must show up literally in the text content, which means
// it was escaped in the source. "the new" starts outside the i element and ends inside it, so it
// is refused. The names become part of the test names and must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Suggestions, ApplySuggestionTest,
    ::testing::Values(
        ApplyCase{"Replace", "replace", "every month", "", "every week", ApplyResult::kApplied,
                  "Check the new batteries every week."},
        ApplyCase{"Remove", "remove", " every month", "", "", ApplyResult::kApplied,
                  "Check the new batteries."},
        ApplyCase{"Insert", "insert", "", "batteries", " of the logger", ApplyResult::kApplied,
                  "Check the new batteries of the logger every month."},
        ApplyCase{"InsertedMarkupStaysText", "insert", "", "Check", " <b>all</b>",
                  ApplyResult::kApplied, "Check <b>all</b> the new batteries every month."},
        ApplyCase{"CommentOnlyLosesItsAnchor", "comment", "month", "", "Why monthly?",
                  ApplyResult::kNothingToApply, "Check the new batteries every month."},
        ApplyCase{"RangeAcrossMarkupIsLeftAlone", "replace", "the new", "", "fresh",
                  ApplyResult::kSpansMarkup, ""}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

TEST(ApplySuggestionTest, UnknownIdChangesNothing) {
  std::string out = "unchanged";
  EXPECT_EQ(ApplySuggestion(Parse(kPage), L"an-9", "replace", L"x", &out), ApplyResult::kNoAnchor);
  // With an unknown id the output string is not even cleared, so a caller's earlier content stays.
  EXPECT_EQ(out, "unchanged");
}

}  // namespace
}  // namespace anchors
}  // namespace vzhost
