#include "icmp/echo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "icmp/checksum.h"
#include "net/sinks.h"

namespace tralbex {
namespace {

TEST(RawEchoRequest, LayoutAndChecksum) {
  const auto p = BuildRawEchoRequest(0xBEEF, 0x11223344);
  EXPECT_EQ(p[0], 8);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[4], 0xEF) << "identifier, little-endian";
  EXPECT_EQ(p[5], 0xBE);
  EXPECT_EQ(p[6], 1) << "sequence 1, little-endian";
  EXPECT_EQ(p[7], 0);
  EXPECT_EQ(p[8], 0x44) << "send tick, little-endian";
  EXPECT_EQ(p[11], 0x11);
  for (std::size_t i = 12; i < p.size(); ++i) ASSERT_EQ(p[i], 'I') << i;
  // A correct checksum makes the sum over the whole packet come out as 0.
  EXPECT_EQ(Checksum(p.data(), p.size()), 0);
  // and changes with the contents.
  EXPECT_NE(BuildRawEchoRequest(0xBEF0, 0x11223344)[2] | BuildRawEchoRequest(0xBEF0, 0x11223344)[3] << 8,
            p[2] | p[3] << 8);
}

constexpr uint32_t kTarget = 0x0200000A;  // 10.0.0.2 in network order
constexpr uint32_t kElsewhere = 0x0300000A;

// An IPv4 header of `headerLength` bytes (IHL set accordingly) from `source`, followed by `icmp`.
std::vector<uint8_t> Datagram(std::size_t headerLength, std::vector<uint8_t> icmp, uint32_t source = kTarget) {
  std::vector<uint8_t> d(std::max<std::size_t>(headerLength, 20), 0);
  d.resize(headerLength);
  d[0] = static_cast<uint8_t>(0x40 | (headerLength / 4));
  if (icmp.empty()) d[0] = 0x4F;  // claims a 60-byte header
  if (headerLength >= 16) std::memcpy(&d[12], &source, sizeof source);
  d.insert(d.end(), icmp.begin(), icmp.end());
  return d;
}

std::vector<uint8_t> Reply(uint8_t type, uint16_t identifier, uint32_t tick, std::size_t length = 48) {
  auto r = BuildRawEchoRequest(identifier, tick);
  r[0] = type;
  return std::vector<uint8_t>(r.begin(), r.begin() + static_cast<long>(length));
}

TEST(CheckRawEchoReply, OnlyTheTargetsEchoReplyToOurRequestCounts) {
  const auto request = BuildRawEchoRequest(0x1234, 777);
  auto otherSequence = Reply(0, 0x1234, 777);
  otherSequence[6] = 2;
  auto otherCode = Reply(0, 0x1234, 777);
  otherCode[1] = 1;
  auto notIpv4 = Datagram(20, Reply(0, 0x1234, 777));
  notIpv4[0] = 0x65;
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    int result;
  };
  const Case cases[] = {
      {"echo reply, plain header", Datagram(20, Reply(0, 0x1234, 777)), 0},
      {"the send time is not read: any value passes", Datagram(20, Reply(0, 0x1234, 0xFFFFFFFF)), 0},
      {"header with options (60) and 68 bytes", Datagram(60, Reply(0, 0x1234, 777, 8)), 0},
      {"header with options (60) and 67 bytes", Datagram(60, Reply(0, 0x1234, 777, 7)), kRawReplyTruncated},
      {"ICMP cut to 7 bytes", Datagram(20, Reply(0, 0x1234, 777, 7)), kRawReplyTruncated},
      {"header length claims more than arrived", Datagram(20, {}), kRawReplyTruncated},
      {"header length below 20", Datagram(16, Reply(0, 0x1234, 777)), kRawReplyTruncated},
      {"not IPv4", notIpv4, kRawReplyTruncated},
      {"empty", {}, kRawReplyTruncated},
      {"our own request looped back", Datagram(20, Reply(8, 0x1234, 777)), kRawReplyNotEcho},
      {"destination unreachable", Datagram(20, Reply(3, 0x1234, 777)), kRawReplyNotEcho},
      {"time exceeded", Datagram(20, Reply(11, 0x1234, 777)), kRawReplyNotEcho},
      {"echo reply with a code", Datagram(20, otherCode), kRawReplyNotEcho},
      {"our reply, but from another address", Datagram(20, Reply(0, 0x1234, 777), kElsewhere), kRawReplyOtherSource},
      {"someone else's reply", Datagram(20, Reply(0, 0x1235, 777)), kRawReplyForeign},
      {"identifier byte-swapped", Datagram(20, Reply(0, 0x3412, 777)), kRawReplyForeign},
      {"another sequence", Datagram(20, otherSequence), kRawReplyForeign},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckRawEchoReply(c.packet, kTarget, request), c.result) << c.what;
  }
}

TEST(EchoData, PayloadRepeatedToSize) {
  struct Case {
    const char* what;
    std::string payload;
    std::size_t size;
    std::string data;
  };
  const Case cases[] = {
      {"repeated, last copy cut", "abc", 8, "abcabcab"},
      {"payload longer than size", "from 10.0.0.5", 4, "from"},
      {"exact", "abcd", 4, "abcd"},
      {"size 0", "abc", 0, ""},
      {"no payload", "", 3, std::string(3, '\0')},
  };
  for (const auto& c : cases) {
    auto d = EchoData(c.payload, c.size);
    EXPECT_EQ(std::string(d.begin(), d.end()), c.data) << c.what;
  }
}

TEST(FormatPrintfText, FillsConversionsInOrder) {
  EXPECT_EQ(FormatPrintfText(57714, {"host.test", "3", "5000", "56", "0", "Thu Dec 17"}),
            "Ping host.test 3/5000/56/0; Start time Thu Dec 17\r\n");
  EXPECT_EQ(FormatPrintfText(11297, {"host.test"}), "looking up host.test\r\n");
  EXPECT_EQ(FormatPrintfText(57713, {}), "Ping ") << "missing arguments insert nothing";
}

class RecordingStatus final : public StatusWindow {
 public:
  void SetText(std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

TEST(PrepareEchoRequest, DottedAddressesAndTheBroadcastAddress) {
  RecordingStatus status;
  ProbeContext r;
  r.count = 99;
  ASSERT_EQ(PrepareEchoRequest(r, "10.1.2.3", 700, 64, nullptr, &status), 1);
  EXPECT_EQ(r.target.sin_addr.s_addr, htonl(0x0A010203));
  EXPECT_EQ(r.target.sin_family, AF_INET);
  EXPECT_EQ(r.timeout, 700u);
  EXPECT_EQ(r.dataSize, 64u);
  EXPECT_EQ(r.host, "10.1.2.3");
  EXPECT_EQ(r.count, 0) << "the request starts from a clean record";
  EXPECT_TRUE(status.texts.empty()) << "no lookup for a dotted address";

  // The classic parser's error value: looked up, then refused.
  EXPECT_EQ(PrepareEchoRequest(r, "255.255.255.255", 700, 64, nullptr, &status), 0);
  ASSERT_EQ(status.texts.size(), 2u);
  EXPECT_EQ(status.texts[0], "looking up 255.255.255.255");
  EXPECT_EQ(status.texts[1], "Invalid Address 255.255.255.255");
}

TEST(EchoOnce, RawSocketWithoutPrivilegeOrServiceMissingIsAResult) {
  // Outside a namespace of its own the test cannot send anything; only outcomes that need no
  // network are checked here (the namespace tests cover the rest).
  ProbeContext r;
  unsigned elapsed = 1;
  int result = 1;
  r.elapsed = &elapsed;
  r.result = &result;
  r.target.sin_family = AF_INET;
  r.target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  r.timeout = 300;
  r.dataSize = 28;
  if (LoadIcmpLibrary() == 0) {
    EXPECT_EQ(EchoOnce(r), -1);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(elapsed, 0u);
  } else {
    GTEST_SKIP() << "the datagram service is allowed here; covered by the namespace tests";
  }
}

}  // namespace
}  // namespace tralbex
