#include "platform/framework/time_zone.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/framework/clock.h"

namespace fw {
namespace {

// Re-reads the zone settings so that a zone the host selected through TZ is
// seen, as localtime() would; localtime_r alone may keep the settings it read
// first. The C library guards its zone data with a lock of its own, so
// concurrent calls are safe; only a concurrent setenv of TZ would race, and the
// component never does that.
void RefreshZone() { tzset(); }

// Offset of local time east of UTC, in seconds, at the given moment.
bool OffsetEastSeconds(std::time_t value, long* out) {
  std::tm local{};
  if (localtime_r(&value, &local) == nullptr) return false;
  *out = local.tm_gmtoff;
  return true;
}

}  // namespace

int StandardBiasMinutes() {
  RefreshZone();
  const std::time_t now = CurrentClock()->Now();
  std::tm today{};
  if (gmtime_r(&now, &today) == nullptr) return 0;

  // One moment in each half of this year: in a zone with daylight saving one
  // of them lies inside it. Daylight saving moves clocks ahead of standard
  // time, so the standard offset is the smaller of the two. This also gives
  // the winter offset for zones whose data models daylight saving as a
  // negative amount in winter (Europe/Dublin), which is the time that the
  // host's platform calls standard.
  std::tm january{};
  january.tm_year = today.tm_year;
  january.tm_mon = 0;
  january.tm_mday = 1;
  january.tm_hour = 12;
  std::tm july = january;
  july.tm_mon = 6;

  std::time_t january_value = 0;
  std::time_t july_value = 0;
  long january_east = 0;
  long july_east = 0;
  if (!UtcFieldsToTime(january, &january_value) || !UtcFieldsToTime(july, &july_value) ||
      !OffsetEastSeconds(january_value, &january_east) ||
      !OffsetEastSeconds(july_value, &july_east)) {
    return 0;
  }
  const long standard_east = std::min(january_east, july_east);
  return static_cast<int>(-standard_east / 60);
}

bool UtcFieldsToTime(const std::tm& utc, std::time_t* out) {
  if (out == nullptr) return false;
  std::tm fields = utc;
  fields.tm_isdst = 0;
  // -1 is also the valid value of 1969-12-31T23:59:59Z; only errno tells an
  // overflow apart.
  errno = 0;
  const std::time_t value = timegm(&fields);
  if (value == static_cast<std::time_t>(-1) && errno != 0) return false;
  *out = value;
  return true;
}

bool TimeToLocalFields(std::time_t value, std::tm* out) {
  if (out == nullptr) return false;
  RefreshZone();
  return localtime_r(&value, out) != nullptr;
}

bool TimeToLocalFieldsAsRead(std::time_t value, std::tm* out) {
  // localtime_r reads the zone data only when nothing has read it yet.
  return out != nullptr && localtime_r(&value, out) != nullptr;
}

}  // namespace fw
