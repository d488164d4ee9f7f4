// SNTP (RFC 4330) client messages: the request, the reply's checks, and the offset and delay.
//
//                       1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |LI | VN  |Mode |    Stratum    |     Poll      |   Precision   |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |                          Root Delay                           |
//  |                       Root Dispersion                         |
//  |                     Reference Identifier                      |
//  |                   Reference Timestamp (64)                    |
//  |                   Originate Timestamp (64)                    |
//  |                    Receive Timestamp (64)                     |
//  |                    Transmit Timestamp (64)                    |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tralbex {

inline constexpr uint16_t kSntpPort = 123;
inline constexpr std::size_t kNtpHeaderSize = 48;
inline constexpr int kNtpVersion = 4;
inline constexpr int kNtpModeClient = 3;
inline constexpr int kNtpModeServer = 4;
inline constexpr int kNtpLeapUnsynchronised = 3;
inline constexpr int kNtpMaxStratum = 15;  // 16 and above: not synchronised

// A 64-bit NTP timestamp: seconds since 1900 (mod 2^32) and a binary fraction.
struct NtpTimestamp {
  uint32_t seconds = 0;
  uint32_t fraction = 0;
  bool IsZero() const { return seconds == 0 && fraction == 0; }
  friend bool operator==(const NtpTimestamp&, const NtpTimestamp&) = default;
};

NtpTimestamp NtpFromUnixMs(int64_t unixMs);
// Milliseconds since 1970 of a timestamp, in the era nearest `nowMs`.
int64_t UnixMsFromNtp(NtpTimestamp t, int64_t nowMs);

struct SntpPacket {
  int leap = 0, version = 0, mode = 0, stratum = 0;
  int poll = 0, precision = 0;
  uint32_t rootDelay = 0, rootDispersion = 0;
  std::array<uint8_t, 4> referenceId{};
  NtpTimestamp reference, originate, receive, transmit;
};

// A client request (version 4, mode 3) whose transmit timestamp is `transmit`; the server copies it into
// its reply's originate field, which is how the answer is matched to the question.
std::array<uint8_t, kNtpHeaderSize> BuildSntpRequest(NtpTimestamp transmit);
// Serialises any packet (the test servers answer with it).
std::array<uint8_t, kNtpHeaderSize> EncodeSntpPacket(const SntpPacket& packet);

// Reads the 48-byte header; false when fewer bytes arrived. Extension fields and a MAC after the
// header are ignored.
bool ParseSntpPacket(std::span<const uint8_t> bytes, SntpPacket& packet);

// What a reply means for us.
enum class SntpVerdict {
  kGood,
  kNotOurs,         // originate timestamp is not our transmit time: a stray or spoofed answer, dropped
  kBadReply,        // not a server's answer (mode, version) or no transmit time
  kKissOfDeath,     // stratum 0 with a kiss code in referenceId: the server tells the client to go away
  kUnsynchronised,  // leap indicator 3, stratum 0 without a code, or above 15: the server has no time
};
SntpVerdict CheckSntpReply(const SntpPacket& reply, NtpTimestamp sent);

// The kiss code of a stratum-0 reply as printable text ("RATE", "DENY" ...).
std::string KissCode(const SntpPacket& reply);

// Offset of the server's clock against ours and the round-trip delay, in ms, from the four times of
// RFC 4330: T1 request sent, T2 request received, T3 reply sent, T4 reply received.
struct SntpMeasure {
  int64_t offsetMs = 0;  // ((T2 - T1) + (T3 - T4)) / 2: add it to our clock to get the server's
  int64_t delayMs = 0;   // (T4 - T1) - (T3 - T2)
};
SntpMeasure MeasureSntp(int64_t t1, int64_t t2, int64_t t3, int64_t t4);

}  // namespace tralbex
