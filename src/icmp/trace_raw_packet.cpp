#include "icmp/trace_raw_packet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "icmp/checksum.h"
#include "net/byte_reader.h"

namespace tralbex {

namespace {

// Four bytes kept in network order (an address).
[[nodiscard]] bool ReadAddress(ByteReader& reader, uint32_t& out) {
  std::span<const uint8_t> bytes;
  if (!reader.ReadBytes(4, bytes)) return false;
  std::memcpy(&out, bytes.data(), 4);
  return true;
}

struct IpHeader {
  uint8_t protocol = 0;
  uint32_t source = 0;
  uint32_t destination = 0;
};

// RFC 791 header: version/IHL, TOS, total length, identification, flags/fragment, TTL, protocol,
// checksum, source, destination, options. Leaves the reader after the options.
bool ReadIpHeader(ByteReader& reader, IpHeader& header) {
  ByteReader r = reader;
  uint8_t versionIhl = 0;
  if (!r.ReadU8(versionIhl)) return false;
  std::size_t headerBytes = static_cast<std::size_t>(versionIhl & 0x0F) * 4;
  if ((versionIhl >> 4) != 4 || headerBytes < kIpHeaderBytes) return false;
  ByteReader fields;
  if (!reader.ReadSub(headerBytes, fields)) return false;
  uint8_t ttl = 0;
  if (!fields.Skip(1 /* version/IHL */ + 1 /* TOS */ + 2 /* total length */ + 2 /* identification */ +
                   2 /* flags, fragment offset */) ||
      !fields.ReadU8(ttl) || !fields.ReadU8(header.protocol) || !fields.Skip(2 /* checksum */) ||
      !ReadAddress(fields, header.source) || !ReadAddress(fields, header.destination))
    return false;
  return true;
}

struct IcmpHeader {
  uint8_t type = 0;
  uint8_t code = 0;
  uint16_t identifier = 0;
  uint16_t sequence = 0;
};

bool ReadIcmpHeader(ByteReader& reader, IcmpHeader& header) {
  ByteReader r = reader;
  if (!r.ReadU8(header.type) || !r.ReadU8(header.code) || !r.Skip(2 /* checksum */) ||
      !r.ReadU16(header.identifier) || !r.ReadU16(header.sequence))
    return false;
  reader = r;
  return true;
}

bool IsErrorQuotingProbe(uint8_t type, uint8_t code) {
  switch (type) {
    case kIcmpUnreachable: return code != kIcmpPortUnreachableCode;  // never caused by an echo
    case kIcmpSourceQuench:
    case kIcmpRedirect:
    case kIcmpTimeExceeded:
    case kIcmpParameterProblem: return true;
    default: return false;
  }
}

}  // namespace

std::array<uint8_t, kRawProbeBytes> BuildRawProbe(const RawProbeId& probe, std::string_view payloadText,
                                                  uint32_t sendTick) {
  std::array<uint8_t, kRawProbeBytes> packet{};
  packet[0] = kRawEchoRequest;
  packet[1] = 0;
  packet[4] = static_cast<uint8_t>(probe.identifier >> 8);
  packet[5] = static_cast<uint8_t>(probe.identifier);
  packet[6] = static_cast<uint8_t>(probe.sequence >> 8);
  packet[7] = static_cast<uint8_t>(probe.sequence);
  std::size_t textBytes = std::min(payloadText.size(), kRawPayloadBytes);
  std::memcpy(packet.data() + kIcmpHeaderBytes, payloadText.data(), textBytes);
  std::memcpy(packet.data() + kIcmpHeaderBytes, &sendTick, sizeof sendTick);
  uint16_t sum = Checksum(packet.data(), packet.size());
  std::memcpy(packet.data() + 2, &sum, 2);
  return packet;
}

std::array<uint8_t, kIpHeaderBytes> BuildRawIpHeader(uint16_t identification, uint8_t ttl, uint32_t source,
                                                     uint32_t destination) {
  std::array<uint8_t, kIpHeaderBytes> header{};
  header[0] = 0x45;  // version 4, five 32-bit words
  header[1] = 0;     // TOS
  header[2] = static_cast<uint8_t>(kRawPacketBytes >> 8);
  header[3] = static_cast<uint8_t>(kRawPacketBytes & 0xFF);
  header[4] = static_cast<uint8_t>(identification >> 8);
  header[5] = static_cast<uint8_t>(identification);
  header[8] = ttl;
  header[9] = kProtocolIcmp;
  std::memcpy(header.data() + 12, &source, 4);
  std::memcpy(header.data() + 16, &destination, 4);
  uint16_t sum = Checksum(header.data(), header.size());
  std::memcpy(header.data() + 10, &sum, 2);
  return header;
}

RawReply ParseRawReply(std::span<const uint8_t> datagram, const RawProbeId& probe) {
  RawReply reply;
  ByteReader reader(datagram);
  IpHeader outer;
  IcmpHeader icmp;
  if (!ReadIpHeader(reader, outer) || outer.protocol != kProtocolIcmp || !ReadIcmpHeader(reader, icmp))
    return reply;
  reply.type = icmp.type;
  reply.code = icmp.code;

  if (icmp.type == kRawEchoReply) {
    reply.answer = icmp.identifier == probe.identifier && icmp.sequence == probe.sequence;
    return reply;
  }
  if (!IsErrorQuotingProbe(icmp.type, icmp.code)) return reply;

  // RFC 792: an error quotes the offending datagram's IP header and at least its first 8 data bytes,
  // which for our probe is the echo request header with its identifier and sequence.
  ByteReader quote(reader.Rest());
  IpHeader quotedIp;
  IcmpHeader quotedIcmp;
  if (!ReadIpHeader(quote, quotedIp) || quotedIp.protocol != kProtocolIcmp ||
      quotedIp.destination != probe.destination || !ReadIcmpHeader(quote, quotedIcmp))
    return reply;
  reply.answer = quotedIcmp.type == kRawEchoRequest && quotedIcmp.identifier == probe.identifier &&
                 quotedIcmp.sequence == probe.sequence;
  return reply;
}

}  // namespace tralbex
