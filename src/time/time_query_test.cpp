// The time queries against loopback servers that answer well, badly or not at all.
#include "time/time_query.h"

#include <gtest/gtest.h>

#include <chrono>

#include "net/errors.h"
#include "time/test_servers.h"
#include "time/time_value.h"

namespace tralbex {
namespace {

using testing::Rfc868Bytes;
using testing::SntpBehaviour;
using testing::SntpServer;
using testing::TcpAnswerServer;
using testing::TcpBehaviour;

TimeRequest Loopback(TimeProtocol protocol, uint16_t port, unsigned timeoutMs = 1000,
                     const std::string& host = "127.0.0.1") {
  TimeRequest r;
  r.host = host;
  r.protocol = protocol;
  r.port = port;
  r.timeoutMs = timeoutMs;
  return r;
}

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

TEST(TimeProtocolQuery, AnswersAndFaults) {
  const int64_t now = NowSeconds();
  struct Case {
    const char* what;
    TcpBehaviour behaviour;
    int status;
    int64_t server;  // the time the answer means (status 0)
  } cases[] = {
      {"four bytes", {Rfc868Bytes(now - 30)}, 0, now - 30},
      {"four bytes, server ahead", {Rfc868Bytes(now + 5)}, 0, now + 5},
      {"four bytes and more", {Rfc868Bytes(now - 30) + "trailing text"}, 0, now - 30},
      {"an endless answer is cut after four bytes", {Rfc868Bytes(now - 30), false, true}, 0, now - 30},
      {"no bytes, then close", {""}, 14, 0},
      {"three bytes, then close", {std::string("\xEA\xAA\x01", 3)}, kTimeStatusShortAnswer, 0},
      {"silence", {"", true}, kErrTimedOut, 0},
  };
  for (auto& c : cases) {
    // The dialogue probe decodes the Time protocol on its own port only.
    const std::string address = testing::UniqueLoopbackAddress();
    TcpAnswerServer server(c.behaviour, address.c_str(), kTimePort);
    if (!server.ok()) GTEST_SKIP() << "cannot listen on port 37 here";
    auto start = std::chrono::steady_clock::now();
    TimeAnswer a = QueryTime(Loopback(TimeProtocol::kTime, 0, 1000, address));
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_LT(ElapsedMs(start), 3000) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(a.serverMs / 1000, c.server) << c.what;
      EXPECT_NEAR(static_cast<double>(a.localMs / 1000), static_cast<double>(now), 2.0) << c.what;
    }
  }
}

TEST(TimeProtocolQuery, RefusedAndStopped) {
  // Nothing listens on port 37 of a fresh loopback address.
  TimeAnswer a = QueryTime(Loopback(TimeProtocol::kTime, 0, 1000, testing::UniqueLoopbackAddress()));
  EXPECT_EQ(a.status, -1);

  // A stop request ends a silent wait early.
  const std::string address = testing::UniqueLoopbackAddress();
  TcpAnswerServer silent({"", true}, address.c_str(), kTimePort);
  if (!silent.ok()) GTEST_SKIP() << "cannot listen on port 37 here";
  RunState stop{StopRequested};
  TimeRequest r = Loopback(TimeProtocol::kTime, 0, 5000, address);
  r.stop = &stop;
  auto start = std::chrono::steady_clock::now();
  a = QueryTime(r);
  EXPECT_NE(a.status, 0);
  EXPECT_LT(ElapsedMs(start), 2000);
}

TEST(SntpQuery, AnswersAndFaults) {
  struct Case {
    const char* what;
    SntpBehaviour behaviour;
    int status;
  } cases[] = {
      {"a good answer", SntpBehaviour::kGood, 0},
      {"a spoofed answer first is dropped", SntpBehaviour::kSpoofedFirst, 0},
      {"only spoofed answers: nothing believed", SntpBehaviour::kSpoofedOnly, kErrTimedOut},
      {"wrong mode", SntpBehaviour::kWrongMode, kTimeStatusBadReply},
      {"zero transmit time", SntpBehaviour::kZeroTransmit, kTimeStatusBadReply},
      {"kiss-o'-death", SntpBehaviour::kKissOfDeath, kTimeStatusKissOfDeath},
      {"unsynchronised", SntpBehaviour::kUnsynchronised, kTimeStatusUnsynchronised},
      {"short datagram", SntpBehaviour::kShort, kErrTimedOut},
      {"silence", SntpBehaviour::kSilent, kErrTimedOut},
  };
  for (const auto& c : cases) {
    SntpServer server(c.behaviour, 2500);
    auto start = std::chrono::steady_clock::now();
    TimeAnswer a = QueryTime(Loopback(TimeProtocol::kSntp, server.port(), 800));
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_LT(ElapsedMs(start), 2000) << c.what;
    if (c.status == 0) {
      EXPECT_NEAR(static_cast<double>(a.OffsetMs()), 2500.0, 50.0) << c.what;
      EXPECT_GE(a.delayMs, 0) << c.what;
      EXPECT_LT(a.delayMs, 100) << c.what;
      EXPECT_EQ(a.stratum, 2) << c.what;
    }
    if (c.status == kTimeStatusKissOfDeath) {
      EXPECT_EQ(a.kiss, "RATE");
    }
  }
}

}  // namespace
}  // namespace tralbex
