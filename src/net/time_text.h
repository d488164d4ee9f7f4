// How the suite writes a measured time: round trips on a LAN take a few hundredths of a millisecond,
// so whole milliseconds would show every one of them as 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tralbex {

// Milliseconds as the rows, summaries and the CLI show them: two decimals below 10 ms ("0.06",
// "9.99"), whole milliseconds from 10 ms up ("10", "253"). Negative values count as 0.
std::string FormatMs(double ms);
std::string FormatMicros(uint64_t micros);

// Minimum, maximum, average and deviation of a set of round trips in microseconds. The deviation
// ("mdev", the jitter figure ping programs print) is computed as they compute it: the square root of
// the mean square less the squared mean, i.e. the population standard deviation.
struct RoundTripStats {
  unsigned count = 0;
  double minMs = 0, maxMs = 0, avgMs = 0, mdevMs = 0;
};
RoundTripStats ComputeRoundTripStats(const std::vector<uint64_t>& micros);

}  // namespace tralbex
