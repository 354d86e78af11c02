// The machine's time zone as the component needs it: the standard bias that
// GetTimeZoneInformation reports on the host's platform, and conversions
// between time values and broken-down UTC or local fields. Everything comes
// from the C library's zone data; nothing here changes the TZ variable,
// because that would race with every other thread of the host process.
#ifndef VZ_PLATFORM_FRAMEWORK_TIME_ZONE_H_
#define VZ_PLATFORM_FRAMEWORK_TIME_ZONE_H_

#include <ctime>

namespace fw {

// Standard bias of the current zone in minutes: UTC minus local standard time
// (negative east of UTC), daylight saving excluded. Berlin gives -60 all year,
// New York 300, UTC 0. Safe to call from any thread as long as no thread
// changes TZ at the same moment.
int StandardBiasMinutes();

// Time value of broken-down UTC fields (tm_wday, tm_yday and tm_isdst are
// ignored; fields out of range are normalised as timegm does). False when out
// is null or the fields cannot be represented.
bool UtcFieldsToTime(const std::tm& utc, std::time_t* out);

// Broken-down local time of a time value, daylight saving applied as the zone
// data says. False when out is null or the value cannot be converted.
bool TimeToLocalFields(std::time_t value, std::tm* out);

// As TimeToLocalFields, with the zone settings as StandardBiasMinutes or
// TimeToLocalFields last read them instead of reading them again: for many
// values converted in a row, where rereading the zone data for each one is
// most of the work.
bool TimeToLocalFieldsAsRead(std::time_t value, std::tm* out);

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_TIME_ZONE_H_
