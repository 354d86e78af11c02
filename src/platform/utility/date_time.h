// Calendar dates of the host utility library; the current one is read on
// the installed clock (platform/framework/clock.h).
#ifndef VZ_PLATFORM_UTILITY_DATE_TIME_H_
#define VZ_PLATFORM_UTILITY_DATE_TIME_H_

#include <string>

// A calendar date and time (no zone) with a status.
class COleDateTime {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  // A null date.
  COleDateTime() = default;
  // Valid when the fields form a real date between the years 100 and 9999
  // and a time of day (seconds 0 to 59); invalid otherwise.
  COleDateTime(int year, int month, int day, int hour, int minute, int second);

  // The current local date and time; invalid when the clock cannot be read.
  static COleDateTime GetCurrentTime();

  DateTimeStatus GetStatus() const { return status_; }
  void SetStatus(DateTimeStatus status) { status_ = status; }

  int GetYear() const { return year_; }
  int GetMonth() const { return month_; }
  int GetDay() const { return day_; }
  int GetHour() const { return hour_; }
  int GetMinute() const { return minute_; }
  int GetSecond() const { return second_; }

  // The date formatted with strftime's directives ("%Y-%m-%dT%H:%M:%S"). A
  // null date gives an empty text, an invalid one "Invalid DateTime".
  std::wstring Format(const std::wstring& format) const;

 private:
  DateTimeStatus status_ = null;
  int year_ = 0;
  int month_ = 0;
  int day_ = 0;
  int hour_ = 0;
  int minute_ = 0;
  int second_ = 0;
};

// The current local date and time (COleDateTime::GetCurrentTime).
COleDateTime GetCurOleDateTime();

#endif  // VZ_PLATFORM_UTILITY_DATE_TIME_H_
