#include "platform/utility/date_time.h"

#include <cstdio>
#include <ctime>
#include <cwchar>
#include <vector>

#include "platform/framework/clock.h"

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second)
    : year_(year), month_(month), day_(day), hour_(hour), minute_(minute), second_(second) {
  const bool in_range = year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                        day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
                        minute <= 59 && second >= 0 && second <= 59;
  status_ = in_range ? valid : invalid;
}

COleDateTime COleDateTime::GetCurrentTime() {
  const std::time_t now = fw::CurrentClock()->Now();
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
    COleDateTime result;
    result.SetStatus(invalid);
    return result;
  }
  // A leap second (60) is shown as the last second of its minute.
  return COleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

std::wstring COleDateTime::Format(const std::wstring& format) const {
  if (status_ == null) return std::wstring();
  if (status_ == invalid) return L"Invalid DateTime";
  if (format.empty()) return std::wstring();
  std::tm fields{};
  fields.tm_year = year_ - 1900;
  fields.tm_mon = month_ - 1;
  fields.tm_mday = day_;
  fields.tm_hour = hour_;
  fields.tm_min = minute_;
  fields.tm_sec = second_;
  // timegm fills in the weekday and the day of the year without any zone.
  std::tm normalised = fields;
  if (timegm(&normalised) != static_cast<std::time_t>(-1)) {
    fields.tm_wday = normalised.tm_wday;
    fields.tm_yday = normalised.tm_yday;
  }
  fields.tm_isdst = -1;
  // The C library writes years before 1000 with fewer digits; the year is
  // always written with four, so the text keeps one width and sorts in time order.
  std::wstring expanded;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == L'%' && i + 1 < format.size()) {
      if (format[i + 1] == L'Y') {
        wchar_t year[8];
        std::swprintf(year, 8, L"%04d", year_);
        expanded += year;
        ++i;
        continue;
      }
      expanded.append(format, i, 2);  // keeps "%%" from starting a directive
      ++i;
      continue;
    }
    expanded.push_back(format[i]);
  }
  // wcsftime reports 0 both for a full buffer and an empty result; a few
  // growing tries tell them apart.
  for (size_t size = 128; size <= 16384; size *= 4) {
    std::vector<wchar_t> buffer(size);
    const size_t written = std::wcsftime(buffer.data(), size, expanded.c_str(), &fields);
    if (written > 0) return std::wstring(buffer.data(), written);
  }
  return std::wstring();
}

COleDateTime GetCurOleDateTime() { return COleDateTime::GetCurrentTime(); }
