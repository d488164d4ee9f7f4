// Packets of the raw traceroute engines: the echo request they send, the IPv4 header the raw IP engine
// puts in front of it, and the reading of what comes back on the raw ICMP socket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tralbex {

inline constexpr std::size_t kIpHeaderBytes = 20;       // an IPv4 header without options
inline constexpr std::size_t kIpHeaderMaxBytes = 60;    // header length field 15 x 4
inline constexpr std::size_t kIcmpHeaderBytes = 8;      // type, code, checksum, identifier, sequence
inline constexpr std::size_t kRawPayloadBytes = 58;     // the payload text cut or padded to this size
inline constexpr std::size_t kRawProbeBytes = kIcmpHeaderBytes + kRawPayloadBytes;   // 66
inline constexpr std::size_t kRawPacketBytes = kIpHeaderBytes + kRawProbeBytes;      // 86

// Receive buffer for one reply datagram: the largest IP header, the ICMP header, and the quoted IP
// header and ICMP header of an error message.
inline constexpr std::size_t kRawReceiveBytes = 2 * (kIpHeaderMaxBytes + kIcmpHeaderBytes) + kRawPayloadBytes;

inline constexpr uint8_t kRawEchoReply = 0;
inline constexpr uint8_t kIcmpUnreachable = 3;
inline constexpr uint8_t kIcmpPortUnreachableCode = 3;
inline constexpr uint8_t kIcmpSourceQuench = 4;
inline constexpr uint8_t kIcmpRedirect = 5;
inline constexpr uint8_t kRawEchoRequest = 8;
inline constexpr uint8_t kIcmpTimeExceeded = 11;
inline constexpr uint8_t kIcmpParameterProblem = 12;
inline constexpr uint8_t kProtocolIcmp = 1;

// What identifies one probe in a reply.
struct RawProbeId {
  uint32_t destination = 0;  // network byte order
  uint16_t identifier = 0;   // per trace
  uint16_t sequence = 0;     // the hop number
};

// The 66-byte echo request: type 8, code 0, checksum, identifier and sequence (big-endian), then the
// payload text cut or padded with zero bytes to 58 bytes whose first four bytes are replaced by the send
// tick count.
std::array<uint8_t, kRawProbeBytes> BuildRawProbe(const RawProbeId& probe, std::string_view payloadText,
                                                  uint32_t sendTick);

// The 20-byte IPv4 header in front of the probe: version 4, 5 words, TOS 0, total length 86, the given
// identification, no fragment bits, the hop as TTL, protocol ICMP, header checksum, source and
// destination in network byte order.
std::array<uint8_t, kIpHeaderBytes> BuildRawIpHeader(uint16_t identification, uint8_t ttl, uint32_t source,
                                                     uint32_t destination);

// A datagram read from the raw ICMP socket, IP header first.
struct RawReply {
  bool answer = false;  // an answer to the probe: its echo reply, or an ICMP error quoting it
  int type = -1;        // ICMP type and code when the datagram was long enough to hold them
  int code = -1;
};

// Reads a datagram against the probe. An answer is an echo reply carrying the probe's identifier and
// sequence, or a time-exceeded, unreachable (except port unreachable), source quench, redirect or
// parameter problem message whose quoted IPv4 header is addressed to the probe's destination with
// protocol ICMP and whose quoted ICMP header is the probe's echo request. Everything else (other
// hosts' traffic, our own request seen on loopback, quotes cut before the ICMP identifier, anything
// malformed) is not an answer. Never reads outside the span.
RawReply ParseRawReply(std::span<const uint8_t> datagram, const RawProbeId& probe);

}  // namespace tralbex
