// Time values of the Time tool: the RFC 868 count and its era, the offset in hundredths of an hour, and
// calendar fields in local time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tralbex {

// Seconds from 1900-01-01 to 1970-01-01, the difference between RFC 868 (and NTP) time and Unix time.
inline constexpr int64_t kSeconds1900To1970 = 2208988800LL;
// The 32-bit RFC 868 count wraps every 2^32 seconds (first on 2036-02-07 06:28:16 UTC).
inline constexpr int64_t kEraSeconds = 1LL << 32;

// Unix seconds for a 32-bit count of seconds since 1900 (RFC 868 and NTP), taking the 2^32-second era
// that puts it nearest to `now` (Unix seconds of the local clock). So the count keeps its meaning after
// the wrap in 2036, for any server within 68 years of our clock.
int64_t DecodeRfc868(uint32_t secondsSince1900, int64_t now);
// The same for a count already reduced to Unix seconds modulo 2^32 (ProbeContext::TimeValue).
int64_t UnwrapTimeValue(uint32_t secondsSince1970Mod32, int64_t now);

// Offsets are hundredths of an hour; one unit is 36 seconds ("-500" is five hours behind).
inline constexpr int kSecondsPerOffsetUnit = 36;
inline constexpr int kOffsetMin = -1200;
inline constexpr int kOffsetMax = 1200;
inline constexpr int kOffsetEntries = 25;  // "-1200" .. "+1200" in steps of 100

// The offset list's entry `index` (0 .. 24): "-1200" ... "-100", "0", "+100" ... "+1200".
std::string OffsetEntryText(int index);
// The list entry of an offset value: (value + 1200) / 100, kept inside the list.
int OffsetEntryIndex(int offset);
// An entry's value: a leading "+" skipped, then a signed decimal number.
int OffsetEntryValue(std::string_view text);

// Reads an offset typed by the user: an optional sign and decimal digits, nothing else, within
// kOffsetMin .. kOffsetMax. False for anything else ("12ab", "", "+99999").
bool ParseOffset(std::string_view text, int& offset);

// Calendar fields of a moment in local time (the system's time-zone rules).
struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// False when the moment cannot be expressed (far outside the calendar's range).
bool LocalCalendar(int64_t secondsSince1970, CivilTime& out);

// Seconds since 1970 of the system clock, and the same with milliseconds.
int64_t NowSeconds();
int64_t NowMilliseconds();

}  // namespace tralbex
