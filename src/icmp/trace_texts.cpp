#include "icmp/trace_texts.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "net/time_text.h"

namespace tralbex {

namespace {

constexpr int kFirstStatus = 11001;
constexpr const char* kStatusTexts[] = {
    "buffer too small",               // 11001
    "Network Unreachable",            // 11002
    "Host Unreachable",               // 11003
    "protocol unreachable",           // 11004
    "Port Unreachable",               // 11005
    "no resources",                   // 11006
    "bad option",                     // 11007
    "hardware error",                 // 11008
    "packet too big",                 // 11009
    "Timed out",                      // 11010
    "bad request",                    // 11011
    "bad route",                      // 11012
    "TTL expired during transit",     // 11013
    "TTL expired during reassembly",  // 11014
    "parameter problem",              // 11015
    "source quench",                  // 11016
    "option too big",                 // 11017
    "bad destination",                // 11018
};
constexpr int kStatusCount = static_cast<int>(std::size(kStatusTexts));

constexpr const char* kTypeNames[] = {
    "Echo Reply", "ICMP 1", "ICMP 2", "DestUnrchbl", "SrcQnch", "Redirect", "6", "7", "Echo", "9", "10",
    "Time Exceed", "ParamPrblm", "Timestamp", "Timestamp reply", "InfoRqst", "InfoRply",
};
constexpr int kTypeCount = static_cast<int>(std::size(kTypeNames));

// Longer than any line the engines print: an address, a host name (255) and the numbers.
constexpr std::size_t kLineBuffer = 512;

}  // namespace

std::string IcmpStatusText(int status) {
  if (status == 0) return {};
  if (status >= kFirstStatus && status < kFirstStatus + kStatusCount) return kStatusTexts[status - kFirstStatus];
  return FormatLine("%s %u", "return code", static_cast<unsigned>(status));
}

const char* IcmpTypeName(int type) {
  if (type >= 0 && type < kTypeCount) return kTypeNames[type];
  return "Out-of-range";
}

std::string TraceDiffText(int64_t micros) {
  if (micros < 0) {
    const std::string magnitude = FormatMicros(static_cast<uint64_t>(-micros));
    // A change that rounds to nothing is no change: no "-0.00".
    return magnitude == "0.00" ? magnitude : "-" + magnitude;
  }
  return FormatMicros(static_cast<uint64_t>(micros));
}

std::string FormatLine(const char* format, ...) {
  char buffer[kLineBuffer];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

}  // namespace tralbex
