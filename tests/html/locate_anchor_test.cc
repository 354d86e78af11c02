// Finding an annotation's text again after the author edited it: each case
// is a text before and after one edit, the quote annotated before, and what
// it must cover after (nothing: it is reported lost).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/text_convert.h"
#include "platform/utility/zuredid.h"

namespace {

using ZUREDID::AnchorTexts;

constexpr std::size_t kNone = std::wstring::npos;

struct Case {
  const char* what;
  std::wstring before;
  std::wstring quote;  // annotated where it first stands in `before` ...
  int copy;            // ... or at this later copy of it
  std::wstring after;
  bool hint;             // the old start is passed as the hint
  std::wstring covered;  // empty: not found
  int covered_copy;      // which copy of `covered` in `after`
};

std::size_t Nth(const std::wstring& text, const std::wstring& what, int n) {
  std::size_t at = text.find(what);
  for (int i = 0; i < n && at != kNone; ++i) at = text.find(what, at + 1);
  return at;
}

void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  const std::size_t old_start = Nth(c.before, c.quote, c.copy);
  ASSERT_NE(old_start, kNone);
  const AnchorTexts anchor =
      ZUREDID::AnchorTextsAt(c.before, old_start, old_start + c.quote.size());
  std::size_t start = 0;
  std::size_t end = 0;
  const bool found =
      ZUREDID::LocateAnchor(c.after, anchor, c.hint ? old_start : kNone, &start, &end);
  if (c.covered.empty()) {
    EXPECT_FALSE(found) << "placed on \"" << fw::ToUtf8(c.after.substr(start, end - start)) << "\"";
    return;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(fw::ToUtf8(c.after.substr(start, end - start)), fw::ToUtf8(c.covered));
  EXPECT_EQ(start, Nth(c.after, c.covered, c.covered_copy));
}

TEST(LocateAnchor, AShortQuoteSurvivesItsSuffixGainingOrLosingEightCharacters) {
  // A three-character quote with a four-character prefix: the alignment
  // that finds it must also map the quote onto its own characters.
  const Case cases[] = {
      {"suffix gained 8", L"Say cat sat on the mat.", L"cat", 0, L"Say cat sat quietly on the mat.",
       false, L"cat", 0},
      {"suffix lost 8", L"Say cat now sat on the mat.", L"cat", 0, L"Say cat on the mat.", false,
       L"cat", 0},
      {"suffix gained 8, quote respelled", L"Say cat sat on the mat.", L"cat", 0,
       L"Say cut sat quietly on the mat.", false, L"cut", 0},
  };
  for (const Case& c : cases) Check(c);
}

TEST(LocateAnchor, AnEditedQuoteIsNotMovedToAnUneditedCopyElsewhere) {
  const std::wstring sentence =
      L"When the work is done, always restart the whole service after you change its settings.";
  const Case cases[] = {
      // The context tells the copies apart: only the second follows "log. ".
      {"repeated sentence, context differs",
       L"Restart the service after each upgrade. Then check the log. Restart the service after "
       L"each upgrade.",
       L"the service", 1,
       L"Restart the service after each upgrade. Then check the log. Restart the daemon after "
       L"each upgrade.",
       false, L"the daemon", 0},
      // Context and quote alike in both copies: the old position decides.
      {"repeated sentence, same context", sentence + L" " + sentence, L"whole", 1,
       sentence + L" " +
           L"When the work is done, always restart the entire service after you change its "
           L"settings.",
       true, L"entire", 0},
      {"common one-word quote rewritten",
       L"Open the file. Save it in the folder named after the project.", L"the", 1,
       L"Open the file. Save it in a folder named after the project.", false, L"a", 1},
      {"common one-word quote, word added next to it",
       L"Open the file. Save it in the folder named after the project.", L"the", 1,
       L"Open the file. Save it in the new folder named after the project.", false, L"the", 1},
  };
  for (const Case& c : cases) Check(c);
}

TEST(LocateAnchor, ARangeNeverStartsOrEndsInsideAWordTheQuoteDidNotCut) {
  const Case cases[] = {
      {"µm edited to autumn", L"The coating is 10 µm thick on each side.", L"µm", 0,
       L"The coating is 10 autumn thick on each side.", false, L"autumn", 0},
      {"art edited to start", L"He loves the art of war and peace.", L"art", 0,
       L"He loves the start of war and peace.", false, L"start", 0},
      {"last word respelled longer", L"Install the new package before the weekend.", L"new package",
       0, L"Install the new packages before the weekend.", false, L"new packages", 0},
      {"a quote that cut a word may again", L"The internationally known band plays tonight.",
       L"national", 0, L"The internationally famous band plays tonight.", false, L"national", 0},
  };
  for (const Case& c : cases) Check(c);
}

TEST(LocateAnchor, TextIsReportedLostOnlyWhenQuoteAndContextAreGone) {
  const Case cases[] = {
      {"quote rewritten, both contexts kept", L"Alpha beta gamma delta epsilon zeta eta theta.",
       L"gamma delta", 0, L"Alpha beta lambda mu epsilon zeta eta theta.", false, L"lambda mu", 0},
      {"quote and context gone", L"Alpha beta gamma delta epsilon zeta eta theta.", L"delta", 0,
       L"Something else entirely, with nothing in common here.", false, L"", 0},
      {"quote deleted, its contexts now meet",
       L"One two three four. Five six seven eight. Nine ten eleven twelve.",
       L"Five six seven eight.", 0, L"One two three four. Nine ten eleven twelve.", false, L"", 0},
      {"long quote kept, both contexts gone",
       L"First part of the page. The archive keeps every release for a year. Last part here.",
       L"The archive keeps every release for a year.", 0,
       L"Other words now. The archive keeps each release for a year. Different ending too.", false,
       L"The archive keeps each release for a year.", 0},
  };
  for (const Case& c : cases) Check(c);
}

TEST(LocateAnchor, AnEdgeNeitherTheQuoteNorItsContextVouchesForIsNotGuessed) {
  const Case cases[] = {
      // The quote's first word and the word before it both changed: whether
      // "big" replaced "daily" or came with "summary" cannot be told.
      {"first word and the context before it edited",
       L"Please read the daily report on the server before noon.", L"report on the server", 0,
       L"Please read the big summary on the server before noon.", true, L"", 0},
      // The same at the end, after the quote's last word.
      {"last word and the context after it edited",
       L"Please read the daily report on the server before noon.", L"the daily report", 0,
       L"Please read the daily memo, as agreed, noon.", true, L"", 0},
      // Where the context next to the edited edge survives, the edge holds.
      {"first word edited, context before it kept",
       L"Please read the daily report on the server before noon.", L"report on the server", 0,
       L"Please read the daily summary on the server before noon.", true, L"summary on the server",
       0},
      // A quote that ended its block ends where the block now ends.
      {"last word edited at the end of its block",
       L"First block of text here.\nThe lamp stays on all night\nNext block starts here.",
       L"stays on all night", 0,
       L"First block of text here.\nThe lamp stays on all evening\nAnother block follows now.",
       true, L"stays on all evening", 0},
      // A one-word quote rewritten while words were added next to it: which
      // of them is the quote's is a guess.
      {"rewritten one-word quote with words added next to it",
       L"The coating is 10 µm thick on each side.", L"µm", 0,
       L"The coating is 10 when autumn install thick on each side.", true, L"", 0},
      {"rewritten two-word quote with a word added next to it",
       L"The coating is quite thin on each side of the plate.", L"quite thin", 0,
       L"The coating is very fine now on each side of the plate.", true, L"", 0},
  };
  for (const Case& c : cases) Check(c);
}

TEST(LocateAnchor, CopiesTheContextCannotTellApartAreToldByANearOldPositionOrNotAtAll) {
  // Both copies have the same words around the quote; the old context's
  // outer words are gone from both.
  const std::wstring before =
      L"Aaaa bbbb cccc dddd. Check the valve every day. Eeee ffff gggg hhhh.";
  const std::wstring after =
      L"Xxxx yyyy zzzz wwww. Check the valve every day. Mmmm nnnn kkkk jjjj. Some other text "
      L"between the two copies, long enough to keep them apart. Qqqq rrrr ssss tttt. Check the "
      L"valve every day. Uuuu vvvv oooo pppp.";
  const Case cases[] = {
      {"no old position: neither", before, L"valve", 0, after, false, L"", 0},
      {"the old position plainly nearer one copy", before, L"valve", 0, after, true, L"valve", 0},
      // Blocks added before brought a copy to the old position. Where its
      // context is mostly gone, the exact copy further on is the anchor;
      // where it nearly holds too, the two cannot be told apart.
      {"a copy at the old position, its context mostly gone",
       L"Some opening words. Keep the lamp on at night. Closing words follow.", L"lamp", 0,
       L"Some opening words. Keep the lamp on during storms. Some opening words. Keep the lamp "
       L"on at night. Closing words follow.",
       true, L"lamp", 1},
      {"a copy at the old position, its context nearly kept",
       L"Some opening words. Keep the lamp on at night. Closing words follow.", L"lamp", 0,
       L"Some opening words. Keep the lamp on at night! Some opening words. Keep the lamp on at "
       L"night. Closing words follow.",
       true, L"", 0},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
