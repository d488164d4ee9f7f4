#include "icmp/trace_settings.h"

#include <gtest/gtest.h>

#include "icmp/trace_route.h"

namespace tralbex {
namespace {

TEST(TraceSettings, ClampsKeepHopsAndTimeOutInRange) {
  struct Case {
    const char* what;
    int hops, timeout;
    int clampedHops, clampedTimeout;
  };
  const Case cases[] = {
      {"defaults", 32, 5000, 32, 5000},
      {"too few hops and a short time-out are raised", 2, 100, 5, 900},
      {"negative values from the settings", -7, -1, 5, 900},
      {"a hop is a one-byte time to live", 1000, 5000, 255, 5000},
      {"the largest time to live", 255, 900, 255, 900},
      {"a long time-out stays", 5, 60000, 5, 60000},
  };
  for (const auto& c : cases) {
    TraceSettings s;
    s.maxHops = c.hops;
    s.timeout = c.timeout;
    const TraceSettings out = ClampTraceSettings(s);
    EXPECT_EQ(out.maxHops, c.clampedHops) << c.what;
    EXPECT_EQ(out.timeout, c.clampedTimeout) << c.what;
  }
}

TEST(TraceSettings, LoadAndSaveRoundTrip) {
  MemorySettingsStore store;
  TraceSettings fresh = TraceSettings::Load(store);
  EXPECT_EQ(fresh.maxHops, 32);
  EXPECT_EQ(fresh.timeout, 5000);
  EXPECT_TRUE(fresh.resolve);
  TraceSettings s{12, 2500, false};
  s.Save(store);
  EXPECT_EQ(store.ReadIntSetting("Trace", "MaxHopCount", 0), 12);
  EXPECT_EQ(store.ReadIntSetting("Trace", "Timeout", 0), 2500);
  EXPECT_EQ(store.ReadIntSetting("Trace", "ResolveName", 1), 0);
  const TraceSettings back = TraceSettings::Load(store);
  EXPECT_EQ(back.maxHops, 12);
  EXPECT_EQ(back.timeout, 2500);
  EXPECT_FALSE(back.resolve);
}

TEST(ChooseTraceMode, EngineFollowsWhatTheSystemAllows) {
  using R = RawRequest;
  struct Case {
    const char* what;
    int rawSock;
    R request;
    bool datagram, raw;
    int mode;
  };
  const Case cases[] = {
      {"echo engine", 0, R::kSetting, true, true, kTraceModeEcho},
      {"no datagram sockets: raw ICMP", 0, R::kSetting, false, true, kTraceModeRawIcmp},
      {"RawSock 1 keeps its own IP header", 1, R::kSetting, true, true, kTraceModeRawIp},
      {"RawSock 2", 2, R::kSetting, true, true, kTraceModeRawIcmp},
      {"RawSock 1 refused: the echo engine", 1, R::kSetting, true, false, kTraceModeEcho},
      {"nothing allowed", 0, R::kSetting, false, false, kTraceModeNone},
      {"--engine raw-ip refused still tries", kTraceModeRawIp, R::kForceRaw, true, false, kTraceModeRawIp},
      {"--engine echo refused", kTraceModeEcho, R::kForceDatagram, false, true, kTraceModeNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseTraceMode(c.rawSock, c.request, IcmpAccess{c.datagram, c.raw}), c.mode) << c.what;
}

}  // namespace
}  // namespace tralbex
