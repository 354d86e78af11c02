/*
 * Checks the date class in its three states and the helper that returns the current time. The
 * constructor judges the fields and sets the status, and Format looks at that status first: a
 * valid date fills in the pattern, a null one gives an empty text and an invalid one a fixed
 * message.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/framework/text_convert.h"
#include "platform/utility/paths.h"

namespace {

constexpr wchar_t kFormat[] = L"%Y-%m-%dT%H:%M:%S";

TEST(COleDateTime, FormatsValidDates) {
  const COleDateTime date(2024, 2, 29, 13, 5, 9);
  EXPECT_EQ(date.GetStatus(), COleDateTime::valid);
  EXPECT_EQ(date.Format(kFormat), L"2024-02-29T13:05:09");
  EXPECT_EQ(date.Format(L"%a %j"), L"Thu 060");  // weekday and day of the year are filled in
  // Year 100 is the lowest accepted, padded to four digits; 99 is among the invalid cases below.
  EXPECT_EQ(COleDateTime(100, 1, 1, 0, 0, 0).Format(kFormat), L"0100-01-01T00:00:00");
  EXPECT_EQ(date.Format(L"%%Y=%Y"), L"%Y=2024");
  EXPECT_EQ(date.Format(L""), L"");
}

TEST(COleDateTime, NullAndInvalidDatesHaveTheirOwnTexts) {
  EXPECT_EQ(COleDateTime().GetStatus(), COleDateTime::null);
  EXPECT_EQ(COleDateTime().Format(kFormat), L"");
  struct Case {
    int year, month, day, hour, minute, second;
  };
  // Each row puts one field just outside its range, such as 29 February in a non-leap year, hour
  // 24 or second 60.
  const Case invalid[] = {
      {2023, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0},
      {2024, 4, 31, 0, 0, 0}, {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
      {2024, 1, 1, 0, 0, 60}, {99, 1, 1, 0, 0, 0},    {10000, 1, 1, 0, 0, 0},
  };
  for (const Case& c : invalid) {
    const COleDateTime date(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(date.GetStatus(), COleDateTime::invalid) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(date.Format(kFormat), L"Invalid DateTime");
  }
  COleDateTime date(2024, 1, 1, 0, 0, 0);
  // The fields are still those of a good date, so the empty text comes from the status alone.
  date.SetStatus(COleDateTime::null);
  EXPECT_EQ(date.Format(kFormat), L"");
}

std::wstring LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The pattern yields 19 characters plus the terminator, so 64 is ample.
  char text[64];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &local);
  return fw::FromUtf8(text);
}

TEST(GetCurOleDateTime, IsTheCurrentLocalTime) {
  // Reading the clock on both sides brackets the tested call, so a second that ticks over in
  // between does not fail the test.
  const std::wstring before = LocalNow();
  const COleDateTime now = GetCurOleDateTime();
  const std::wstring after = LocalNow();
  ASSERT_EQ(now.GetStatus(), COleDateTime::valid);
  const std::wstring text = now.Format(kFormat);
  // Same fixed-width form on all three, so text order is time order.
  EXPECT_LE(before, text);
  EXPECT_LE(text, after);
}

}  // namespace
