// One question to a time server: the Time protocol (RFC 868, TCP 37) or SNTP (RFC 4330, UDP 123).
// Blocking; bounded by the time-out; used by the Time page's query threads, the clock-setting mode and
// tralbex-cli.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/sinks.h"
#include "scan/probes.h"  // kTimePort

namespace tralbex {

enum class TimeProtocol : int { kTime = 0, kSntp = 1 };

inline constexpr unsigned kTimeQueryTimeoutMs = 5000;

// Status codes of a query besides 0 (success) and the probe's and sockets' own numbers.
inline constexpr int kTimeStatusResolveFailed = 999;
inline constexpr int kTimeStatusShortAnswer = 15;      // the Time server sent fewer than 4 bytes
inline constexpr int kTimeStatusBadReply = 21;         // SNTP: not a server's answer, or no transmit time
inline constexpr int kTimeStatusKissOfDeath = 22;      // SNTP: stratum 0
inline constexpr int kTimeStatusUnsynchronised = 23;   // SNTP: leap 3 or stratum above 15

// "time" / "sntp"; false for other names.
bool ParseTimeProtocol(std::string_view name, TimeProtocol& protocol);
const char* TimeProtocolName(TimeProtocol protocol);

struct TimeRequest {
  std::string host;                 // name or dotted address
  TimeProtocol protocol = TimeProtocol::kTime;
  uint16_t port = 0;                // 0: the protocol's own (37 or 123); tests use others
  unsigned timeoutMs = kTimeQueryTimeoutMs;
  RunState* stop = nullptr;         // anything but Running ends the wait early (SNTP) or between steps
  TraceSink* trace = nullptr;
};

struct TimeAnswer {
  int status = 0;            // 0, kTimeStatusResolveFailed, a probe or sockets code, or a code above
  int64_t localMs = 0;       // our clock when the answer arrived (ms since 1970)
  int64_t serverMs = 0;      // the server's time at that moment (ms since 1970); status 0 only
  // SNTP only:
  int64_t delayMs = 0;
  int stratum = 0;
  std::string kiss;          // kiss-o'-death code
  int64_t OffsetMs() const { return serverMs - localMs; }  // server's clock minus ours
};

// Resolves the host and asks it once.
TimeAnswer QueryTime(const TimeRequest& request);

}  // namespace tralbex
