/*
 * Checks the review item: its defaults, the ways its status can change, and copying. Status is the
 * delicate part, because three calls write it: the setter taking an enum value, the setter taking
 * text, and the setter for the kind, which marks non-comments empty. The order of calls therefore
 * matters, and a status must be set after the kind if it is to last.
 */
#include "model/review_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReviewItem, DefaultsAreEmptyAndZero) {
  const rs::CReviewItem item;
  EXPECT_EQ(item.GetReviewID(), L"");
  EXPECT_EQ(item.GetServerReviewID(), L"");
  EXPECT_EQ(item.GetParentReviewID(), L"");
  EXPECT_EQ(item.GetReviewType(), rs::eComment);
  EXPECT_EQ(item.GetReviewStatus(), rs::eNoStatus);
  EXPECT_EQ(item.GetReviewFilePath(), L"");
  EXPECT_EQ(item.GetReviewerName(), L"");
  EXPECT_EQ(item.GetModifiedTime(), L"");
  EXPECT_EQ(item.GetReviewColor(), L"");
  EXPECT_EQ(item.GetReviewDetails(), L"");
  EXPECT_EQ(item.GetPositionInTopic(), 0);
  EXPECT_EQ(item.GetTopicTitle(), L"");
  EXPECT_EQ(item.GetLevel(), 0);
}

TEST(ReviewItem, StatusTextMustMatchWholeAndCaseSensitive) {
  struct Case {
    std::wstring text;
    rs::eReviewStatus expected;
  };
  // Only the three exact words are recognised. Different case, a blank on either side or a
  // shortened word gives no status, and no error is reported.
  const Case cases[] = {
      {L"Accepted", rs::eAccepted}, {L"Rejected", rs::eRejected},  {L"Empty", rs::eEmpty},
      {L"accepted", rs::eNoStatus}, {L"Accepted ", rs::eNoStatus}, {L" Rejected", rs::eNoStatus},
      {L"Accept", rs::eNoStatus},   {L"EMPTY", rs::eNoStatus},     {L"", rs::eNoStatus},
  };
  for (const Case& c : cases) {
    rs::CReviewItem item;
    item.SetReviewStatus(rs::eRejected);  // a match must overwrite, a miss must clear
    item.SetReviewStatus(c.text);
    EXPECT_EQ(item.GetReviewStatus(), c.expected) << "'" << c.text << "'";
  }
}

// A host that overrides the status setter sees every status change, the
// textual ones included.
class RecordingItem : public rs::CReviewItem {
 public:
  using rs::CReviewItem::SetReviewStatus;
  // Overriding one overload hides the base's others, so the using declaration is needed to keep
  // the text version callable on this class.
  void SetReviewStatus(rs::eReviewStatus status) override {
    seen.push_back(status);
    // The qualified call stores the value in the base; without the qualifier the override would
    // call itself without end.
    rs::CReviewItem::SetReviewStatus(status);
  }
  std::vector<rs::eReviewStatus> seen;
};

// The calls go through a base reference to the text overload, which must hand its result to the
// virtual enum setter. Unknown text is passed on too, as eNoStatus, so two calls give two entries.
TEST(ReviewItem, TextStatusGoesThroughVirtualSetter) {
  RecordingItem item;
  rs::CReviewItem& base = item;
  base.SetReviewStatus(std::wstring(L"Accepted"));
  base.SetReviewStatus(std::wstring(L"nonsense"));
  EXPECT_EQ(item.seen, (std::vector<rs::eReviewStatus>{rs::eAccepted, rs::eNoStatus}));
}

// The setter stores what it is given, so readers of the status must be ready for values outside
// the enum's names, here 42.
TEST(ReviewItem, EnumStatusIsStoredWithoutRangeTest) {
  rs::CReviewItem item;
  item.SetReviewStatus(static_cast<rs::eReviewStatus>(42));
  EXPECT_EQ(static_cast<int>(item.GetReviewStatus()), 42);
}

TEST(ReviewItem, NonCommentKindMarksStatusEmpty) {
  struct Case {
    rs::eReviewType type;
    rs::eReviewStatus expected;
  };
  const Case cases[] = {
      {rs::eComment, rs::eAccepted},
      {rs::eInsert, rs::eEmpty},
      {rs::eRemove, rs::eEmpty},
      {rs::eReplace, rs::eEmpty},
  };
  for (const Case& c : cases) {
    rs::CReviewItem item;
    // Set before the kind, so that the effect shows: a comment keeps eAccepted, while the other
    // three kinds replace it with eEmpty.
    item.SetReviewStatus(rs::eAccepted);
    item.SetReviewType(c.type);
    EXPECT_EQ(item.GetReviewType(), c.type);
    EXPECT_EQ(item.GetReviewStatus(), c.expected) << c.type;
  }
}

// Gives fields values that differ from their defaults, and the three ids differ from each other,
// so a field lost or swapped in copying shows up. The kind is set before the status; the other way
// round, eRemove would turn eRejected into eEmpty.
rs::CReviewItem FilledItem() {
  rs::CReviewItem item;
  item.SetReviewID(L"r1");
  item.SetServerReviewID(L"s1");
  item.SetParentReviewID(L"p1");
  item.SetReviewType(rs::eRemove);
  item.SetReviewStatus(rs::eRejected);
  item.SetReviewFilePath(L"doc/a.html");
  item.SetReviewerName(L"Ada Lovelace");
  item.SetModifiedTime(L"20240101120000-0000");
  item.SetReviewColor(L"#ff0000");
  item.SetReviewDetails(L"details");
  item.SetPositionInTopic(7);
  item.SetTopicTitle(L"Topic");
  item.SetLevel(1);
  item.SetStartPosition({1, 2, 3}, 4);
  item.SetEndPosition({5}, 6);
  return item;
}

// Expects exactly the values set by FilledItem, so a change to one must be made in the other.
void ExpectFilled(const rs::CReviewItem& item) {
  EXPECT_EQ(item.GetReviewID(), L"r1");
  EXPECT_EQ(item.GetServerReviewID(), L"s1");
  EXPECT_EQ(item.GetParentReviewID(), L"p1");
  EXPECT_EQ(item.GetReviewType(), rs::eRemove);
  EXPECT_EQ(item.GetReviewStatus(), rs::eRejected);
  EXPECT_EQ(item.GetReviewFilePath(), L"doc/a.html");
  EXPECT_EQ(item.GetReviewerName(), L"Ada Lovelace");
  EXPECT_EQ(item.GetModifiedTime(), L"20240101120000-0000");
  EXPECT_EQ(item.GetReviewColor(), L"#ff0000");
  EXPECT_EQ(item.GetReviewDetails(), L"details");
  EXPECT_EQ(item.GetPositionInTopic(), 7);
  EXPECT_EQ(item.GetTopicTitle(), L"Topic");
  EXPECT_EQ(item.GetLevel(), 1);
}

TEST(ReviewItem, CopiesAreCompleteAndIndependent) {
  const rs::CReviewItem source = FilledItem();
  rs::CReviewItem copy(source);
  ExpectFilled(copy);
  // Changes a text and a number in the copy, then makes sure that the source still has "r1" and
  // level 1.
  copy.SetReviewID(L"changed");
  copy.SetLevel(0);
  EXPECT_EQ(source.GetReviewID(), L"r1");
  EXPECT_EQ(source.GetLevel(), 1);

  rs::CReviewItem assigned;
  assigned = source;
  ExpectFilled(assigned);

  // Both names refer to one object, so this is self-assignment, which must leave the fields as
  // they were.
  rs::CReviewItem& alias = assigned;
  assigned = alias;
  ExpectFilled(assigned);
}

}  // namespace
