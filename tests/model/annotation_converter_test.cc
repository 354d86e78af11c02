/*
 * Checks conversion between service annotation records and review items in both directions, and
 * the rewriting of service times into the client's format. Two builders give each record or item
 * values derived from its id, so an expectation shows which source field arrived where. Both list
 * conversions append to the caller's vector and report success as a bool, so the table tests begin
 * each case with a new vector. Expected times depend on the zone, which is state of the whole
 * process: a test that compares converted times first selects a zone through a scope guard, which
 * restores the old one at scope end.
 */
#include "model/annotation_converter.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using wn::api::data::Annotation;

// Selects a zone for the test process and puts the previous one back. The code
// under test never touches TZ; only the test does, before converting.
class ScopedZone {
 public:
  // Copies the old value before calling setenv, because the pointer from getenv may no longer be
  // valid once the environment changes. tzset then makes the C library take up the new zone.
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Unsetting TZ is not the same as setting it to an empty string: without TZ the system's default
  // zone applies. The two cases are therefore restored differently, and tzset runs last so that
  // the library follows the restored value.
  ~ScopedZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would restore the zone a second time, possibly in the middle of another guard's scope.
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  // Holds no value if TZ was not set at construction; an empty string means it was set but empty.
  std::optional<std::string> saved_;
};

// The C library does not report a zone it cannot find, it just falls back to UTC. Cases that need
// zone data ask here first, otherwise a machine without the data would show wrong digits instead
// of a clear reason.
bool ZoneFileExists(const std::string& zone) {
  return access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK) == 0;
}

// Id "a" gives reviewId "local-a" and text "text of a", so the two ids can't be mistaken for each
// other. The record is left unresolved, because resolved records are skipped by the conversion to
// items.
Annotation MakeAnnotation(const wchar_t* id, const wchar_t* type) {
  Annotation record;
  record.id = id;
  record.reviewId = std::wstring(L"local-") + id;
  record.type = type;
  record.text = L"text of " + record.id;
  record.filePath = L"doc/a.html";
  record.createdTime = L"2024-07-01T12:00:00Z";
  record.createdBy.firstName = L"Ada";
  record.createdBy.lastName = L"Lovelace";
  record.reviewItemId = L"item-1";
  record.bookmark.startData = {1, 2};
  record.bookmark.startOffset = 3;
  record.bookmark.endData = {4};
  record.bookmark.endOffset = 5;
  return record;
}

// Review id "a" gives server id "server-a" and details "details of a". Kind and status keep their
// defaults, comment and no status, until a test sets them. Level and parent together decide
// whether the item becomes an annotation, a reply or nothing.
std::shared_ptr<rs::CReviewItem> MakeItem(const wchar_t* review_id, int level,
                                          const wchar_t* parent) {
  auto item = std::make_shared<rs::CReviewItem>();
  item->SetReviewID(review_id);
  item->SetServerReviewID(std::wstring(L"server-") + review_id);
  item->SetLevel(level);
  item->SetParentReviewID(parent);
  item->SetReviewDetails(std::wstring(L"details of ") + review_id);
  item->SetReviewFilePath(L"doc/a.html");
  item->SetReviewerName(L"Ada Lovelace");
  item->SetModifiedTime(L"20240701120000-0000");
  return item;
}

// ---- Service records to review items ----

TEST(AnnotationsToReviewItems, KindMappingAndStatus) {
  struct Case {
    const wchar_t* text;
    rs::eReviewType expected;
  };
  // Only the exact lower-case words select comment, insert and remove. Other text ends up as
  // replace, including "Comment" with a capital, "insert " with a trailing blank and the empty
  // string.
  const Case cases[] = {
      {L"comment", rs::eComment}, {L"insert", rs::eInsert},     {L"remove", rs::eRemove},
      {L"replace", rs::eReplace}, {L"Comment", rs::eReplace},   {L"insert ", rs::eReplace},
      {L"", rs::eReplace},        {L"highlight", rs::eReplace},
  };
  for (const Case& c : cases) {
    kd::SharedPtrVector<rs::CReviewItem> items;
    ASSERT_TRUE(
        AnnotationConverter::AnnotationsToReviewItems({MakeAnnotation(L"a", c.text)}, &items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetReviewType(), c.expected) << c.text;
    // SetReviewType marks non-comments eEmpty; the converter clears it again.
    EXPECT_EQ(items[0]->GetReviewStatus(), rs::eNoStatus) << c.text;
  }
}

TEST(AnnotationsToReviewItems, CopiesFieldsAndSkipsResolved) {
  // The expected time below is in local digits, so the zone must be fixed: in UTC, 12:00:00Z stays
  // 120000 and the offset is written -0000.
  ScopedZone zone("UTC");
  Annotation resolved = MakeAnnotation(L"b", L"insert");
  resolved.resolved = true;
  Annotation no_first_name = MakeAnnotation(L"c", L"remove");
  no_first_name.createdBy.firstName.clear();

  // One item is already in the list. Of the three records "a", "b" and "c", the resolved "b" is
  // skipped, which makes 1 + 2 = 3 items, with "a" at index 1 and "c" at index 2.
  kd::SharedPtrVector<rs::CReviewItem> items;
  const auto existing = std::make_shared<rs::CReviewItem>();
  items.push_back(existing);
  ASSERT_TRUE(AnnotationConverter::AnnotationsToReviewItems(
      {MakeAnnotation(L"a", L"comment"), resolved, no_first_name}, &items));

  ASSERT_EQ(items.size(), 3u) << "existing item kept, resolved record skipped";
  // Compares pointers: the entry must be the same object as before, not an equal copy.
  EXPECT_EQ(items[0], existing);
  const rs::CReviewItem& a = *items[1];
  // The ids change names on the way: the record's reviewId becomes the item's review id, and the
  // record's id becomes its server review id.
  EXPECT_EQ(a.GetReviewID(), L"local-a");
  EXPECT_EQ(a.GetServerReviewID(), L"a");
  EXPECT_EQ(a.GetReviewDetails(), L"text of a");
  EXPECT_EQ(a.GetReviewFilePath(), L"doc/a.html");
  EXPECT_EQ(a.GetModifiedTime(), L"20240701120000-0000");
  EXPECT_EQ(a.GetReviewerName(), L"Ada Lovelace");
  EXPECT_EQ(a.GetLevel(), 0);
  EXPECT_EQ(a.GetParentReviewID(), L"");
  EXPECT_EQ(items[2]->GetServerReviewID(), L"c");
  EXPECT_EQ(items[2]->GetReviewerName(), L" Lovelace") << "the blank stays for an empty name";
}

// A null output is refused even when there is nothing to convert.
TEST(AnnotationsToReviewItems, NullOutputFails) {
  EXPECT_FALSE(AnnotationConverter::AnnotationsToReviewItems({}, nullptr));
}

// ---- Review items to service records ----

TEST(ReviewItemsToAnnotations, KindMappingAndResolved) {
  struct Case {
    rs::eReviewType type;
    const wchar_t* text;
  };
  // The mapping back has no fallback kind: the cast values 4 and -1 give empty text, whereas
  // unknown text in the other direction becomes replace.
  const Case kinds[] = {
      {rs::eComment, L"comment"},
      {rs::eInsert, L"insert"},
      {rs::eRemove, L"remove"},
      {rs::eReplace, L"replace"},
      {static_cast<rs::eReviewType>(4), L""},
      {static_cast<rs::eReviewType>(-1), L""},
  };
  for (const Case& c : kinds) {
    auto item = MakeItem(L"a", 0, L"");
    item->SetReviewType(c.type);
    std::vector<Annotation> out;
    ASSERT_TRUE(AnnotationConverter::ReviewItemsToAnnotations({item}, &out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, c.text) << c.type;
  }

  struct Status {
    rs::eReviewStatus status;
    bool resolved;
  };
  // Accepted and rejected both count as resolved, so the record no longer tells which of the two
  // it was. The empty status and the out-of-range value 9 stay unresolved.
  const Status statuses[] = {
      {rs::eNoStatus, false},
      {rs::eAccepted, true},
      {rs::eRejected, true},
      {rs::eEmpty, false},
      {static_cast<rs::eReviewStatus>(9), false},
  };
  for (const Status& s : statuses) {
    auto item = MakeItem(L"a", 0, L"");
    item->SetReviewStatus(s.status);
    std::vector<Annotation> out;
    ASSERT_TRUE(AnnotationConverter::ReviewItemsToAnnotations({item}, &out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].resolved, s.resolved) << s.status;
  }
}

TEST(ReviewItemsToAnnotations, CopiesFieldsOfAnAnnotation) {
  std::vector<Annotation> out(1);  // records are appended after what is there
  ASSERT_TRUE(AnnotationConverter::ReviewItemsToAnnotations({MakeItem(L"a", 0, L"")}, &out));
  ASSERT_EQ(out.size(), 2u);
  const Annotation& record = out[1];
  EXPECT_EQ(record.reviewId, L"a");
  EXPECT_EQ(record.id, L"server-a");
  EXPECT_EQ(record.text, L"details of a");
  EXPECT_EQ(record.filePath, L"doc/a.html");
  EXPECT_EQ(record.createdTime, L"20240701120000-0000") << "kept in client format";
  // The reviewer's name is not split: all of it goes into firstName and lastName stays empty.
  EXPECT_EQ(record.createdBy.firstName, L"Ada Lovelace");
  EXPECT_EQ(record.createdBy.lastName, L"");
  // Equals the item's level, 0 for this annotation and 1 for the reply in the next test.
  EXPECT_EQ(record.auxValue2, 0);
  // The item was given no position, so the bookmark stays at its defaults.
  EXPECT_TRUE(record.bookmark.startData.empty());
  EXPECT_EQ(record.bookmark.startOffset, 0);
  EXPECT_TRUE(record.comments.empty());
  EXPECT_EQ(record.reviewItemId, L"");
}

// A reply finds its parent only among annotations already output, so list order matters: "reply"
// follows "a" and is attached, while "early" precedes "b" and is lost. An annotation needs level 0
// and no parent; a reply needs level 1 and a known parent. The nine entries thus give two records
// and one comment, and the null pointer is passed over.
TEST(ReviewItemsToAnnotations, ReplyJoinsItsAnnotationOtherItemsAddNothing) {
  const kd::SharedPtrVector<rs::CReviewItem> items = {
      MakeItem(L"orphan", 1, L"unknown"),  // parent never output
      MakeItem(L"early", 1, L"b"),         // parent output only later
      MakeItem(L"a", 0, L""),
      MakeItem(L"b", 0, L""),
      MakeItem(L"reply", 1, L"a"),
      MakeItem(L"no-parent", 1, L""),  // level 1 without a parent
      MakeItem(L"odd", 0, L"a"),       // level 0 with a parent
      MakeItem(L"deep", 2, L"a"),      // other levels
      nullptr,
  };
  std::vector<Annotation> out;
  ASSERT_TRUE(AnnotationConverter::ReviewItemsToAnnotations(items, &out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].reviewId, L"a");
  EXPECT_EQ(out[1].reviewId, L"b");
  EXPECT_TRUE(out[1].comments.empty());
  ASSERT_EQ(out[0].comments.size(), 1u);
  const wn::api::data::Comment& reply = out[0].comments[0];
  EXPECT_EQ(reply.reviewId, L"reply");
  EXPECT_EQ(reply.id, L"server-reply");
  EXPECT_EQ(reply.text, L"details of reply");
  EXPECT_EQ(reply.createdBy.firstName, L"Ada Lovelace");
  EXPECT_EQ(reply.auxValue2, 1);
}

TEST(ReviewItemsToAnnotations, NullOutputFails) {
  EXPECT_FALSE(AnnotationConverter::ReviewItemsToAnnotations({}, nullptr));
}

// ---- Time conversion ----

struct ZoneCase {
  const char* zone;
  bool needs_zone_file;
  const wchar_t* service_time;
  const wchar_t* expected;
};

// The digits are local time with daylight saving applied, but the offset is the zone's standard
// one. Berlin in July turns 12:00 UTC into 14:00, yet the suffix is +0100. St. John's in January
// turns 08:30 into 05:00 with -0330. A zero offset is written -0000, since the plus sign appears
// just for zones ahead of UTC.
TEST(ConvertTimeToClientFormat, LocalDigitsAndStandardOffset) {
  const ZoneCase cases[] = {
      {"UTC", false, L"2024-07-01T12:00:00Z", L"20240701120000-0000"},
      {"UTC", false, L"2024-01-15T08:30:00", L"20240115083000-0000"},
      // Ahead of UTC with daylight saving: summer digits, standard offset.
      {"Europe/Berlin", true, L"2024-07-01T12:00:00Z", L"20240701140000+0100"},
      {"Europe/Berlin", true, L"2024-01-15T08:30:00", L"20240115093000+0100"},
      {"Europe/Berlin", true, L"2023-12-31T23:30:00", L"20240101003000+0100"},
      // Behind UTC.
      {"America/New_York", true, L"2024-07-01T12:00:00Z", L"20240701080000-0500"},
      {"America/New_York", true, L"2024-01-01T02:00:00", L"20231231210000-0500"},
      // Half-hour zones, both sides.
      {"Asia/Kolkata", true, L"2024-01-15T08:30:00", L"20240115140000+0530"},
      {"America/St_Johns", true, L"2024-01-15T08:30:00", L"20240115050000-0330"},
      // Southern hemisphere: January is summer.
      {"Australia/Sydney", true, L"2024-01-15T08:30:00", L"20240115193000+1000"},
      // A zone whose data calls winter the daylight-saving part: standard is
      // still the winter offset.
      {"Europe/Dublin", true, L"2024-07-01T12:00:00", L"20240701130000-0000"},
      // A rule string that needs no zone files.
      {"EST5EDT,M3.2.0,M11.1.0", false, L"2024-07-01T12:00:00", L"20240701080000-0500"},
  };
  // Cases without zone data are counted and passed over so that the others still run. The skip is
  // reported only after the loop, and a failure recorded earlier still fails the test.
  int skipped = 0;
  for (const ZoneCase& c : cases) {
    if (c.needs_zone_file && !ZoneFileExists(c.zone)) {
      ++skipped;
      continue;
    }
    // Lives for one pass of the loop, so the former zone is back before the next case begins.
    ScopedZone zone(c.zone);
    EXPECT_EQ(AnnotationConverter::ConvertTimeToClientFormat(c.service_time), c.expected)
        << c.zone << " " << c.service_time;
  }
  if (skipped > 0) {
    GTEST_SKIP() << skipped
                 << " zone cases skipped: /usr/share/zoneinfo is missing (install tzdata)";
  }
}

// One ClientTimeFormat converts many times with the zone read when it was
// made: a zone the host selected through TZ alone (no tzset) since the last
// conversion is seen, and each time gets its own daylight-saving digits.
TEST(ClientTimeFormat, ReadsTheZoneWhenMadeAndConvertsEachTimeAsTheOneOffDoes) {
  // The guard also undoes the plain setenv below, since its destructor restores the value found
  // before the test. The first conversion leaves the library set to UTC, so a zone that was not
  // read again would show up as UTC digits.
  ScopedZone restore("UTC");
  EXPECT_EQ(AnnotationConverter::ConvertTimeToClientFormat(L"2024-07-01T12:00:00"),
            L"20240701120000-0000");
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  // Must be made after the setenv above, because the zone is read at construction.
  const ClientTimeFormat times;
  // The third case is the very moment the clocks change: 07:00 UTC would be 02:00 standard time,
  // which on that day becomes 03:00. The last shows that unreadable text gives empty text here
  // too.
  const std::wstring cases[][2] = {
      {L"2024-07-01T12:00:00", L"20240701080000-0500"},
      {L"2024-01-15T08:30:00", L"20240115033000-0500"},
      {L"2024-03-10T07:00:00", L"20240310030000-0500"},
      {L"not a time", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(times.Convert(c[0]), c[1]) << c[0];
    EXPECT_EQ(AnnotationConverter::ConvertTimeToClientFormat(c[0]), c[1]) << c[0];
  }
}

// Reading stops after the seconds. A fraction is dropped, and a trailing "+05:00" is ignored, not
// applied, so 12:00 still counts as UTC. One-digit fields are accepted and padded, as in 9:5:3
// giving 090503.
TEST(ConvertTimeToClientFormat, IgnoresTrailingTextAndReadsShortFields) {
  ScopedZone zone("UTC");
  EXPECT_EQ(AnnotationConverter::ConvertTimeToClientFormat(L"2024-07-01T12:00:00.123Z"),
            L"20240701120000-0000");
  EXPECT_EQ(AnnotationConverter::ConvertTimeToClientFormat(L"2024-07-01T12:00:00+05:00"),
            L"20240701120000-0000");
  EXPECT_EQ(AnnotationConverter::ConvertTimeToClientFormat(L"2024-7-1T9:5:3"),
            L"20240701090503-0000");
  EXPECT_EQ(AnnotationConverter::ConvertTimeToClientFormat(L"2024-02-29T00:00:00"),
            L"20240229000000-0000");
}

TEST(ConvertTimeToClientFormat, TextNotMatchingFromItsStartGivesEmptyText) {
  ScopedZone zone("UTC");
  // Covers missing parts, text before the year, a wrong separator, a two-digit year and values out
  // of range. Days are checked against the month and year: 2023 has no 29 February and April has
  // no 31st. The last entry has a full-width hyphen, which does not count as "-".
  const wchar_t* bad[] = {
      L"",
      L"2024-07-01",
      L"2024-07-01T12:00",
      L" 2024-07-01T12:00:00",
      L"x2024-07-01T12:00:00",
      L"2024-07-01 12:00:00",
      L"24-07-01T12:00:00",
      L"2024-13-01T12:00:00",
      L"2024-00-01T12:00:00",
      L"2023-02-29T12:00:00",
      L"2024-04-31T12:00:00",
      L"2024-07-01T24:00:00",
      L"2024-07-01T12:60:00",
      L"2024-07-01T12:00:61",
      L"2024\uFF0D07-01T12:00:00",
  };
  for (const wchar_t* text : bad) {
    EXPECT_EQ(AnnotationConverter::ConvertTimeToClientFormat(text), L"") << text;
  }
}

}  // namespace
