#include "icmp/trace_raw_packet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "icmp/checksum.h"

namespace tralbex {
namespace {

uint32_t Ip(const char* text) { return inet_addr(text); }

const RawProbeId kProbe{Ip("10.9.4.2"), 0x1234, 3};

// Builders of received datagrams, IP header first as a raw socket delivers them.
std::vector<uint8_t> IpHeader(uint8_t protocol, uint32_t source, uint32_t destination, std::size_t optionWords = 0) {
  std::vector<uint8_t> h(kIpHeaderBytes + 4 * optionWords, 0);
  h[0] = static_cast<uint8_t>(0x40 | (5 + optionWords));
  h[8] = 64;
  h[9] = protocol;
  std::memcpy(&h[12], &source, 4);
  std::memcpy(&h[16], &destination, 4);
  return h;
}

std::vector<uint8_t> Icmp(uint8_t type, uint8_t code, uint16_t identifier, uint16_t sequence) {
  return {type, code, 0, 0, static_cast<uint8_t>(identifier >> 8), static_cast<uint8_t>(identifier),
          static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence)};
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An ICMP error from a router quoting a datagram.
std::vector<uint8_t> Error(uint8_t type, uint8_t code, const std::vector<uint8_t>& quoted) {
  return Cat({IpHeader(1, Ip("10.9.1.1"), Ip("10.9.0.2")), Icmp(type, code, 0, 0), quoted});
}

std::vector<uint8_t> QuotedProbe(uint32_t destination = Ip("10.9.4.2"), uint16_t id = 0x1234, uint16_t seq = 3) {
  return Cat({IpHeader(1, Ip("10.9.0.2"), destination), Icmp(8, 0, id, seq)});
}

TEST(RawProbe, EchoRequestWithChecksumAndTick) {
  auto probe = BuildRawProbe(kProbe, "from 10.9.0.2 gate 10.9.0.1 mask 255.255.255.0", 0xA1B2C3D4);
  EXPECT_EQ(probe[0], 8);
  EXPECT_EQ(probe[1], 0);
  EXPECT_EQ(probe[4], 0x12);
  EXPECT_EQ(probe[5], 0x34);
  EXPECT_EQ(probe[6], 0);
  EXPECT_EQ(probe[7], 3);
  uint32_t tick = 0;
  std::memcpy(&tick, &probe[8], 4);
  EXPECT_EQ(tick, 0xA1B2C3D4u);  // the text's first four bytes give way to the tick
  EXPECT_EQ(std::memcmp(&probe[12], " 10.9.0.2", 9), 0);
  EXPECT_EQ(probe[kRawProbeBytes - 1], 0);  // padded with zero bytes
  EXPECT_EQ(Checksum(probe.data(), probe.size()), 0);
}

TEST(RawProbe, LongPayloadTextIsCut) {
  std::string text(100, 'x');
  auto probe = BuildRawProbe(kProbe, text, 0);
  EXPECT_EQ(probe[kRawProbeBytes - 1], 'x');
  EXPECT_EQ(probe.size(), 66u);
}

TEST(RawIpHeader, FieldsAndChecksum) {
  auto h = BuildRawIpHeader(0xBEEF, 7, Ip("10.9.0.2"), Ip("10.9.4.2"));
  EXPECT_EQ(h[0], 0x45);
  EXPECT_EQ(h[1], 0);
  EXPECT_EQ(h[2] << 8 | h[3], 86);
  EXPECT_EQ(h[4] << 8 | h[5], 0xBEEF);
  EXPECT_EQ(h[6], 0);
  EXPECT_EQ(h[7], 0);
  EXPECT_EQ(h[8], 7);
  EXPECT_EQ(h[9], 1);
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 12, h.begin() + 16), (std::vector<uint8_t>{10, 9, 0, 2}));
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 16, h.end()), (std::vector<uint8_t>{10, 9, 4, 2}));
  EXPECT_EQ(Checksum(h.data(), h.size()), 0);
}

TEST(ParseRawReply, AnswersToTheProbe) {
  struct Case {
    const char* description;
    std::vector<uint8_t> datagram;
    int type;
  } cases[] = {
      {"echo reply from the destination",
       Cat({IpHeader(1, Ip("10.9.4.2"), Ip("10.9.0.2")), Icmp(0, 0, 0x1234, 3)}), 0},
      {"time exceeded quoting the probe", Error(11, 0, QuotedProbe()), 11},
      {"host unreachable quoting the probe", Error(3, 1, QuotedProbe()), 3},
      {"outer header with options", Cat({IpHeader(1, Ip("10.9.1.1"), Ip("10.9.0.2"), 10), Icmp(11, 0, 0, 0),
                                         QuotedProbe()}), 11},
      {"quoted header with options",
       Error(11, 0, Cat({IpHeader(1, Ip("10.9.0.2"), Ip("10.9.4.2"), 9), Icmp(8, 0, 0x1234, 3)})), 11},
  };
  for (const auto& c : cases) {
    RawReply r = ParseRawReply(c.datagram, kProbe);
    EXPECT_TRUE(r.answer) << c.description;
    EXPECT_EQ(r.type, c.type) << c.description;
  }
}

TEST(ParseRawReply, DatagramsThatAreNotTheAnswer) {
  auto quotedTruncated = QuotedProbe();
  quotedTruncated.resize(kIpHeaderBytes + 4);  // the quote stops before identifier and sequence
  auto quotedHeaderOnly = QuotedProbe();
  quotedHeaderOnly.resize(12);  // not even a whole IP header
  auto quotedBadIhl = QuotedProbe();
  quotedBadIhl[0] = 0x4F;  // claims 60 bytes of header, 28 are there
  auto shortOuter = Error(11, 0, QuotedProbe());
  shortOuter[0] = 0x44;  // header length below the minimum
  struct Case {
    const char* description;
    std::vector<uint8_t> datagram;
  } cases[] = {
      {"empty", {}},
      {"IP header only", IpHeader(1, Ip("10.9.4.2"), Ip("10.9.0.2"))},
      {"ICMP header cut short", Cat({IpHeader(1, Ip("10.9.4.2"), Ip("10.9.0.2")), {0, 0, 0, 0, 0x12}})},
      {"not IPv4", Cat({{0x65}, std::vector<uint8_t>(40, 0)})},
      {"header length below 20", shortOuter},
      {"not ICMP", Cat({IpHeader(17, Ip("10.9.4.2"), Ip("10.9.0.2")), Icmp(0, 0, 0x1234, 3)})},
      {"echo reply of another program", Cat({IpHeader(1, Ip("10.9.4.2"), Ip("10.9.0.2")), Icmp(0, 0, 0x9999, 3)})},
      {"late echo reply of an earlier hop", Cat({IpHeader(1, Ip("10.9.4.2"), Ip("10.9.0.2")), Icmp(0, 0, 0x1234, 2)})},
      {"our own request seen on loopback", Cat({IpHeader(1, Ip("10.9.0.2"), Ip("10.9.4.2")), Icmp(8, 0, 0x1234, 3)})},
      {"port unreachable", Error(3, 3, QuotedProbe())},
      {"time exceeded for another destination", Error(11, 0, QuotedProbe(Ip("10.9.4.3")))},
      {"time exceeded for another identifier", Error(11, 0, QuotedProbe(Ip("10.9.4.2"), 0x4321))},
      {"time exceeded for an earlier hop", Error(11, 0, QuotedProbe(Ip("10.9.4.2"), 0x1234, 2))},
      {"quote cut before the identifier", Error(11, 0, quotedTruncated)},
      {"quote shorter than an IP header", Error(11, 0, quotedHeaderOnly)},
      {"quote with a header length beyond its bytes", Error(11, 0, quotedBadIhl)},
      {"error quoting a UDP datagram",
       Error(11, 0, Cat({IpHeader(17, Ip("10.9.0.2"), Ip("10.9.4.2")), Icmp(8, 0, 0x1234, 3)}))},
      {"timestamp reply", Cat({IpHeader(1, Ip("10.9.4.2"), Ip("10.9.0.2")), Icmp(14, 0, 0x1234, 3)})},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseRawReply(c.datagram, kProbe).answer) << c.description;
}

}  // namespace
}  // namespace tralbex
