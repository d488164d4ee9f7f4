#include "net/time_text.h"

#include <cmath>
#include <cstdio>

namespace tralbex {

std::string FormatMs(double ms) {
  if (!(ms > 0)) ms = 0;  // also NaN
  char text[32];
  // Round first so that 9.996 is shown as "10", not "10.00".
  const double hundredths = std::round(ms * 100.0) / 100.0;
  if (hundredths < 10.0) {
    std::snprintf(text, sizeof text, "%.2f", hundredths);
  } else {
    std::snprintf(text, sizeof text, "%.0f", std::round(ms));
  }
  return text;
}

std::string FormatMicros(uint64_t micros) { return FormatMs(static_cast<double>(micros) / 1000.0); }

RoundTripStats ComputeRoundTripStats(const std::vector<uint64_t>& micros) {
  RoundTripStats s;
  if (micros.empty()) return s;
  s.count = static_cast<unsigned>(micros.size());
  double sum = 0;
  uint64_t lo = micros.front(), hi = micros.front();
  for (uint64_t m : micros) {
    sum += static_cast<double>(m);
    if (m < lo) lo = m;
    if (m > hi) hi = m;
  }
  const double avg = sum / static_cast<double>(micros.size());
  double squares = 0;
  for (uint64_t m : micros) squares += (static_cast<double>(m) - avg) * (static_cast<double>(m) - avg);
  s.minMs = static_cast<double>(lo) / 1000.0;
  s.maxMs = static_cast<double>(hi) / 1000.0;
  s.avgMs = avg / 1000.0;
  s.mdevMs = std::sqrt(squares / static_cast<double>(micros.size())) / 1000.0;
  return s;
}

}  // namespace tralbex
