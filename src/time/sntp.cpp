#include "time/sntp.h"

#include "time/time_value.h"

namespace tralbex {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

void PutStamp(uint8_t* p, NtpTimestamp t) {
  Put32(p, t.seconds);
  Put32(p + 4, t.fraction);
}

NtpTimestamp GetStamp(const uint8_t* p) { return {Get32(p), Get32(p + 4)}; }

// Byte offsets of the fields in the header diagram.
constexpr std::size_t kRootDelayAt = 4, kRootDispersionAt = 8, kReferenceIdAt = 12, kReferenceAt = 16,
                      kOriginateAt = 24, kReceiveAt = 32, kTransmitAt = 40;

}  // namespace

NtpTimestamp NtpFromUnixMs(int64_t unixMs) {
  int64_t seconds = unixMs / 1000, ms = unixMs % 1000;
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  NtpTimestamp t;
  t.seconds = static_cast<uint32_t>(seconds + kSeconds1900To1970);
  t.fraction = static_cast<uint32_t>((static_cast<uint64_t>(ms) << 32) / 1000);
  return t;
}

int64_t UnixMsFromNtp(NtpTimestamp t, int64_t nowMs) {
  int64_t nowSeconds = nowMs / 1000;
  int64_t seconds = DecodeRfc868(t.seconds, nowSeconds);
  int64_t ms = static_cast<int64_t>((static_cast<uint64_t>(t.fraction) * 1000 + (1ULL << 31)) >> 32);
  return seconds * 1000 + ms;
}

std::array<uint8_t, kNtpHeaderSize> EncodeSntpPacket(const SntpPacket& packet) {
  std::array<uint8_t, kNtpHeaderSize> out{};
  out[0] = static_cast<uint8_t>((packet.leap & 3) << 6 | (packet.version & 7) << 3 | (packet.mode & 7));
  out[1] = static_cast<uint8_t>(packet.stratum);
  out[2] = static_cast<uint8_t>(packet.poll);
  out[3] = static_cast<uint8_t>(packet.precision);
  Put32(&out[kRootDelayAt], packet.rootDelay);
  Put32(&out[kRootDispersionAt], packet.rootDispersion);
  for (std::size_t i = 0; i < 4; ++i) out[kReferenceIdAt + i] = packet.referenceId[i];
  PutStamp(&out[kReferenceAt], packet.reference);
  PutStamp(&out[kOriginateAt], packet.originate);
  PutStamp(&out[kReceiveAt], packet.receive);
  PutStamp(&out[kTransmitAt], packet.transmit);
  return out;
}

std::array<uint8_t, kNtpHeaderSize> BuildSntpRequest(NtpTimestamp transmit) {
  SntpPacket request;
  request.version = kNtpVersion;
  request.mode = kNtpModeClient;
  request.transmit = transmit;
  return EncodeSntpPacket(request);
}

bool ParseSntpPacket(std::span<const uint8_t> bytes, SntpPacket& packet) {
  if (bytes.size() < kNtpHeaderSize) return false;
  const uint8_t* p = bytes.data();
  packet.leap = p[0] >> 6;
  packet.version = (p[0] >> 3) & 7;
  packet.mode = p[0] & 7;
  packet.stratum = p[1];
  packet.poll = static_cast<int8_t>(p[2]);
  packet.precision = static_cast<int8_t>(p[3]);
  packet.rootDelay = Get32(p + kRootDelayAt);
  packet.rootDispersion = Get32(p + kRootDispersionAt);
  for (std::size_t i = 0; i < 4; ++i) packet.referenceId[i] = p[kReferenceIdAt + i];
  packet.reference = GetStamp(p + kReferenceAt);
  packet.originate = GetStamp(p + kOriginateAt);
  packet.receive = GetStamp(p + kReceiveAt);
  packet.transmit = GetStamp(p + kTransmitAt);
  return true;
}

SntpVerdict CheckSntpReply(const SntpPacket& reply, NtpTimestamp sent) {
  // RFC 4330 section 5: a reply that does not echo our transmit time answers someone else's question.
  if (!(reply.originate == sent)) return SntpVerdict::kNotOurs;
  if (reply.mode != kNtpModeServer || reply.version < 1 || reply.version > kNtpVersion) return SntpVerdict::kBadReply;
  // Stratum 0 with a kiss code is a kiss-o'-death (whatever the leap bits say); without one it is a
  // server that has no time to give (chrony answers so while it is unsynchronised).
  if (reply.stratum == 0) return KissCode(reply).empty() ? SntpVerdict::kUnsynchronised : SntpVerdict::kKissOfDeath;
  if (reply.transmit.IsZero()) return SntpVerdict::kBadReply;
  if (reply.leap == kNtpLeapUnsynchronised || reply.stratum > kNtpMaxStratum) return SntpVerdict::kUnsynchronised;
  return SntpVerdict::kGood;
}

std::string KissCode(const SntpPacket& reply) {
  std::string code;
  for (uint8_t c : reply.referenceId) {
    if (c == 0) break;
    code += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return code;
}

SntpMeasure MeasureSntp(int64_t t1, int64_t t2, int64_t t3, int64_t t4) {
  SntpMeasure m;
  m.offsetMs = ((t2 - t1) + (t3 - t4)) / 2;
  m.delayMs = (t4 - t1) - (t3 - t2);
  if (m.delayMs < 0) m.delayMs = 0;
  return m;
}

}  // namespace tralbex
