#include "time/sntp.h"

#include <gtest/gtest.h>

#include "time/time_value.h"

namespace tralbex {
namespace {

TEST(Sntp, RequestCarriesOurTransmitTime) {
  NtpTimestamp sent = NtpFromUnixMs(1'797'552'000'250);
  auto bytes = BuildSntpRequest(sent);
  EXPECT_EQ(bytes[0], 0x23);  // LI 0, version 4, mode 3
  SntpPacket parsed;
  ASSERT_TRUE(ParseSntpPacket(bytes, parsed));
  EXPECT_EQ(parsed.version, 4);
  EXPECT_EQ(parsed.mode, kNtpModeClient);
  EXPECT_EQ(parsed.transmit, sent);
  EXPECT_TRUE(parsed.originate.IsZero());
}

TEST(Sntp, TimestampsRoundTripInBothEras) {
  const int64_t wrapMs = (kEraSeconds - kSeconds1900To1970) * 1000;
  for (int64_t ms : {int64_t{1'797'552'000'250}, int64_t{999}, wrapMs - 1, wrapMs, wrapMs + 1'500}) {
    EXPECT_EQ(UnixMsFromNtp(NtpFromUnixMs(ms), ms + 3000), ms) << ms;
  }
}

TEST(Sntp, EncodeAndParseAgree) {
  SntpPacket p;
  p.leap = 1;
  p.version = 3;
  p.mode = kNtpModeServer;
  p.stratum = 2;
  p.poll = 6;
  p.precision = -20;
  p.rootDelay = 0x00010203;
  p.rootDispersion = 0x04050607;
  p.referenceId = {'G', 'P', 'S', 0};
  p.reference = {1, 2};
  p.originate = {3, 4};
  p.receive = {5, 6};
  p.transmit = {7, 8};
  auto bytes = EncodeSntpPacket(p);
  SntpPacket q;
  ASSERT_TRUE(ParseSntpPacket(bytes, q));
  EXPECT_EQ(q.leap, 1);
  EXPECT_EQ(q.version, 3);
  EXPECT_EQ(q.precision, -20);
  EXPECT_EQ(q.rootDispersion, 0x04050607u);
  EXPECT_EQ(q.reference, p.reference);
  EXPECT_EQ(q.originate, p.originate);
  EXPECT_EQ(q.receive, p.receive);
  EXPECT_EQ(q.transmit, p.transmit);
  EXPECT_FALSE(ParseSntpPacket(std::span<const uint8_t>(bytes.data(), 47), q));
  EXPECT_FALSE(ParseSntpPacket({}, q));
}

TEST(Sntp, VerdictOnReplies) {
  const NtpTimestamp sent{0xEAAA0000, 0x12345678};
  auto good = [&] {
    SntpPacket p;
    p.version = 4;
    p.mode = kNtpModeServer;
    p.stratum = 2;
    p.originate = sent;
    p.receive = p.transmit = {0xEAAA0001, 0};
    return p;
  };
  struct Case {
    const char* what;
    void (*change)(SntpPacket&);
    SntpVerdict verdict;
  } cases[] = {
      {"a good answer", [](SntpPacket&) {}, SntpVerdict::kGood},
      {"version 3 server", [](SntpPacket& p) { p.version = 3; }, SntpVerdict::kGood},
      {"stratum 15", [](SntpPacket& p) { p.stratum = 15; }, SntpVerdict::kGood},
      {"originate not ours", [](SntpPacket& p) { p.originate.fraction ^= 1; }, SntpVerdict::kNotOurs},
      {"originate zero", [](SntpPacket& p) { p.originate = {}; }, SntpVerdict::kNotOurs},
      {"client mode", [](SntpPacket& p) { p.mode = kNtpModeClient; }, SntpVerdict::kBadReply},
      {"broadcast mode", [](SntpPacket& p) { p.mode = 5; }, SntpVerdict::kBadReply},
      {"version 0", [](SntpPacket& p) { p.version = 0; }, SntpVerdict::kBadReply},
      {"version 7", [](SntpPacket& p) { p.version = 7; }, SntpVerdict::kBadReply},
      {"zero transmit", [](SntpPacket& p) { p.transmit = {}; }, SntpVerdict::kBadReply},
      {"stratum 0 without a code", [](SntpPacket& p) { p.stratum = 0; }, SntpVerdict::kUnsynchronised},
      {"stratum 0, leap 3, no code (chrony unsynchronised)",
       [](SntpPacket& p) {
         p.stratum = 0;
         p.leap = 3;
       },
       SntpVerdict::kUnsynchronised},
      {"kiss code RATE, leap 3",
       [](SntpPacket& p) {
         p.stratum = 0;
         p.leap = 3;
         p.referenceId = {'R', 'A', 'T', 'E'};
       },
       SntpVerdict::kKissOfDeath},
      {"leap 3", [](SntpPacket& p) { p.leap = 3; }, SntpVerdict::kUnsynchronised},
      {"stratum 16", [](SntpPacket& p) { p.stratum = 16; }, SntpVerdict::kUnsynchronised},
  };
  for (const auto& c : cases) {
    SntpPacket p = good();
    c.change(p);
    EXPECT_EQ(CheckSntpReply(p, sent), c.verdict) << c.what;
  }
  SntpPacket kod = good();
  kod.stratum = 0;
  kod.referenceId = {'R', 'A', 'T', 'E'};
  EXPECT_EQ(KissCode(kod), "RATE");
  kod.referenceId = {'D', 0x01, 0, 'X'};
  EXPECT_EQ(KissCode(kod), "D?");
}

TEST(Sntp, OffsetAndDelay) {
  // Server 1000 ms ahead, 20 ms each way, 5 ms in the server.
  SntpMeasure m = MeasureSntp(10'000, 11'020, 11'025, 10'045);
  EXPECT_EQ(m.offsetMs, 1000);
  EXPECT_EQ(m.delayMs, 40);
  m = MeasureSntp(10'000, 9'510, 9'510, 10'020);
  EXPECT_EQ(m.offsetMs, -500);
  EXPECT_EQ(m.delayMs, 20);
}

}  // namespace
}  // namespace tralbex
