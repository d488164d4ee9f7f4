#include "time/time_value.h"

#include <charconv>
#include <chrono>
#include <ctime>

namespace tralbex {

int64_t UnwrapTimeValue(uint32_t secondsSince1970Mod32, int64_t now) {
  // Of the values congruent to the count modulo 2^32, take the one closest to now.
  int64_t base = static_cast<int64_t>(secondsSince1970Mod32);
  int64_t era = (now - base) / kEraSeconds;
  int64_t best = base + era * kEraSeconds;
  for (int64_t candidate : {best - kEraSeconds, best + kEraSeconds}) {
    int64_t d = candidate - now, b = best - now;
    if ((d < 0 ? -d : d) < (b < 0 ? -b : b)) best = candidate;
  }
  return best;
}

int64_t DecodeRfc868(uint32_t secondsSince1900, int64_t now) {
  uint32_t unixMod32 = static_cast<uint32_t>(static_cast<int64_t>(secondsSince1900) - kSeconds1900To1970);
  return UnwrapTimeValue(unixMod32, now);
}

std::string OffsetEntryText(int index) {
  int value = kOffsetMin + index * 100;
  if (value > 0) return "+" + std::to_string(value);
  return std::to_string(value);
}

int OffsetEntryIndex(int offset) {
  int index = (offset - kOffsetMin) / 100;
  if (index < 0) return 0;
  if (index >= kOffsetEntries) return kOffsetEntries - 1;
  return index;
}

int OffsetEntryValue(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool ParseOffset(std::string_view text, int& offset) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.size() > 5) return false;
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  if (negative) value = -value;
  if (value < kOffsetMin || value > kOffsetMax) return false;
  offset = value;
  return true;
}

bool LocalCalendar(int64_t secondsSince1970, CivilTime& out) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  if (!localtime_r(&t, &local)) return false;
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  return true;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace tralbex
